// The holds behind the procedures' and the transfer's signal handling, in
// process: each case ends the program, so each runs in a death-test child,
// which says on standard error how far it got.
#include "childcase.h"
#include "endnotes.h"
#include "failure.h"
#include "proceduresignalguard.h"
#include "qtwait.h"
#include "signalholds.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>

namespace
{

using HoldCase = ChildCase;
constexpr auto say = tellStderr;

class SignalHolds : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P(SignalHolds, EndAsTheLastReleaseSays)
{
    const HoldCase &c = GetParam();
    EXPECT_EXIT(runChildCase(installSignalHandlers, c, "still running"),
                ::testing::ExitedWithCode(c.status), c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, SignalHolds,
    ::testing::Values(
        // The first hold's end leaves nothing behind for the second.
        HoldCase{"HoldReleaseHoldAgainThenASignal",
                 [] {
                     holdSignalsForProcedure();
                     releaseSignalsForProcedure();
                     holdSignalsForProcedure();
                     raise(SIGTERM);
                     say("held");
                     releaseSignalsForProcedure();
                 },
                 0, "cancelling the running procedure.*\nheld\n$"},
        HoldCase{"TransferHeldAgainAfterAnEmptyOne",
                 [] {
                     holdTerminatingSignals();
                     releaseTerminatingSignals(0);
                     holdTerminatingSignals();
                     raise(SIGQUIT);
                     say("held");
                     releaseTerminatingSignals(7);
                 },
                 7, "a firmware transfer is running.*\nheld\n$"},
        HoldCase{"NestedHoldsHoldUntilTheLastRelease",
                 [] {
                     holdSignalsForProcedure();
                     holdSignalsForProcedure();
                     releaseSignalsForProcedure();
                     raise(SIGTSTP);
                     say("held");
                     releaseSignalsForProcedure();
                 },
                 0, "cancelling the running procedure.*\nheld\n$"},
        // Another thread's take landing inside a release: the signal held
        // before stays held for the new hold, whose release ends for it.
        HoldCase{"TakeInsideAReleaseKeepsTheHeldSignal",
                 [] {
                     holdSignalsForProcedure();
                     raise(SIGTERM);
                     say("held");
                     setHoldReleaseSeam([] { holdSignalsForProcedure(); });
                     releaseSignalsForProcedure();
                     say(terminatingSignalHeld() ? "kept" : "dropped");
                     releaseSignalsForProcedure();
                 },
                 0, "cancelling the running procedure.*\nheld\nkept\n$"},
        // A view whose restore failed, ended later by a signal outside any
        // hold (a window session goes on after its procedures).
        HoldCase{"SignalAfterAFailedRestoreOutsideAHold",
                 [] {
                     ProcedureSignalGuard guard(nullptr);
                     reportFailure(
                         Failure::ofErrno(EIO).prefixed(
                             "the raw test mode could not be switched off (raw_test_mode)"),
                         FailureEnd::Restore);
                     guard.end();
                     raise(SIGTERM);
                 },
                 255, "\\(raw_test_mode\\): Input/output error\n$"},
        // A verb's own failure, said, leaves the end's status to the verb
        // (a window's failed save must not make a later signal's end -1).
        HoldCase{"SignalAfterAVerbsOwnFailure",
                 [] {
                     reportFailure(Failure::ofErrno(EIO).prefixed("SAVE"));
                     raise(SIGTERM);
                 },
                 0, "kelset: SAVE: Input/output error\n$"},
        // A second signal mid-load cannot wait for the line being written.
        HoldCase{"SecondSignalMidLoadSaysHowFar",
                 [] {
                     ProcedureSignalGuard guard(nullptr);
                     noteLoadProgress(3, 8);
                     raise(SIGTERM);
                     raise(SIGINT);
                 },
                 255,
                 "cancelling the running procedure.*\nkelset: LOAD stopped after line 3 of 8\n$"},
        // A second signal landing inside the first one's handler, after its
        // hold and before its message: nested on the same thread (it waits
        // for the handler) or on another (the end says the message). The
        // user learns the first was taken, once, then how far the load got.
        HoldCase{"SecondSignalInsideTheFirstsHandler",
                 [] {
                     ProcedureSignalGuard guard(nullptr);
                     noteLoadProgress(3, 8);
                     setSignalHoldSeam([] { raise(SIGINT); });
                     raise(SIGTERM);
                     say("not ended");
                 },
                 255,
                 "^kelset: cancelling the running procedure[^\n]*\nkelset: LOAD stopped after "
                 "line 3 of 8\n$"},
        HoldCase{"SecondSignalOnAnotherThreadInsideTheFirstsHandler",
                 [] {
                     ProcedureSignalGuard guard(nullptr);
                     noteLoadProgress(3, 8);
                     setSignalHoldSeam([] { handleSignal(SIGINT); });
                     raise(SIGTERM);
                 },
                 255,
                 "^kelset: cancelling the running procedure[^\n]*\nkelset: LOAD stopped after "
                 "line 3 of 8\n$"},
        // Another thread's end while the handler writes the line: it waits
        // for the line before it ends.
        HoldCase{"SecondSignalOnAnotherThreadWhileTheLineIsWritten",
                 [] {
                     ProcedureSignalGuard guard(nullptr);
                     noteLoadProgress(3, 8);
                     setHeldLineSeam([] {
                         std::thread([] { handleSignal(SIGINT); }).detach();
                         usleep(200000);
                     });
                     raise(SIGTERM);
                     for (;;)
                         pause();
                 },
                 255,
                 "^kelset: cancelling the running procedure[^\n]*\nkelset: LOAD stopped after "
                 "line 3 of 8\n$"},
        // A guard's destructor after its end() must not release a second time:
        // the outer procedure's hold would go with it.
        HoldCase{"GuardEndedThenDestroyedReleasesOnce",
                 [] {
                     ProcedureSignalGuard outer(nullptr);
                     {
                         ProcedureSignalGuard inner(nullptr);
                         inner.end();
                     }
                     raise(SIGHUP);
                     say("held");
                 },
                 0, "cancelling the running procedure.*\nheld\n$"},
        HoldCase{"NestedGuardsCancelInnermostFirst",
                 [] {
                     int argc = 1;
                     char name[] = "signalholds";
                     char *argv[] = {name, nullptr};
                     QCoreApplication app(argc, argv);
                     int cancels = 0;
                     ProcedureSignalGuard outer([&] {
                         say("outer cancelled");
                         ++cancels;
                     });
                     ProcedureSignalGuard inner([&] {
                         say("inner cancelled");
                         ++cancels;
                     });
                     raise(SIGINT);
                     spinUntil([&] { return cancels >= 2; }, 5000);
                     inner.end();
                     say("inner ended");
                 },
                 0,
                 "cancelling the running procedure.*\ninner cancelled\nouter cancelled\ninner "
                 "ended\n$"}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a hold every handled signal ends the program at once, status 0.
TEST(SignalHoldsNone, EachHandledSignalEndsAtOnce)
{
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP}) {
        SCOPED_TRACE(sig);
        const ChildCase raised{"raised", [sig] { raise(sig); }, 0, "^$"};
        EXPECT_EXIT(runChildCase(installSignalHandlers, raised, "still running"),
                    ::testing::ExitedWithCode(0), raised.err);
    }
}

} // namespace
