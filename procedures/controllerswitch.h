// What a procedure switched on the controller and how to put it back: one
// object for each procedure, which holds the terminating signals for its run
// and puts back what is left when the run ends, however it ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "proceduresignalguard.h"
#include "startup.h"

class ControllerSwitch
{
public:
    // One write that puts something back: "" when it did, else what could
    // not be put back, for reportRestoreFailure (with errno as the failed
    // write left it).
    using PutBack = std::function<std::string()>;

    ControllerSwitch() = default;
    ~ControllerSwitch(); // end()

    // A run begins: until end(), a handled signal calls `cancel`, which must
    // end the procedure the way its own Cancel does (ProcedureSignalGuard).
    void start(std::function<void()> cancel);

    // Notes `what` as left switched (what a forced end names), then makes the
    // switch: true when it took. Its put backs are remembered once, to be
    // written in the given order; switching `what` again only writes again.
    // With `failure`, a switch that did not take is said with it: its put
    // backs are still written (it may have taken in part), their failures
    // not said again.
    bool turn(Switched what, const std::function<bool()> &write, std::vector<PutBack> putBacks,
              std::string failure = {});
    // Puts `what` back now (everything, the last switched first, without an
    // argument) and clears its note. False when something could not be put
    // back, each said through reportRestoreFailure; either way it is not
    // tried again.
    bool putBack(Switched what);
    bool putBack();
    // A put back that cannot wait for the end, said the same way.
    bool putBackNow(const PutBack &putBack);
    // The procedure switched `what` back itself, as a step of its run.
    void forget(Switched what);
    bool holds(Switched what) const;

    // The run ends: what is left is put back, then the signals' hold ends,
    // which may end the program. Later calls do nothing.
    void end();

    ControllerSwitch(const ControllerSwitch &) = delete;
    ControllerSwitch &operator=(const ControllerSwitch &) = delete;

private:
    struct Held {
        Switched what;
        std::vector<PutBack> putBacks;
        bool said; // a failure is said (the switch took, or it says nothing)
    };

    bool putBackHeld(const Held &held);

    std::vector<Held> held_; // in the order switched
    std::optional<ProcedureSignalGuard> guard_;
};
