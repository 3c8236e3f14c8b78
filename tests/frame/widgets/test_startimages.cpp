// The start's images decoded on a thread: they are the pictures a plain read
// gives, each is given once, and the thread takes no signal.
#include "startimages.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "quietthreadcheck.h"

namespace
{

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

TEST(StartImages, TheDecoderTakesNoSignal)
{
    expectThreadTakesNoSignal(startStartImageDecode, awaitStartImageDecode, "decoder");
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
