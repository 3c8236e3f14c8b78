#include "startup.h"

#include "errorreason.h"
#include "kelctrl.h"
#include "processstate.h"
#include "standardstreams.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

namespace
{

char g_lockPath[4096];
volatile sig_atomic_t g_lockFd = -1;
// Only the instance that created the lock may remove it.
volatile sig_atomic_t g_lockOwned = 0;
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
// A controller left switched is a failure, whichever way the program ends.
std::atomic<bool> g_endFailed{false};
// What the running procedures leave switched (Switched bits), and LOAD's
// progress: said by an end that cannot wait for them to be put back.
std::atomic<unsigned> g_switched{0};
// The kinds' texts, by bit; the count last, so that the handler reads only
// texts in place.
constexpr unsigned kSwitchedKindsMax = 32;
std::atomic<const char *> g_switchedTexts[kSwitchedKindsMax];
std::atomic<unsigned> g_switchedKinds{0};
std::atomic<int> g_loadLine{0};
std::atomic<int> g_loadLines{0};
// What the verb has yet to do: an end for a signal before then fails.
constexpr size_t kUndoneTextMax = 4000;
char g_undoneText[kUndoneTextMax + 1];
std::atomic<bool> g_undoneOpenLine{false};
std::atomic<bool> g_undoneSet{false};
// A file being written beside the one it will replace: a signal that ends the
// program removes it, so that only the old file stays.
char g_partialPath[4096];
std::atomic<bool> g_partialSet{false};

void readDriverVersion(char *buf)
{
    memset(buf, 0, 20);
    get_driver_version(buf, 20);
    if (buf[0] == '\0') strcpy(buf, "Missing");
}

bool controllerPresent(int family)
{
    return probe_device(family) == 0 || probe_bootloader(family) == 0;
}

bool reselect(int family)
{
    if (select_device_family(unsigned(family)) != 0) {
        fprintf(stderr, "Failed to detect the KLV%d, Terminating.\n", family);
        return false;
    }
    return true;
}

// Async-signal-safe decimal formatting.
size_t formatInt(char *out, int v)
{
    char tmp[16];
    size_t n = 0;
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    do {
        tmp[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    size_t len = 0;
    if (v < 0) out[len++] = '-';
    while (n)
        out[len++] = tmp[--n];
    return len;
}

} // namespace

bool detectFamilies(FamilyProbe *probe)
{
    FamilyProbe p;
    if (select_device_family(FAMILY_100) == 0) {
        readDriverVersion(g_driverVersion100);
        p.found100 = controllerPresent(FAMILY_100);
    }
    if (select_device_family(FAMILY_200) == 0) {
        readDriverVersion(g_driverVersionMT);
        p.found200 = controllerPresent(FAMILY_200);
    }
    if (select_device_family(FAMILY_300) == 0) {
        p.found300 = controllerPresent(FAMILY_300);
        if (p.found300 && !reselect(FAMILY_300)) return false;
    }
    if (p.found200 && !reselect(FAMILY_200)) return false;
    if (p.found100 && !reselect(FAMILY_100)) return false;
    if (probe) *probe = p;
    return true;
}

bool prepareFoundFamilies(const FamilyProbe &probe)
{
    // The same order as the detection, so the same family ends current.
    const struct {
        bool found;
        int family;
    } order[] = {
        {probe.found300, FAMILY_300}, {probe.found200, FAMILY_200}, {probe.found100, FAMILY_100}};
    for (const auto &f : order) {
        if (!f.found) continue;
        if (!reselect(f.family)) return false;
        prepareFamily(f.family);
    }
    return true;
}

void initLockPath()
{
    std::string p = sysroot_path("/var/lock/kelset.lck");
    snprintf(g_lockPath, sizeof g_lockPath, "%s", p.c_str());
}

const char *lockFilePath()
{
    return g_lockPath;
}

void removeLockFile()
{
    if (g_lockFd >= 0) {
        close(g_lockFd);
        g_lockFd = -1;
    }
    if (g_lockOwned) {
        g_lockOwned = 0;
        unlink(g_lockPath);
    }
}

namespace
{

void writeText(int fd, const char *text)
{
    writeStandardStream(fd, text, strlen(text));
}

// Async-signal-safe: one write of the texts joined, cut to the buffer.
void writeLine(int fd, std::initializer_list<const char *> parts)
{
    char line[kUndoneTextMax + 256];
    size_t len = 0;
    for (const char *p : parts)
        for (; *p && len < sizeof line - 1; ++p)
            line[len++] = *p;
    line[len++] = '\n';
    writeStandardStream(fd, line, len);
}

// What an end that cannot wait leaves; whether it left anything.
bool sayWhatIsLeft()
{
    const unsigned switched = g_switched.load();
    const unsigned kinds = g_switchedKinds.load();
    for (unsigned i = 0; i < kinds; ++i)
        if (switched & 1u << i)
            writeLine(STDERR_FILENO, {"kelset: ended during ", g_switchedTexts[i].load()});
    const int lines = g_loadLines.load();
    if (lines > 0) {
        char line[16], all[16];
        line[formatInt(line, g_loadLine.load())] = '\0';
        all[formatInt(all, lines)] = '\0';
        writeLine(STDERR_FILENO, {"kelset: LOAD stopped after line ", line, " of ", all});
    }
    return switched != 0 || lines > 0;
}

// `forced`: the end does not wait for what was switched to be put back.
[[noreturn]] void endForSignal(int sig, int status, bool forced)
{
    char number[16];
    number[formatInt(number, sig)] = '\0';
    writeLine(STDOUT_FILENO, {"handling signal ", number});
    if (forced && sayWhatIsLeft()) {
        status = -1;
    } else if (g_undoneSet.load()) {
        // The reader of the status must not take the verb for done.
        writeLine(STDERR_FILENO, {g_undoneOpenLine.load() ? "\n" : "", "kelset: ended by signal ",
                                  number, ": ", g_undoneText});
        status = -1;
    }
    if (g_endFailed.load()) status = -1;
    status = statusAfterStandardWritesNow(status);
    if (g_partialSet.load()) unlink(g_partialPath);
    if (g_lockOwned) unlink(g_lockPath);
    _exit(status);
}

} // namespace

namespace
{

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

void handledSignalSet(sigset_t *set)
{
    sigemptyset(set);
    for (const HandledSignal &s : kHandledSignals)
        sigaddset(set, s.sig);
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

void endIfHeld(int sig, int status)
{
    if (sig <= 0) return;
    fflush(stdout);
    fflush(stderr);
    endForSignal(sig, status, false);
}

} // namespace

void handleSignal(int sig)
{
    // Ending half-way leaves the controller in its bootloader with half an
    // image, or in a raw or test mode, or without its calibration: the first
    // request waits until what was switched is put back.
    const int saved = errno;
    unsigned word = g_holdWord.load();
    while (holdable(sig) && holdsOf(word) != 0 && heldOf(word) == 0) {
        if (!g_holdWord.compare_exchange_weak(word, word | unsigned(sig) << kSignalShift)) continue;
        if (holdsOf(word) & kTransferHold)
            writeText(STDERR_FILENO, "kelset: a firmware transfer is running; ending when it is "
                                     "done (a second signal ends it now)\n");
        else
            writeText(STDERR_FILENO, "kelset: cancelling the running procedure before ending (a "
                                     "second signal ends it now)\n");
        const int fd = g_heldSignalWakeFd.load();
        if (fd >= 0) {
            const char byte = char(sig);
            ssize_t ignored = write(fd, &byte, 1);
            (void)ignored;
        }
        errno = saved;
        return;
    }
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

void noteRestoreFailed()
{
    noteEndFailed();
}

void noteEndFailed()
{
    g_endFailed.store(true);
}

Switched bindSwitched(const char *text)
{
    // The GUI thread and the upload worker may bind at once.
    static std::mutex s_binding;
    const std::lock_guard<std::mutex> lock(s_binding);
    const unsigned kind = g_switchedKinds.load();
    if (kind >= kSwitchedKindsMax) abort();
    g_switchedTexts[kind].store(text);
    g_switchedKinds.store(kind + 1);
    return Switched(1u << kind);
}

void noteSwitched(Switched what)
{
    g_switched.fetch_or(unsigned(what));
}

void clearSwitched(Switched what)
{
    g_switched.fetch_and(~unsigned(what));
}

void noteLoadProgress(int line, int lines)
{
    // The count of lines last: the handler reads the line only under it.
    g_loadLines.store(0);
    g_loadLine.store(line);
    g_loadLines.store(lines);
}

void noteWorkUndone(const char *text, bool openLine)
{
    // The handler reads the text only while the flag is up.
    g_undoneSet.store(false);
    const size_t n = std::min(strlen(text), kUndoneTextMax);
    memcpy(g_undoneText, text, n);
    g_undoneText[n] = '\0';
    g_undoneOpenLine.store(openLine);
    g_undoneSet.store(true);
}

void noteWorkEnded(bool failed)
{
    if (g_undoneSet.exchange(false) && failed) noteEndFailed();
}

bool setPartialFile(const char *path)
{
    const size_t n = strlen(path);
    if (n >= sizeof g_partialPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The handler reads the name only while the flag is up.
    g_partialSet.store(false);
    memcpy(g_partialPath, path, n + 1);
    g_partialSet.store(true);
    return true;
}

void clearPartialFile()
{
    g_partialSet.store(false);
}

void installSignalHandlers()
{
    for (const HandledSignal &s : kHandledSignals) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = handleSignal;
        // A held signal returns: the interrupted call goes on.
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (sigaction(s.sig, &sa, nullptr) != 0)
            printf("Error loading signal handler %s\n", s.name);
    }
}

int takeLockFile()
{
    // A signal between the create and the ownership mark would strand the lock.
    sigset_t block, old;
    handledSignalSet(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    int fd = open(g_lockPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    const int err = errno;
    if (fd >= 0) {
        g_lockFd = fd;
        g_lockOwned = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        // Scripts look for this line and status whatever the cause; only
        // EEXIST means another instance runs, so any other cause is said.
        printf("/var/lock/kelset.lck exists - exiting\n");
        fflush(stdout);
        if (err != EEXIST)
            fprintf(stderr, "kelset: cannot create /var/lock/kelset.lck: %s\n", errorReason(err));
        return kExitLockExists;
    }
    char text[16];
    snprintf(text, sizeof text, "%10d\n", int(getpid()));
    // The pid text and its terminating zero: 12 bytes.
    if (write(fd, text, 12) != 12) {
        printf("Error writing PID to lock file\n");
        return kExitLockPidUnwritten;
    }
    fsync(fd);
    sync();
    return kLockTaken;
}
