// The window start's font loader thread: it takes no signal, so a handler
// runs on the main thread as before, and waiting for it is safe however
// often it is asked.
#include "fontwarmup.h"

#include <gtest/gtest.h>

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

} // namespace

// Started from a thread that takes every signal, the loader still takes
// none: with SIGUSR1 then blocked on the main thread, a loader that took
// signals would run the handler at once, on its own thread.
TEST(FontConfigLoad, TheLoaderTakesNoSignal)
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
    startFontConfigLoad();
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);
    kill(getpid(), SIGUSR1);
    awaitFontConfigLoad();
    EXPECT_FALSE(g_handled) << "the loader thread ran the handler";
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1));

    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    EXPECT_TRUE(g_handled);
    EXPECT_TRUE(g_onMain);
    sigaction(SIGUSR1, &previous, nullptr);
}

TEST(FontConfigLoad, WaitingWithoutALoadOrTwiceReturns)
{
    awaitFontConfigLoad();
    startFontConfigLoad();
    awaitFontConfigLoad();
    awaitFontConfigLoad();
}
