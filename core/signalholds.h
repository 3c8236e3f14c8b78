// The signals that end the program: their handler, and the holds that make
// the first of them wait while the controller is switched.
#pragma once

#include <csignal>

void handleSignal(int sig);
void installSignalHandlers();
// SIGHUP, SIGINT, SIGQUIT, SIGTERM and SIGTSTP: the signals handled and held.
void handledSignalSet(sigset_t *set);
// SIGPIPE ignored: a closed standard output or error fails the write alone.
void ignoreBrokenPipes();
// SIGXFSZ ignored: a write past the file-size limit fails (EFBIG) alone.
void ignoreFileSizeLimit();

// Around a firmware transfer: the first of the handled signals is held; a
// second one ends the program at once. The release ends the program with the
// signal's message and status when one was held.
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
// For tests: called once, inside the next handler that holds a signal,
// between its hold and its message, where a second signal may land.
void setSignalHoldSeam(void (*seam)());
// For tests: called once, inside the next handler that says a held signal's
// line, once it has taken the saying and before its write.
void setHeldLineSeam(void (*seam)());
