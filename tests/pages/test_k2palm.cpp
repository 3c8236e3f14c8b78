// K2PalmRejectFrame against a KLV200 or KLV300 klvsim.
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "k2palmrejectframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"
#include "processstate.h"
#include "qtwait.h"

using namespace pagetest;

namespace
{

// Runs the palm rejection page from PageFixture on a family-200 or family-300 simulator, with the
// threshold preset.
class K2PalmTest : public PageFixture<K2PalmRejectFrame>
{
protected:
    void start(int family = 200)
    {
        // Both are static, so they carry over between pages and tests unless reset before each
        // start.
        K2PalmRejectFrame::writePending = false;
        K2PalmRejectFrame::pollCount = 0;
        setAdvancedMode(0);
        PageFixture::start(family);
        palm = dir + "palm_reject_threshold";
        // 00C8 is 200, the slider value the tests expect right after makePage.
        sim->set(palm, "00C8");
    }
    // Calls the sampleTouch slot by name, directly, so each poll tick happens when the test
    // chooses rather than on a timer.
    void tick() { QMetaObject::invokeMethod(page.get(), "sampleTouch", Qt::DirectConnection); }

    std::string palm;
};

TEST(PalmLabel, Texts)
{
    // Zero reads "off", 1 to 500 are shown as numbers, and anything above 500 is wrapped in
    // asterisks.
    EXPECT_STREQ(palmThresholdLabel(0), "off");
    EXPECT_STREQ(palmThresholdLabel(1), "1");
    EXPECT_STREQ(palmThresholdLabel(500), "500");
    EXPECT_STREQ(palmThresholdLabel(501), "*501*");
    EXPECT_STREQ(palmThresholdLabel(65535), "*65535*");
}

TEST_F(K2PalmTest, ReadsThresholdAndShowsAboveRangeBetweenAsterisks)
{
    start();
    // 0258 is 600, above the range. The slider stops at 500 while the title shows *600*.
    sim->set(palm, "0258");
    K2PalmRejectFrame *p = makePage();
    EXPECT_EQ(p->slider()->value(), 500);
    EXPECT_EQ(p->slider()->titleLabel()->text(), "Palm Rejection Threshold: *600*");
    // Reading a value must not schedule a write.
    EXPECT_FALSE(p->writeTimer()->isActive());
}

// What each slider value leads to: the slider's final value and every write;
// a corrected value is put on the slider and so written once more.
TEST_F(K2PalmTest, ClampsAndWritesACorrectedValueAgain)
{
    struct Case {
        int set;
        int shown;
        const char *title;
        std::vector<std::string> written;
    };
    // Zero writes 0000 once. Values from 1 to 49 are raised to 50, which is written, then written
    // again when it is set back on the slider. The values 50 and 275 (0x0113) are written once.
    const Case cases[] = {
        {0, 0, "Palm Rejection Threshold: off", {"0000\n"}},
        {30, 50, "Palm Rejection Threshold: 50", {"0032\n", "0032\n"}},
        {49, 50, "Palm Rejection Threshold: 50", {"0032\n", "0032\n"}},
        {1, 50, "Palm Rejection Threshold: 50", {"0032\n", "0032\n"}},
        {50, 50, "Palm Rejection Threshold: 50", {"0032\n"}},
        {275, 275, "Palm Rejection Threshold: 275", {"0113\n"}},
    };
    start();
    K2PalmRejectFrame *p = makePage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        // Start each case away from its value so that the change is seen.
        sim->set(palm, "01F4");
        // A re-read from 01F4 (500) puts the slider away from every case's value.
        p->reReadValues();
        ASSERT_EQ(p->slider()->value(), 500);
        sim->clearLog();
        api->clear();
        p->slider()->setValue(c.set);
        // Waits for the expected number of writes, then pumps 650 ms more, so one write too many
        // would still be caught.
        ASSERT_TRUE(spinUntil([&] { return writes(*sim, palm).size() == c.written.size(); }, 3000));
        pump(650); // room for a write too many
        EXPECT_EQ(writes(*sim, palm), c.written);
        EXPECT_EQ(p->slider()->value(), c.shown);
        EXPECT_EQ(p->slider()->titleLabel()->text(), c.title);
        // Each write reports two results: in progress, then updated.
        EXPECT_EQ(api->count(), 2 * int(c.written.size()));
        EXPECT_FALSE(K2PalmRejectFrame::writePending);
    }
}

// "+" from off: the 1 it gives is raised to 50 after the quiet time, and the
// 50 set on the slider is written again after another.
TEST_F(K2PalmTest, PlusFromOffWritesTheRaisedValueTwice500msApart)
{
    start();
    sim->set(palm, "0000");
    K2PalmRejectFrame *p = makePage();
    ASSERT_EQ(p->slider()->value(), 0);
    sim->clearLog();
    api->clear();
    QElapsedTimer since;
    since.start();
    // One step up from off gives 1, which is below the 50 minimum.
    QTest::mouseClick(p->slider()->upButton(), Qt::LeftButton);
    ASSERT_EQ(p->slider()->value(), 1);
    ASSERT_TRUE(spinUntil([&] { return writes(*sim, palm).size() == 2; }, 5000));
    const qint64 elapsed = since.elapsed();
    pump(650); // room for a write too many
    std::vector<SimLogEntry> stores;
    for (const SimLogEntry &e : sim->log())
        if (e.op == "write" && e.path == palm) stores.push_back(e);
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0].bytes, "0032\n");
    EXPECT_EQ(stores[1].bytes, "0032\n");
    // The two writes are at least 450 ms apart, and the second lands at least 950 ms after the
    // press: two quiet periods with some slack.
    EXPECT_GE(stores[1].ms - stores[0].ms, 450);
    EXPECT_GE(elapsed, 950);
    EXPECT_EQ(p->slider()->value(), 50);
    EXPECT_EQ(p->slider()->titleLabel()->text(), "Palm Rejection Threshold: 50");
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated,
                                            R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_FALSE(K2PalmRejectFrame::writePending);
    // The stored value carries no newline, unlike the bytes logged for the write.
    EXPECT_EQ(sim->get(palm), "0032");
}

TEST_F(K2PalmTest, FailedWriteRereadsAndNeverSignalsThresholds)
{
    start();
    K2PalmRejectFrame *p = makePage();
    ASSERT_EQ(p->slider()->value(), 200);
    api->clear();
    QSignalSpy changed(p, &K2PalmRejectFrame::thresholdsChanged);
    // Only the first write fails. The second setValue below succeeds.
    sim->inject(palm, EIO, 1, SimOp::Write);
    p->slider()->setValue(350);
    ASSERT_TRUE(spinUntil([&] { return api->count() == 2; }, 3000));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    // The slider is back at 200 after the failure, the value the controller still holds.
    EXPECT_EQ(p->slider()->value(), 200);
    EXPECT_FALSE(K2PalmRejectFrame::writePending);
    p->slider()->setValue(350);
    ASSERT_TRUE(spinUntil([&] { return api->count() == 4; }, 3000));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed,
                                            R::UpdateInProgress, R::ControllerUpdated}));
    // thresholdsChanged is never emitted, not even after the write that succeeded.
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(K2PalmTest, ProtocolErrorIsRetriedAndSucceeds)
{
    start(300);
    K2PalmRejectFrame *p = makePage();
    api->clear();
    sim->clearLog();
    // Two EPROTO failures are followed by a third write that succeeds. The page reports one
    // in-progress and one updated result for all three, and 0x0190 is 400.
    sim->inject(palm, EPROTO, 2, SimOp::Write);
    p->slider()->setValue(400);
    ASSERT_TRUE(spinUntil([&] { return api->count() == 2; }, 4000));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(writes(*sim, palm).size(), 3u);
    EXPECT_EQ(sim->get(palm), "0190");
}

TEST_F(K2PalmTest, PollReadsLabelsEveryTickAndShowsPalmSize)
{
    start();
    K2PalmRejectFrame *p = makePage();
    p->show();
    // Until the first tick, the status shows dashes.
    EXPECT_EQ(p->statusLabel()->text(), "Controller Status: ----");
    // Three fingers side by side read as one wide contact.
    sim->touch(200, 1000, 2000);
    sim->touch(200, 1100, 2000);
    sim->touch(200, 1200, 2000);
    sim->clearLog();
    tick();
    tick();
    EXPECT_FALSE(p->statusLabel()->isVisible());
    // The status label is hidden, yet each tick reads both status attributes.
    EXPECT_EQ(reads(*sim, dir + "status_active"), 2) << "read with the advanced mode off too";
    EXPECT_EQ(reads(*sim, dir + "statusDATA"), 2);
    EXPECT_EQ(p->statusLabel()->text(), "Controller Status: 0301");
    EXPECT_EQ(p->touchCountLabel()->text(), "Active Touch Count: 0003");
    const int wide = p->slider()->signalBar()->value();
    EXPECT_GT(wide, 25);

    sim->untouch(200);
    sim->touch(200, 1000, 2000);
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 25);
    EXPECT_LT(25, wide);

    // Once max_palm_size is set, the bar and its caption show 500.
    sim->set(dir + "max_palm_size", "0400");
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 500);
    EXPECT_EQ(p->slider()->signalCaption()->text(), "Signal Level: 500");

    // The level read fails and the contacts go away. The bar keeps 500 while the status still
    // updates to 0101.
    sim->inject(dir + "max_palm_size", EIO, 1, SimOp::Read);
    sim->untouch(200);
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 500) << "a failed level read changed the bar";
    EXPECT_EQ(p->statusLabel()->text(), "Controller Status: 0101");
}

// Ticks are counted from the pollCount reset in start, so the threshold is re-read on tick 1 and
// then on tick 26.
TEST_F(K2PalmTest, RereadsOnFirstTickAndEvery25th)
{
    start();
    K2PalmRejectFrame *p = makePage();
    p->show();
    sim->clearLog();
    std::vector<int> rereadTicks;
    for (int t = 1; t <= 30; ++t) {
        const int before = reads(*sim, palm);
        tick();
        if (reads(*sim, palm) > before) rereadTicks.push_back(t);
    }
    EXPECT_EQ(rereadTicks, (std::vector<int>{1, 26}));
}

TEST_F(K2PalmTest, HelpTablePerFamilyWithCurrentThreshold)
{
    // The help text embeds the current threshold, here 120, as the Sensitivity page value.
    const QString t200 = K2PalmRejectFrame::helpText(200, 120);
    EXPECT_TRUE(t200.contains("(from Sensitivity page, currently:120).</p>"));
    // Family 200's table has its own size rows and threshold cells and must not contain 300's
    // >450< cell.
    for (const char *cell : {"22\"", "55\"", ">375<", ">85<", "50-75", "250-300",
                             "cellpadding=\"2\"", "width=\"90\">Touch<br>Threshold"})
        EXPECT_TRUE(t200.contains(cell)) << cell;
    EXPECT_FALSE(t200.contains(">450<"));
    const QString t300 = K2PalmRejectFrame::helpText(300, 120);
    // Family 300 has its own rows and must not contain 200's >375< cell. Family 100 gets no table
    // at all, and a negative threshold is shown as "?".
    for (const char *cell : {"65\"", "84\"", ">450<", ">90<"})
        EXPECT_TRUE(t300.contains(cell)) << cell;
    EXPECT_FALSE(t300.contains(">375<"));
    EXPECT_FALSE(K2PalmRejectFrame::helpText(100, 20).contains("<table"));
    EXPECT_TRUE(K2PalmRejectFrame::helpText(200, -1).contains("currently:?)"));
}

} // namespace
