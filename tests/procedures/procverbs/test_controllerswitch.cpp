// The one object through which a procedure switches the controller and puts
// it back. Each case runs in a death-test child (a failed put back marks the
// process, and a held signal ends it), which says on standard error what was
// written, in order.
#include "childcase.h"
#include "controllerswitch.h"
#include "endnotes.h"
#include "signalholds.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{

using SwitchCase = ChildCase;
constexpr auto tell = tellStderr;

// Five kinds of switch, as the procedures bind theirs.
struct Kinds {
    Switched rawView = bindSwitched("the raw view: the raw mode is left on");
    Switched calibration = bindSwitched("the touch calibration: the calibration is left off");
    Switched testMode = bindSwitched(
        "the integration tests: the test mode is left switched (configuration parameter 9)");
    Switched rawMode = bindSwitched("the integration tests: the raw mode is left on");
    Switched setup = bindSwitched("Basic Setup: the settings it changed are not restored");
};

const Kinds &kinds()
{
    static const Kinds s_kinds;
    return s_kinds;
}

// A switch's write: said, then true unless it is to fail (with EIO).
std::function<int()> switchWrite(const std::string &name, bool takes = true)
{
    return [name, takes] {
        tell("switch " + name);
        errno = takes ? 0 : EIO;
        return takes ? 0 : -1;
    };
}

// A put back's write: said, then "" unless it is to fail (with EIO).
ControllerSwitch::PutBack putBackWrite(const std::string &name, bool takes = true)
{
    return [name, takes] {
        tell("put back " + name);
        if (takes) return std::string();
        errno = EIO;
        return name + " could not be put back";
    };
}

// The switches that are to take: one that did not is said.
void mustTake(bool took)
{
    if (!took) tell("did not take");
}

class ControllerSwitchRuns : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(ControllerSwitchRuns, PutBackAsTheRunEnds)
{
    const SwitchCase &c = GetParam();
    EXPECT_EXIT(runChildCase(installSignalHandlers, c, "returned"),
                ::testing::ExitedWithCode(c.status), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ControllerSwitchRuns,
    ::testing::Values(
        // The last switched first, each switch's put backs in their order,
        // once: a switch made again is put back once, a second end does nothing.
        SwitchCase{"LastSwitchedFirstEachOnce",
                   [] {
                       ControllerSwitch sw;
                       sw.start(nullptr);
                       mustTake(sw.turn(kinds().rawView, switchWrite("buffer"),
                                        {putBackWrite("test mode"), putBackWrite("buffer")}));
                       mustTake(sw.turn(kinds().calibration, switchWrite("calibration"),
                                        {putBackWrite("calibration")}));
                       mustTake(sw.turn(kinds().rawView, switchWrite("buffer again"),
                                        {putBackWrite("x")}));
                       sw.end();
                       sw.end();
                       tell(sw.putBack() ? "nothing left" : "left");
                   },
                   3,
                   "^switch buffer\nswitch calibration\nswitch buffer again\nput back "
                   "calibration\nput back test mode\nput back buffer\nnothing left\nreturned\n$"},
        // One put back early, one the procedure made itself: neither again.
        SwitchCase{"PutBackEarlyAndForgotten",
                   [] {
                       ControllerSwitch sw;
                       mustTake(sw.turn(kinds().testMode, switchWrite("test mode"),
                                        {putBackWrite("test mode")}));
                       mustTake(sw.turn(kinds().rawMode, switchWrite("raw mode"),
                                        {putBackWrite("raw mode")}));
                       mustTake(sw.turn(kinds().setup, switchWrite("settings"),
                                        {putBackWrite("settings")}));
                       tell(sw.putBack(kinds().testMode) ? "early" : "failed");
                       sw.forget(kinds().rawMode);
                       tell(sw.holds(kinds().rawMode) ? "held" : "forgotten");
                       sw.end();
                   },
                   3, "\nput back test mode\nearly\nforgotten\nput back settings\nreturned\n$"},
        // Each failure said with its reason; the other put backs are still
        // written, and the next signal's end has status 255.
        SwitchCase{"FailuresSaidAndTheRestWritten",
                   [] {
                       ControllerSwitch sw;
                       mustTake(
                           sw.turn(kinds().rawView, switchWrite("raw"),
                                   {putBackWrite("test mode", false), putBackWrite("buffer")}));
                       tell(sw.putBack() ? "all back" : "not all back");
                       raise(SIGTERM);
                   },
                   255,
                   "\nput back test mode\nkelset: test mode could not be put back: Input/output "
                   "error\nput back buffer\nnot all back\n$"},
        // A switch that did not take is said as such: what may have taken
        // in part is still put back, its failure not said again.
        SwitchCase{"AFailedSwitchIsSaidOnce",
                   [] {
                       ControllerSwitch sw;
                       const bool took =
                           sw.turn(kinds().calibration, switchWrite("calibration", false),
                                   {putBackWrite("calibration", false)},
                                   "the calibration could not be switched off");
                       tell(took ? "took" : "did not take");
                       tell(sw.putBack() ? "nothing said" : "said");
                       sw.putBackNow(putBackWrite("old calibration", false));
                   },
                   3,
                   "^switch calibration\nkelset: the calibration could not be switched off: "
                   "Input/output error\ndid not take\nput back calibration\nnothing said\nput "
                   "back old calibration\nkelset: old calibration could not be put back: "
                   "Input/output error\nreturned\n$"},
        // A switch that says nothing itself: where it did not take, what its
        // put back leaves is said, and the end has status 255.
        SwitchCase{"AnUnsaidSwitchThatFailsSaysItsPutBack",
                   [] {
                       ControllerSwitch sw;
                       tell(sw.turn(kinds().rawView, switchWrite("raw", false),
                                    {putBackWrite("raw", false)})
                                ? "took"
                                : "did not take");
                       tell(sw.putBack() ? "all back" : "not all back");
                       raise(SIGTERM);
                   },
                   255,
                   "^switch raw\ndid not take\nput back raw\nkelset: raw could not be put "
                   "back: Input/output error\nnot all back\n$"},
        // A switch said as failed that takes when made again: its put back's
        // failure is news, and said.
        SwitchCase{"ASwitchThatTookAgainSaysItsPutBack",
                   [] {
                       ControllerSwitch sw;
                       const bool first = sw.turn(kinds().rawMode, switchWrite("raw", false),
                                                  {putBackWrite("raw", false)}, "raw refused");
                       const bool second =
                           sw.turn(kinds().rawMode, switchWrite("raw again"), {}, "raw refused");
                       tell(first || !second ? "wrong" : "took the second time");
                       sw.end();
                   },
                   3,
                   "^switch raw\nkelset: raw refused: Input/output error\nswitch raw "
                   "again\ntook the second time\nput back raw\nkelset: raw could not be put "
                   "back: Input/output error\nreturned\n$"},
        // A put back made as a step of the run that fails is said and stays
        // switched: the end tries it again, once.
        SwitchCase{"AStepsPutBackThatFailsIsTriedAtTheEnd",
                   [] {
                       ControllerSwitch sw;
                       int tries = 0;
                       const auto onceRefused = [&tries]() -> std::string {
                           tell("put back raw");
                           if (++tries > 1) return {};
                           errno = EIO;
                           return "raw could not be put back";
                       };
                       tell(sw.turn(kinds().rawMode, switchWrite("raw"), {onceRefused})
                                ? "took"
                                : "did not take");
                       tell(sw.putBack(kinds().rawMode) ? "back" : "not back");
                       tell(sw.holds(kinds().rawMode) ? "held" : "forgotten");
                       tell(sw.putBack() ? "all back" : "not all back");
                       sw.end();
                   },
                   3,
                   "^switch raw\ntook\nput back raw\nkelset: raw could not be put back: "
                   "Input/output error\nnot back\nheld\nput back raw\nall back\nreturned\n$"},
        // A switch whose owner shows its failures (a page's raw mode, under
        // the kind that names nothing): none is said, a failed put back stays
        // switched, and an unheld signal's end keeps its status 0.
        SwitchCase{"FailuresLeftToTheOwnerAreNotSaid",
                   [] {
                       ControllerSwitch sw(ControllerSwitch::Failures::ToOwner);
                       const Switched page{};
                       tell(sw.turn(page, switchWrite("raw", false), {putBackWrite("raw", false)},
                                    "raw refused")
                                ? "took"
                                : "did not take");
                       tell(sw.putBack(page) ? "back" : "not back");
                       tell(sw.holds(page) ? "held" : "forgotten");
                       tell(sw.putBackNow(putBackWrite("raw now", false)) ? "back" : "not back");
                       tell(sw.putBack() ? "all back" : "not all back");
                       tell(sw.holds(page) ? "held" : "forgotten");
                       raise(SIGTERM);
                   },
                   0,
                   "^switch raw\ndid not take\nput back raw\nnot back\nheld\nput back raw "
                   "now\nnot back\nput back raw\nnot all back\nforgotten\n$"},
        // A signal during the run waits for the end, which puts back before
        // it lets the program end: a failure there makes the status 255.
        SwitchCase{"HeldSignalEndsAfterThePutBack",
                   [] {
                       ControllerSwitch sw;
                       sw.start(nullptr);
                       mustTake(sw.turn(kinds().rawView, switchWrite("raw"),
                                        {putBackWrite("raw", false)}));
                       raise(SIGTERM);
                       tell("held");
                       sw.end();
                   },
                   255,
                   "cancelling the running procedure.*\nheld\nput back raw\nkelset: raw could "
                   "not be put back: Input/output error\n$"},
        // A second signal cannot wait: it names what is still switched, and
        // only that.
        SwitchCase{
            "ASecondSignalNamesWhatIsLeft",
            [] {
                ControllerSwitch sw;
                sw.start(nullptr);
                mustTake(sw.turn(kinds().calibration, switchWrite("calibration"),
                                 {putBackWrite("calibration")}));
                mustTake(sw.turn(kinds().rawView, switchWrite("raw"), {putBackWrite("raw")}));
                mustTake(
                    sw.turn(kinds().setup, switchWrite("settings"), {putBackWrite("settings")}));
                sw.putBack(kinds().rawView);
                sw.forget(kinds().setup);
                raise(SIGTERM);
                raise(SIGINT);
            },
            255,
            "\nput back raw\nkelset: cancelling the running procedure.*\nkelset: ended during the "
            "touch calibration: the calibration is left off\n$"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
