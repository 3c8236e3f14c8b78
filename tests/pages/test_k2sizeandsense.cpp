// K2SizeAndSenseFrame against klvsim: the thresholds kept in order and
// written once after the sliders rest; the size only reported.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "k2sizeandsenseframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"
#include "qtwait.h"

using namespace pagetest;

namespace
{

// The suite runs once for each of families 100, 200 and 300. Family 100 keeps both thresholds in
// one word written as "lower,upper", while the others keep separate lower and upper words. SetUp
// seeds lower 40 and upper 60 and clears the log before building the page, so any read or write
// seen later comes from the page.
class SizeAndSenseTest : public PageFixture<K2SizeAndSenseFrame, ::testing::TestWithParam<int>>
{
protected:
    void SetUp() override
    {
        family = GetParam();
        start(family);
        if (family == 100) {
            thresholds = {dir + "touch_thresholds"};
            sim->set(thresholds[0], "28,3C"); // lower 40, upper 60
        } else {
            thresholds = {dir + "touch_threshold_l", dir + "touch_threshold_u"};
            sim->set(thresholds[0], "0028");
            sim->set(thresholds[1], "003C");
        }
        sim->clearLog();
        makePage();
    }
    // Gathers the writes in path order, lower before upper for families 200 and 300, so the result
    // can be compared with expected().
    std::vector<std::string> allWrites()
    {
        std::vector<std::string> all;
        for (const std::string &t : thresholds)
            for (const std::string &w : writes(*sim, t))
                all.push_back(w);
        return all;
    }
    // Writes of lower, upper as this family's driver is sent them.
    std::vector<std::string> expected(int lower, int upper)
    {
        // Family 100 gets one write of two two-digit hex fields, so (30, 30) gives "1E,1E". The
        // other families get two four-digit writes, so expected().size() is 1 or 2.
        if (family == 100) return {QString::asprintf("%02X,%02X\n", lower, upper).toStdString()};
        return {QString::asprintf("%04X\n", lower).toStdString(),
                QString::asprintf("%04X\n", upper).toStdString()};
    }
    // Waits for n writes in total, then waits another 650 ms so that any unwanted extra write has
    // time to appear.
    bool settle(size_t n)
    {
        const bool ok = spinUntil([&] { return allWrites().size() >= n; }, 3000);
        pump(650);
        return ok;
    }

    int family = 0;
    std::vector<std::string> thresholds;
};

// Construction reads nothing, so both sliders start at their minimum of 1. A re-read loads lower
// 40 into deactivation and upper 60 into activation without writing anything or reporting anything
// to the API.
TEST_P(SizeAndSenseTest, StartsAtMinimumsAndReReadsWithoutWriting)
{
    EXPECT_EQ(page->activationSlider()->value(), 1);
    EXPECT_EQ(page->deactivationSlider()->value(), 1);
    EXPECT_EQ(page->sizeSlider()->titleLabel()->text(), "Sensor Diagonal: 22\"");
    EXPECT_EQ(sim->log().size(), 0u) << "construction read the controller";
    page->reReadValues();
    EXPECT_EQ(page->deactivationSlider()->value(), 40);
    EXPECT_EQ(page->activationSlider()->value(), 60);
    pump(650);
    EXPECT_TRUE(allWrites().empty()) << "a re-read started a write";
    EXPECT_EQ(api->count(), 0);
}

// Deactivation may never exceed activation, so lowering activation to 30 drags deactivation down
// with it. The three moves, 60 ms apart, end in one combined write of 30 and 30.
TEST_P(SizeAndSenseTest, ActivationBelowDeactivationPullsItDownOneWrite)
{
    page->reReadValues();
    sim->clearLog();
    QSignalSpy changed(page.get(), &K2SizeAndSenseFrame::thresholdsChanged);
    for (int v : {50, 40, 30}) {
        page->activationSlider()->setValue(v);
        pump(60);
    }
    EXPECT_EQ(page->deactivationSlider()->value(), 30);
    EXPECT_TRUE(allWrites().empty()) << "written before the sliders came to rest";
    ASSERT_TRUE(settle(expected(30, 30).size()));
    EXPECT_EQ(allWrites(), expected(30, 30));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(changed.count(), 1);
}

// The same rule from the other side: raising deactivation to 200 pushes activation up to 200, and
// the pair is written once.
TEST_P(SizeAndSenseTest, DeactivationAboveActivationPushesItUp)
{
    page->reReadValues();
    sim->clearLog();
    page->deactivationSlider()->setValue(200);
    EXPECT_EQ(page->activationSlider()->value(), 200);
    ASSERT_TRUE(settle(expected(200, 200).size()));
    EXPECT_EQ(allWrites(), expected(200, 200));
}

TEST_P(SizeAndSenseTest, FailedWriteReReadsBothThresholds)
{
    page->reReadValues();
    sim->clearLog();
    // The last path is the upper word for families 200 and 300 and the only word for family 100,
    // so the failure always hits the upper value.
    sim->inject(thresholds.back(), EIO, 1, SimOp::Write);
    QSignalSpy changed(page.get(), &K2SizeAndSenseFrame::thresholdsChanged);
    page->activationSlider()->setValue(90);
    ASSERT_TRUE(spinUntil([&] { return api->count() >= 2; }, 3000));
    pump(650);
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_EQ(changed.count(), 0);
    // The re-read shows what the controller holds: the upper write failed.
    EXPECT_EQ(page->activationSlider()->value(), 60);
    EXPECT_EQ(page->deactivationSlider()->value(), 40);
    for (const std::string &t : thresholds)
        EXPECT_GE(reads(*sim, t), 1) << t;
    pump(650);
    // Putting the re-read values on the sliders must not start another write, so the write count
    // stays at the one failed attempt.
    EXPECT_EQ(allWrites().size(), expected(40, 90).size()) << "the re-read wrote again";
}

// Position 3 is 46". A size change is reported through the API as an update, but nothing at all is
// written to the simulator.
TEST_P(SizeAndSenseTest, SizeChangeIsReportedAndNotWritten)
{
    sim->clearLog();
    page->sizeSlider()->setValue(3);
    EXPECT_EQ(page->sizeSlider()->titleLabel()->text(), "Sensor Diagonal: 46\"");
    ASSERT_TRUE(spinUntil([&] { return api->count() >= 2; }, 3000));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    for (const auto &entry : sim->log())
        EXPECT_NE(entry.op, "write") << entry.path;
}

TEST_P(SizeAndSenseTest, FailedThresholdWriteLeavesAWaitingSizeChange)
{
    page->reReadValues();
    sim->clearLog();
    sim->inject(thresholds.back(), EIO, 1, SimOp::Write);
    // The threshold write comes first and fails while the size change waits.
    page->thresholdTimer()->setInterval(1);
    page->activationSlider()->setValue(90);
    page->sizeSlider()->setValue(2);
    ASSERT_TRUE(spinUntil([&] { return api->count() >= 2; }, 3000));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_TRUE(page->sizeTimer()->isActive()) << "the failed write stopped the size change";
    ASSERT_TRUE(spinUntil([&] { return api->count() >= 4; }, 3000));
    pump(650);
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed,
                                            R::UpdateInProgress, R::ControllerUpdated}));
    // What the re-read put back is not written again.
    EXPECT_EQ(allWrites().size(), expected(40, 90).size());
}

INSTANTIATE_TEST_SUITE_P(Families, SizeAndSenseTest, ::testing::Values(100, 200, 300));

TEST(SensorSizeLabel, NamesTheThreeDiagonals)
{
    EXPECT_STREQ(K2SizeAndSenseFrame::sensorSizeLabel(1), "22\"");
    EXPECT_STREQ(K2SizeAndSenseFrame::sensorSizeLabel(2), "32\"");
    EXPECT_STREQ(K2SizeAndSenseFrame::sensorSizeLabel(3), "46\"");
    EXPECT_STREQ(K2SizeAndSenseFrame::sensorSizeLabel(0), "??\"");
    EXPECT_STREQ(K2SizeAndSenseFrame::sensorSizeLabel(4), "??\"");
}

} // namespace
