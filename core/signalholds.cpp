#include "signalholds.h"

#include "signalend.h"
#include "standardstreams.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace
{

// While a firmware transfer or a procedure that switched the controller
// runs, the first terminating signal waits. The holds and the held signal
// share one word, changed only by compare-and-swap: a take and a release on
// two threads could otherwise interleave between a look at the count and a
// change of the signal, and drop it. Lock-free atomics are safe in a handler
// and across the threads a signal may land on.
constexpr unsigned kTransferHold = 1;   // a flag: one transfer at a time
constexpr unsigned kProcedureHold = 2;  // counted: procedures may nest
constexpr unsigned kHoldsMask = 0xFFFF; // the holds; the held signal above
constexpr int kSignalShift = 16;
std::atomic<unsigned> g_holdWord{0};
// Where the handler tells the GUI thread that a signal is held.
std::atomic<int> g_heldSignalWakeFd{-1};
std::atomic<void (*)()> g_releaseSeam{nullptr};
std::atomic<void (*)()> g_holdSeam{nullptr};
std::atomic<void (*)()> g_heldLineSeam{nullptr};
// The held signal's message is said once, by its handler or, when a second
// signal ends the program before that handler could say it (nested, or on
// another thread), by the end: the user learns the first was taken. An end
// that finds the handler saying it waits for the line to be out.
enum HeldLine : int { kUnsaid, kSaying, kSaid };
std::atomic<int> g_heldLine{kUnsaid};

void writeText(int fd, const char *text)
{
    writeStandardStream(fd, text, strlen(text));
}

// `forced`: the end does not wait for what was switched to be put back.
[[noreturn]] void endForSignal(int sig, int status, bool forced)
{
    char number[16];
    number[formatIntNow(number, sig)] = '\0';
    writeLineNow(STDOUT_FILENO, {"handling signal ", number});
    status = sayEndNotesNow(number, status, forced);
    status = statusAfterStandardWritesNow(status);
    removePartialFileNow();
    removeOwnedLockFileNow();
    _exit(status);
}

struct HandledSignal {
    int sig;
    const char *name;
};

// Every signal the program handles: Ctrl-\ and Ctrl-Z mid-transfer would
// strand the controller as surely as Ctrl-C.
constexpr HandledSignal kHandledSignals[] = {{SIGHUP, "SIGHUP"},
                                             {SIGINT, "SIGINT"},
                                             {SIGQUIT, "SIGQUIT"},
                                             {SIGTERM, "SIGTERM"},
                                             {SIGTSTP, "SIGTSTP"}};

bool holdable(int sig)
{
    for (const HandledSignal &s : kHandledSignals)
        if (s.sig == sig) return true;
    return false;
}

unsigned holdsOf(unsigned word)
{
    return word & kHoldsMask;
}

int heldOf(unsigned word)
{
    return int(word >> kSignalShift);
}

void takeHold(unsigned hold)
{
    unsigned word = g_holdWord.load();
    for (;;) {
        const unsigned holds = holdsOf(word);
        const unsigned next =
            hold == kTransferHold ? holds | kTransferHold : holds + kProcedureHold;
        if (g_holdWord.compare_exchange_weak(word, (word & ~kHoldsMask) | next)) return;
    }
}

// The signal to end for when this was the last hold and one was held, else
// 0. The last release takes the signal in the same change: no take can come
// between.
int releaseHold(unsigned hold)
{
    unsigned word = g_holdWord.load();
    if (auto seam = g_releaseSeam.exchange(nullptr)) seam();
    for (;;) {
        const unsigned holds = holdsOf(word);
        unsigned next = holds;
        if (hold == kTransferHold)
            next &= ~kTransferHold;
        else if (holds >= kProcedureHold)
            next -= kProcedureHold;
        const unsigned changed = next == 0 ? 0 : (word & ~kHoldsMask) | next;
        if (g_holdWord.compare_exchange_weak(word, changed)) return next == 0 ? heldOf(word) : 0;
    }
}

void sayHeld(unsigned word)
{
    if (heldOf(word) == 0) return;
    int line = kUnsaid;
    if (!g_heldLine.compare_exchange_strong(line, kSaying)) {
        // Another thread's handler is writing it: a line takes one write,
        // so a second at most is waited.
        const timespec tick = {0, 1000000};
        for (int i = 0; i < 1000 && g_heldLine.load() == kSaying; ++i)
            nanosleep(&tick, nullptr);
        return;
    }
    if (auto seam = g_heldLineSeam.exchange(nullptr)) seam();
    if (holdsOf(word) & kTransferHold)
        writeText(STDERR_FILENO, "kelset: a firmware transfer is running; ending when it is "
                                 "done (a second signal ends it now)\n");
    else
        writeText(STDERR_FILENO, "kelset: cancelling the running procedure before ending (a "
                                 "second signal ends it now)\n");
    g_heldLine.store(kSaid);
}

void endIfHeld(int sig, int status)
{
    if (sig <= 0) return;
    fflush(stdout);
    fflush(stderr);
    endForSignal(sig, status, false);
}

} // namespace

void handledSignalSet(sigset_t *set)
{
    sigemptyset(set);
    for (const HandledSignal &s : kHandledSignals)
        sigaddset(set, s.sig);
}

void handleSignal(int sig)
{
    // Ending half-way leaves the controller in its bootloader with half an
    // image, or in a raw or test mode, or without its calibration: the first
    // request waits until what was switched is put back.
    const int saved = errno;
    unsigned word = g_holdWord.load();
    while (holdable(sig) && holdsOf(word) != 0 && heldOf(word) == 0) {
        if (!g_holdWord.compare_exchange_weak(word, word | unsigned(sig) << kSignalShift)) continue;
        if (auto seam = g_holdSeam.exchange(nullptr)) seam();
        sayHeld(word | unsigned(sig) << kSignalShift);
        const int fd = g_heldSignalWakeFd.load();
        if (fd >= 0) {
            const char byte = char(sig);
            ssize_t ignored = write(fd, &byte, 1);
            (void)ignored;
        }
        errno = saved;
        return;
    }
    sayHeld(word);
    endForSignal(sig, 0, true);
}

void holdTerminatingSignals()
{
    takeHold(kTransferHold);
}

void blockHeldSignalsInThisThread()
{
    sigset_t set;
    handledSignalSet(&set);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void handleSignalsPendingOnThisThread()
{
    // One sent to this thread alone (tgkill) waits on it while blocked, and
    // would be dropped with the thread.
    sigset_t set;
    handledSignalSet(&set);
    const timespec now = {0, 0};
    for (;;) {
        const int sig = sigtimedwait(&set, nullptr, &now);
        if (sig <= 0) {
            if (sig < 0 && errno == EINTR) continue;
            return;
        }
        handleSignal(sig);
    }
}

void ignoreBrokenPipes()
{
    // A reader that went away (kelset ... | head -1) must not end the program
    // half-way: the write fails with EPIPE instead. Children get the default
    // back before exec (run_command).
    signal(SIGPIPE, SIG_IGN);
}

void ignoreFileSizeLimit()
{
    // Under ulimit -f a write past the limit would end the program at once,
    // leaving the lock and a half-written file: it fails with EFBIG instead,
    // and the verb says so. Children get the default back (run_command).
    signal(SIGXFSZ, SIG_IGN);
}

void releaseTerminatingSignals(int status)
{
    endIfHeld(releaseHold(kTransferHold), status);
}

void holdSignalsForProcedure()
{
    takeHold(kProcedureHold);
}

void releaseSignalsForProcedure()
{
    endIfHeld(releaseHold(kProcedureHold), 0);
}

bool terminatingSignalHeld()
{
    return heldOf(g_holdWord.load()) > 0;
}

void setHeldSignalWakeFd(int fd)
{
    g_heldSignalWakeFd.store(fd);
}

void setHoldReleaseSeam(void (*seam)())
{
    g_releaseSeam.store(seam);
}

void setSignalHoldSeam(void (*seam)())
{
    g_holdSeam.store(seam);
}

void setHeldLineSeam(void (*seam)())
{
    g_heldLineSeam.store(seam);
}

void installSignalHandlers()
{
    for (const HandledSignal &s : kHandledSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = handleSignal;
        // A held signal returns: the interrupted call goes on.
        sa.sa_flags = SA_RESTART;
        // One handler at a time on a thread: a second signal waits until the
        // first's hold and message are done, and an end is not begun twice.
        handledSignalSet(&sa.sa_mask);
        if (sigaction(s.sig, &sa, nullptr) != 0)
            printf("Error loading signal handler %s\n", s.name);
    }
}
