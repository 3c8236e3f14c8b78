// The start's images decoded on a thread: they are the pictures a plain read
// gives, each is given once, and the thread takes no signal.
#include "startimages.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <atomic>
#include <pthread.h>
#include <signal.h>

namespace
{

std::atomic<bool> g_handled{false};
std::atomic<bool> g_onMain{false};
pthread_t g_main;

void recordThread(int)
{
    g_onMain = pthread_equal(pthread_self(), g_main) != 0;
    g_handled = true;
}

QImage argb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

TEST(StartImages, DecodedImagesAreThoseOfAPlainRead)
{
    startStartImageDecode();
    const QImage arrow = takeDecodedArrow();
    ASSERT_FALSE(arrow.isNull());
    const QImage plainArrow(":/images/prog_arrow.png");
    EXPECT_EQ(arrow.format(), plainArrow.format());
    EXPECT_EQ(arrow, plainArrow);

    // The window's icon as the window would make it from the file itself.
    const QList<QImage> decoded = takeDecodedWindowIcon();
    ASSERT_FALSE(decoded.isEmpty());
    QIcon icon;
    for (const QImage &image : decoded)
        icon.addPixmap(QPixmap::fromImage(image));
    const QIcon plain(":/images/Kelvane.ico");
    ASSERT_EQ(icon.availableSizes(), plain.availableSizes());
    for (const QSize &size : plain.availableSizes())
        EXPECT_EQ(argb(icon.pixmap(size).toImage()), argb(plain.pixmap(size).toImage()))
            << size.width();

    // Given once: a second window reads its own.
    EXPECT_TRUE(takeDecodedArrow().isNull());
    EXPECT_TRUE(takeDecodedWindowIcon().isEmpty());
}

// With SIGUSR1 blocked on the main thread once the decoder runs, a decoder
// that took signals would run the handler at once, on its own thread.
TEST(StartImages, TheDecoderTakesNoSignal)
{
    g_main = pthread_self();
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = recordThread;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    sigset_t usr1;
    sigset_t mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    startStartImageDecode();
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);
    kill(getpid(), SIGUSR1);
    awaitStartImageDecode();
    EXPECT_FALSE(g_handled) << "the decoder thread ran the handler";
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1));

    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    EXPECT_TRUE(g_handled);
    EXPECT_TRUE(g_onMain);
    sigaction(SIGUSR1, &previous, nullptr);
    takeDecodedArrow();
    takeDecodedWindowIcon();
}

TEST(StartImages, WithoutADecodeNothingIsGivenAndWaitingReturns)
{
    awaitStartImageDecode();
    EXPECT_TRUE(takeDecodedArrow().isNull());
    EXPECT_TRUE(takeDecodedWindowIcon().isEmpty());
    startStartImageDecode();
    awaitStartImageDecode();
    awaitStartImageDecode();
    EXPECT_FALSE(takeDecodedArrow().isNull());
}
