// Process start-up: family detection, lock file, exit and signal handling.
#pragma once

struct FamilyProbe {
    bool found100 = false;
    bool found200 = false;
    bool found300 = false;
};

// Steps 1-3 of start-up: probe 100, 200, 300, then select the found ones again
// in the order 300, 200, 100 (the last one wins). Reads only: nothing is
// written to a controller before the lock is held. Returns false, after the
// message on standard error, when a re-selection fails.
bool detectFamilies(FamilyProbe *probe);

// Once the lock is held: selects each found family again, in the same order,
// and prepares it. False, after the same message, when a selection fails.
bool prepareFoundFamilies(const FamilyProbe &probe);

// Prepares a family right after its re-selection (raw modes off, statistics).
void prepareFamily(int family);

// Precomputes the lock path so the signal handler needs no allocation.
void initLockPath();
const char *lockFilePath(); // with the system root
void removeLockFile();
void handleSignal(int sig);
void installSignalHandlers();
// SIGPIPE ignored: a closed standard output or error fails the write alone.
void ignoreBrokenPipes();
// SIGXFSZ ignored: a write past the file-size limit fails (EFBIG) alone.
void ignoreFileSizeLimit();

// Around a firmware transfer: the first of the handled signals (SIGHUP,
// SIGINT, SIGQUIT, SIGTERM, SIGTSTP) is held; a second one ends the program
// at once. The release ends the program with the signal's message and status
// when one was held.
void holdTerminatingSignals();
void releaseTerminatingSignals(int status);
// The threads that must not be interrupted (the transfer's worker) block the
// held signals, so that they land on the thread that releases them.
void blockHeldSignalsInThisThread();
// Such a thread takes a signal sent to it alone (tgkill), which would wait
// there while blocked, and handles it as the handler would.
void handleSignalsPendingOnThisThread();

// The same hold around a procedure that switched the controller (counted, so
// that procedures may nest): the last release ends the program, status 0,
// when a signal was held. ProcedureSignalGuard is the way to use it.
void holdSignalsForProcedure();
void releaseSignalsForProcedure();
// A signal is held: the program ends when the holds are released.
bool terminatingSignalHeld();
// The handler writes one byte to fd (non-blocking) for a signal it holds.
void setHeldSignalWakeFd(int fd);
// For tests: called once, inside the next release, between its look at the
// holds and its change of them, where another thread's take may land.
void setHoldReleaseSeam(void (*seam)());

// A procedure could not put back what it switched: from then on every end
// for a signal has status -1.
void noteRestoreFailed();
// The same for a verb that failed or stopped half-way for a held signal.
void noteEndFailed();

// What a procedure leaves switched while it runs, noted from the switch
// until it is put back (or its failure said): an end that cannot wait for
// it (a second signal) says "kelset: ended during TEXT" with what it leaves,
// and has status -1. Each kind is bound once, with its text, by the code
// that switches it; the zero value names nothing. Clearing what is not noted
// does nothing.
enum class Switched : unsigned {};
// `text` ("the raw view: the raw mode is left on") must outlive the program;
// at most 32 kinds.
Switched bindSwitched(const char *text);
void noteSwitched(Switched what);
void clearSwitched(Switched what);
// LOAD's place in its file: the line last written or being written (0 for
// none) of the file's lines. Such an end says "kelset: LOAD stopped after
// line N of M". A total of 0 clears it.
void noteLoadProgress(int line, int lines);

// What the verb has yet to do ("FILE was not written"), from the start until
// it is done: an end for a signal before then says "kelset: ended by signal
// N: TEXT" and has status -1, unless it said what it leaves switched. After
// `openLine`, the verb's own unfinished line on standard error is ended
// first. The text is cut to 4000 bytes.
void noteWorkUndone(const char *text, bool openLine = false);
// The verb's work has ended: done, or failed with its reason said, after
// which an end for a signal has status -1 all the same. Does nothing without
// a note (the window's dialogs).
void noteWorkEnded(bool failed = false);

// A file written beside the one it is to replace, removed by a signal that
// ends the program; one at a time. Register the name before creating the
// file (the name must be one nobody else can predict), clear it once the
// file is renamed into place or removed. False (ENAMETOOLONG) when the name
// does not fit.
bool setPartialFile(const char *path);
void clearPartialFile();

// takeLockFile's results, which main returns as its exit status.
enum {
    kLockTaken = 0,
    kExitLockExists = -106,     // another instance holds it
    kExitLockPidUnwritten = -5, // the lock file is ours but holds no pid
};

// Creates the lock file exclusively. kLockTaken on success; kExitLockExists
// when it cannot be created (message printed); kExitLockPidUnwritten when the
// pid cannot be written.
int takeLockFile();
