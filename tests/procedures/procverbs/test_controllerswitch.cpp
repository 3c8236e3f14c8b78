// The one object through which a procedure switches the controller and puts
// it back. Each case runs in a death-test child (a failed put back marks the
// process, and a held signal ends it), which says on standard error what was
// written, in order.
#include "controllerswitch.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{

void tell(const std::string &what)
{
    fprintf(stderr, "%s\n", what.c_str());
    fflush(stderr);
}

// A switch's write: said, then true unless it is to fail (with EIO).
std::function<bool()> switchWrite(const std::string &name, bool takes = true)
{
    return [name, takes] {
        tell("switch " + name);
        errno = takes ? 0 : EIO;
        return takes;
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

struct SwitchCase {
    const char *name;
    std::function<void()> run;
    int status;      // the child's end
    const char *err; // the regular expression its standard error matches
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class ControllerSwitchRuns : public ::testing::TestWithParam<SwitchCase>
{
};

TEST_P(ControllerSwitchRuns, PutBackAsTheRunEnds)
{
    const SwitchCase &c = GetParam();
    EXPECT_EXIT(
        {
            installSignalHandlers();
            c.run();
            tell("returned");
            _exit(3);
        },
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
                       sw.turn(Switched::RawView, switchWrite("buffer"),
                               {putBackWrite("test mode"), putBackWrite("buffer")});
                       sw.turn(Switched::Calibration, switchWrite("calibration"),
                               {putBackWrite("calibration")});
                       sw.turn(Switched::RawView, switchWrite("buffer again"), {putBackWrite("x")});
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
                       sw.turn(Switched::IntegTestMode, switchWrite("test mode"),
                               {putBackWrite("test mode")});
                       sw.turn(Switched::IntegRawMode, switchWrite("raw mode"),
                               {putBackWrite("raw mode")});
                       sw.turn(Switched::Setup, switchWrite("settings"),
                               {putBackWrite("settings")});
                       tell(sw.putBack(Switched::IntegTestMode) ? "early" : "failed");
                       sw.forget(Switched::IntegRawMode);
                       tell(sw.holds(Switched::IntegRawMode) ? "held" : "forgotten");
                       sw.end();
                   },
                   3, "\nput back test mode\nearly\nforgotten\nput back settings\nreturned\n$"},
        // Each failure said with its reason; the other put backs are still
        // written, and the next signal's end has status 255.
        SwitchCase{"FailuresSaidAndTheRestWritten",
                   [] {
                       ControllerSwitch sw;
                       sw.turn(Switched::RawView, switchWrite("raw"),
                               {putBackWrite("test mode", false), putBackWrite("buffer")});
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
                           sw.turn(Switched::Calibration, switchWrite("calibration", false),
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
        // A signal during the run waits for the end, which puts back before
        // it lets the program end: a failure there makes the status 255.
        SwitchCase{"HeldSignalEndsAfterThePutBack",
                   [] {
                       ControllerSwitch sw;
                       sw.start(nullptr);
                       sw.turn(Switched::RawView, switchWrite("raw"), {putBackWrite("raw", false)});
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
                sw.turn(Switched::Calibration, switchWrite("calibration"),
                        {putBackWrite("calibration")});
                sw.turn(Switched::RawView, switchWrite("raw"), {putBackWrite("raw")});
                sw.turn(Switched::Setup, switchWrite("settings"), {putBackWrite("settings")});
                sw.putBack(Switched::RawView);
                sw.forget(Switched::Setup);
                raise(SIGTERM);
                raise(SIGINT);
            },
            255,
            "\nput back raw\nkelset: cancelling the running procedure.*\nkelset: ended during the "
            "touch calibration: the calibration is left off\n$"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
