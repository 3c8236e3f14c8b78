// Threads of the start's own (fonts, images, the Qt part) that take no
// signal: the handlers, the holds and the end run on the main thread alone.
#pragma once

#include <csignal>
#include <pthread.h>
#include <thread>
#include <utility>

// A thread begins with the mask of the one that made it: every signal is
// blocked for the making only.
template <class F> std::thread threadTakingNoSignal(F work)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::move(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

// One such thread at a time, started once and waited for before its work
// is used and before any end: a wait without a start, or a second, returns.
// One left running is waited for when it goes out of scope.
class QuietThread
{
public:
    QuietThread() = default;
    QuietThread(const QuietThread &) = delete;
    QuietThread &operator=(const QuietThread &) = delete;
    ~QuietThread() { await(); }
    template <class F> void start(F work)
    {
        if (!thread_.joinable()) thread_ = threadTakingNoSignal(std::move(work));
    }
    void await()
    {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};
