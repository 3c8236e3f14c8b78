// Whether a thread the start makes takes no signal: started while the main
// thread takes every one, then with SIGUSR1 blocked on the main thread, a
// thread that took signals would run the handler at once, on its own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace quietthreadcheck
{
inline std::atomic<bool> handled{false};
inline std::atomic<bool> onMain{false};
inline pthread_t mainThread;

inline void record(int)
{
    onMain = pthread_equal(pthread_self(), mainThread) != 0;
    handled = true;
}
} // namespace quietthreadcheck

inline void expectThreadTakesNoSignal(void (*start)(), void (*await)(), const std::string &what)
{
    using namespace quietthreadcheck;
    handled = false;
    onMain = false;
    mainThread = pthread_self();
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    sigset_t usr1;
    sigset_t mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    start();
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &mask), 0);
    kill(getpid(), SIGUSR1);
    await();
    EXPECT_FALSE(handled) << "the " << what << " thread ran the handler";
    sigset_t pending;
    sigpending(&pending);
    EXPECT_TRUE(sigismember(&pending, SIGUSR1));

    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(onMain);
    sigaction(SIGUSR1, &previous, nullptr);
}
