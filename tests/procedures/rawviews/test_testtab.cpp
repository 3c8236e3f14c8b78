// TestTab against a KLV100 klvsim: raw mode on while it is shown, the poll
// into the wire-level display, the results, and raw mode left however the
// page is left.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "kelctrl.h"
#include "modal.h"
#include "resultstates.h"
#include "testtab.h"
#include "wireleveldisplay.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

using Result = std::pair<QString, R>;

std::vector<Result> results(const QSignalSpy &spy)
{
    std::vector<Result> out;
    for (const QList<QVariant> &args : spy)
        out.push_back({args.at(0).toString(), R(args.at(1).toInt())});
    return out;
}

// The writes that switch raw mode and equalize, in order, as "name=bytes".
std::vector<std::string> modeWrites(SimMount &sim)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log()) {
        if (e.op != "write") continue;
        std::string name = e.path.substr(e.path.rfind('/') + 1);
        if (name == "raw_mode" || name == "force_equalization") out.push_back(name + "=" + e.bytes);
    }
    return out;
}

struct TabRun {
    TabRun() : sim(startSim(100))
    {
        sim->sensor(100, 16, 0);
        sim->touch(100, 2048, 2048, 100);
        sim->clearLog();
    }
    std::unique_ptr<QSignalSpy> spyOn(TestTab &tab)
    {
        return std::make_unique<QSignalSpy>(
            &tab, qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    }
    std::unique_ptr<SimMount> sim;
};

const Result kTryEnter{"Trying to Enter Raw Mode ...", R::UpdateInProgress},
    kEntered{"Entered Raw Mode", R::ControllerUpdated},
    kTryExit{"Trying to Exit Raw Mode ...", R::UpdateInProgress},
    kExited{"Exited Raw Mode", R::ControllerUpdated};

TEST(TestTab, RawModeWhileShownWithThePollIntoTheDisplay)
{
    TabRun run;
    TestTab tab;
    auto spy = run.spyOn(tab);
    tab.resize(780, 440);
    QElapsedTimer shown;
    shown.start();
    tab.show();
    EXPECT_TRUE(tab.isPolling());
    pump(350);
    // A loaded machine may not have delivered the first tick yet.
    spinUntil([&] { return reads(*run.sim, kDev100 + "raw_data") >= 1; }, 5000);
    tab.display()->grab();
    const int polled = reads(*run.sim, kDev100 + "raw_data");
    // 100 ms apart after the 30 ms entry tick: fewer ticks under load, never
    // more. (The threshold reads follow a process-wide count: RawPoll covers
    // them.)
    EXPECT_GE(polled, 1);
    EXPECT_LE(polled, 1 + shown.elapsed() / 100);
    EXPECT_EQ(tab.display()->xMaximum(), 116);
    EXPECT_EQ(tab.display()->yMaximum(), 116);

    // Nor slower: the polls come about 100 ms apart. A late tick makes its gap
    // longer and the next one shorter, so the median gap stays near the
    // period on a loaded machine too.
    ASSERT_TRUE(spinUntil([&] { return reads(*run.sim, kDev100 + "raw_data") >= 9; }, 20000));
    std::vector<double> at, gaps;
    for (const SimLogEntry &e : run.sim->log())
        if (e.op == "read" && e.path == kDev100 + "raw_data" && e.result > 0) at.push_back(e.ms);
    for (size_t i = 1; i < at.size(); ++i)
        gaps.push_back(at[i] - at[i - 1]);
    ASSERT_GE(gaps.size(), 8u);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_LT(gaps[gaps.size() / 2], 150.0);

    tab.hide();
    EXPECT_FALSE(tab.isPolling());
    const int stopped = reads(*run.sim, kDev100 + "raw_data");
    pump(250);
    EXPECT_EQ(reads(*run.sim, kDev100 + "raw_data"), stopped);
    EXPECT_EQ(modeWrites(*run.sim), (std::vector<std::string>{"force_equalization=1\n",
                                                              "raw_mode=01\n", "raw_mode=00\n"}));
    EXPECT_EQ(results(*spy), (std::vector<Result>{kTryEnter, kEntered, kTryExit, kExited}));
}

TEST(TestTab, FailureToEnterIsReportedAndLeavesRawModeOff)
{
    TabRun run;
    run.sim->inject(kDev100 + "raw_mode", EIO, 1, SimOp::Write);
    TestTab tab;
    auto spy = run.spyOn(tab);
    tab.show();
    EXPECT_FALSE(tab.isPolling());
    pump(250);
    EXPECT_EQ(reads(*run.sim, kDev100 + "raw_data"), 0);
    EXPECT_GE(reads(*run.sim, kDev100 + "touch_thresholds"), 2); // the re-read
    EXPECT_EQ(tab.display()->activationThreshold(), 0x15);
    EXPECT_EQ(
        results(*spy),
        (std::vector<Result>{kTryEnter, {"FAILED to Enter Raw Mode", R::ControllerUpdateFailed}}));
    EXPECT_EQ(modeWrites(*run.sim), (std::vector<std::string>{"force_equalization=1\n",
                                                              "raw_mode=01\n", "raw_mode=00\n"}));
    bool on = true;
    ASSERT_EQ(get_raw_mode(&on), 0);
    EXPECT_FALSE(on);

    tab.hide();
    EXPECT_EQ(results(*spy).back(), kExited);
}

TEST(TestTab, FailureToExitIsReported)
{
    TabRun run;
    TestTab tab;
    auto spy = run.spyOn(tab);
    tab.show();
    run.sim->inject(kDev100 + "raw_mode", EIO, 1, SimOp::Write);
    ::testing::internal::CaptureStderr();
    tab.hide();
    // The page's result alone: nothing said that would fail the program's end.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("kelset:"), std::string::npos) << err;
    EXPECT_FALSE(tab.isPolling());
    EXPECT_EQ(results(*spy),
              (std::vector<Result>{kTryEnter,
                                   kEntered,
                                   kTryExit,
                                   {"FAILED to Exit Raw Mode", R::ControllerUpdateFailed}}));
}

// Destroyed while shown, or after a failed exit: raw mode is switched off.
TEST(TestTab, DestructionLeavesRawMode)
{
    for (bool failedExit : {false, true}) {
        SCOPED_TRACE(failedExit ? "after a failed exit" : "while shown");
        TabRun run;
        auto tab = std::make_unique<TestTab>();
        tab->show();
        if (failedExit) {
            run.sim->inject(kDev100 + "raw_mode", EIO, 1, SimOp::Write);
            tab->hide();
        }
        tab.reset();
        auto w = modeWrites(*run.sim);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w.back(), "raw_mode=00\n");
        bool on = true;
        ASSERT_EQ(get_raw_mode(&on), 0);
        EXPECT_FALSE(on);
    }
}

TEST(TestTab, HeldButtonDelaysEntryUntilItsRelease)
{
    TabRun run;
    QWidget other;
    other.resize(100, 100);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QTest::mousePress(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    TestTab tab;
    tab.show();
    EXPECT_TRUE(tab.isWaitingToEnter());
    pump(120);
    EXPECT_TRUE(modeWrites(*run.sim).empty());
    QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    // The entry waits for the next look at the buttons, however late it comes.
    EXPECT_TRUE(spinUntil([&] { return !tab.isWaitingToEnter(); }, 5000));
    EXPECT_EQ(modeWrites(*run.sim),
              (std::vector<std::string>{"force_equalization=1\n", "raw_mode=01\n"}));

    // Hidden while still waiting: the entry never happens.
    tab.hide();
    run.sim->clearLog();
    QTest::mousePress(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    tab.show();
    tab.hide();
    QTest::mouseRelease(other.windowHandle(), Qt::LeftButton, {}, QPoint(10, 10));
    pump(80);
    EXPECT_EQ(modeWrites(*run.sim), (std::vector<std::string>{"raw_mode=00\n"}));
}

} // namespace
