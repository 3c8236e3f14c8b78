// Held terminating signals for the procedures that switch the controller
// (calibration, Basic Setup, the integration tests, the raw views).
#pragma once

#include "endnotes.h" // noteSwitched and clearSwitched, which the procedures use

#include <functional>

// What a procedure switched could not be put back: "kelset: WHAT: reason"
// (errno's) on standard error, and the program's end status becomes -1.
void reportRestoreFailure(const char *what);

// From construction until end(): the first handled signal (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGTSTP) calls `cancel` on the GUI thread, from whatever
// event loop runs then; it must end the procedure the way its own Cancel
// does. When the outermost guard ends, after the procedure has put the
// controller back, the program ends with "handling signal N" and status 0
// (-1 when something could not be put back, see reportRestoreFailure). A
// second signal ends it at once, with what noteSwitched says is left.
class ProcedureSignalGuard
{
public:
    explicit ProcedureSignalGuard(std::function<void()> cancel);
    ~ProcedureSignalGuard(); // end()
    // May end the program (see above); later calls do nothing.
    void end();

    ProcedureSignalGuard(const ProcedureSignalGuard &) = delete;
    ProcedureSignalGuard &operator=(const ProcedureSignalGuard &) = delete;

private:
    static void cancelAll();

    std::function<void()> cancel_;
    bool cancelled_ = false;
    bool ended_ = false;
};
