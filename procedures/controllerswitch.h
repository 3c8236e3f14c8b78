// What a procedure switched on the controller and how to put it back: one
// object for each procedure, which holds the terminating signals for its run
// and puts back what is left when the run ends, however it ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "endnotes.h"
#include "proceduresignalguard.h"

class ControllerSwitch
{
public:
    // One write that puts something back: "" when it did, else what could
    // not be put back, for reportRestoreFailure (with errno as the failed
    // write left it).
    using PutBack = std::function<std::string()>;

    // Who tells of a failure: the switch, on standard error, after which the
    // program's end has status -1 (reportRestoreFailure); or its owner, which
    // shows it itself (a page's results) and leaves the end's status alone.
    enum class Failures { Said, ToOwner };

    explicit ControllerSwitch(Failures failures = Failures::Said) : failures_(failures) {}
    ~ControllerSwitch(); // end()

    // A run begins: until end(), a handled signal calls `cancel`, which must
    // end the procedure the way its own Cancel does (ProcedureSignalGuard).
    void start(std::function<void()> cancel);

    // Notes `what` as left switched (what a forced end names), then makes the
    // switch: true when `write`, which returns what the library returned (0,
    // or non-zero with errno set), took; after one that did not, errno is as
    // the write left it. Its put backs are remembered once, to be written in
    // the given order; switching `what` again only writes again. With
    // `failure`, a switch that did not take is said with it: its put backs
    // are still written (it may have taken in part), their failures not said
    // again unless a switch of `what` took.
    [[nodiscard]] bool turn(Switched what, const std::function<int()> &write,
                            std::vector<PutBack> putBacks, std::string failure = {});
    // Puts `what` back now, as a step of the run. False when something could
    // not be put back, each said through reportRestoreFailure (unless the
    // switch never took) or left to the owner; what did not take stays
    // switched, to be tried again when the run ends.
    bool putBack(Switched what);
    // Puts everything back, the last switched first, and clears the notes.
    // False when something could not be put back, said as above; nothing is
    // tried again.
    bool putBack();
    // A put back that cannot wait for the end, said the same way; false when
    // it failed.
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

    // The put backs' writes: false when one failed; `said` is set where a
    // failure was said (or left to the owner).
    bool writePutBacks(const Held &held, bool *said);

    const Failures failures_;
    std::vector<Held> held_; // in the order switched
    std::optional<ProcedureSignalGuard> guard_;
};
