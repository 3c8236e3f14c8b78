// K2SenseFrame against a KLV200 or KLV300 klvsim.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

#include "biglabeledslider.h"
#include "k2senseframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"
#include "processstate.h"
#include "qtwait.h"

using namespace pagetest;

namespace
{

class K2SenseTest : public PageFixture<K2SenseFrame>
{
protected:
    // Each test calls this itself rather than relying on SetUp. The page's static write flag and
    // poll counter are reset first so that nothing left over from an earlier test carries in.
    // Advanced mode is turned off so that polls read only the level.
    void start(int family = 200)
    {
        K2SenseFrame::writePending = false;
        K2SenseFrame::pollCount = 0;
        setAdvancedMode(0);
        PageFixture::start(family);
        threshold = dir + "touch_threshold_u";
        // Every test starts from hex 0032, which is 50.
        // FailedWriteReportsAndRereadsControllerValue depends on this when it expects the slider
        // to come back to 50.
        sim->set(threshold, "0032");
    }
    // Advanced mode is reset after the fixture's teardown so it cannot leak into the next test.
    // SliderMadeWhenShownShowsTheReadsBefore also calls this directly between its cases.
    void TearDown() override
    {
        PageFixture::TearDown();
        setAdvancedMode(0);
    }
    // Calls the poll slot by name, synchronously, so a test can run exactly one poll without
    // waiting for the poll timer.
    void tick() { QMetaObject::invokeMethod(page.get(), "pollForTouch", Qt::DirectConnection); }

    std::string threshold;
};

// Hex 0096 is 150, so both the slider and its title show 150. A value loaded from the controller
// does not count as a user move.
TEST_F(K2SenseTest, ReadsThresholdAtConstruction)
{
    start();
    sim->set(threshold, "0096");
    K2SenseFrame *p = makePage();
    EXPECT_EQ(p->slider()->value(), 150);
    EXPECT_EQ(p->slider()->titleLabel()->text(), "Touch Threshold: 150");
    EXPECT_FALSE(p->writeTimer()->isActive()); // setting from the controller starts no write
}

// Hex 0258 is 600, which is above what the slider can hold. The slider stops at 500 while the
// title keeps the controller's 600.
TEST_F(K2SenseTest, ThresholdAboveRangeShowsPlainInTitle)
{
    start();
    sim->set(threshold, "0258");
    K2SenseFrame *p = makePage();
    EXPECT_EQ(p->slider()->value(), 500);
    EXPECT_EQ(p->slider()->titleLabel()->text(), "Touch Threshold: 600");
}

// The slider is made when the page is first shown, from what the reads
// before then found: a value out of range as the slider would have shown it,
// the last read winning. Showing reads and writes nothing.
TEST_F(K2SenseTest, SliderMadeWhenShownShowsTheReadsBefore)
{
    // The first read is seeded before construction. Each later read is followed by a re-read, so
    // the last entry is the value the page should hold when shown.
    struct Case {
        std::vector<const char *> reads; // the controller's value at each read
        int value;
        const char *title;
    } cases[] = {
        {{"0258"}, 500, "Touch Threshold: 600"},
        {{"0000"}, 1, "Touch Threshold: 0"},
        {{"0258", "0258"}, 500, "Touch Threshold: 600"},
        {{"0258", "012C"}, 300, "Touch Threshold: 300"},
        {{"012C", "0258"}, 500, "Touch Threshold: 600"},
    };
    // Each case runs a full start-to-teardown cycle inside this single test, and the trace labels
    // any failure with that case's last read.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reads.back());
        start();
        sim->set(threshold, c.reads[0]);
        K2SenseFrame *p = makePage();
        for (size_t i = 1; i < c.reads.size(); ++i) {
            sim->set(threshold, c.reads[i]);
            p->reReadValues();
        }
        // The controller now holds 100 and the log is cleared. If showing the page read the
        // controller, the slider would show 100 and the read count would no longer be 0.
        sim->set(threshold, "0064");
        sim->clearLog();
        p->show();
        EXPECT_TRUE(p->isVisible());
        EXPECT_EQ(p->slider()->value(), c.value);
        EXPECT_EQ(p->slider()->titleLabel()->text(), c.title);
        EXPECT_TRUE(p->slider()->isVisible());
        EXPECT_FALSE(p->writeTimer()->isActive());
        EXPECT_EQ(reads(*sim, threshold), 0);
        // Wired as if made at construction: a move starts the write.
        p->slider()->slider()->setValue(250);
        EXPECT_TRUE(p->writeTimer()->isActive());
        // The fixture is torn down by hand and the simulator dropped, so the next iteration's
        // start() runs as it would for a new test.
        TearDown();
        sim.reset();
    }
}

// Five moves 80 ms apart each restart the quiet period. Only the last value, 140, which is hex
// 008C, should reach the controller, and only after 500 ms with no further move.
TEST_F(K2SenseTest, SliderMovesWriteOnceAfterQuiet)
{
    start();
    K2SenseFrame *p = makePage();
    QSignalSpy changed(p, &K2SenseFrame::thresholdsChanged);
    sim->clearLog();
    QElapsedTimer since;
    for (int v : {100, 110, 120, 130, 140}) {
        p->slider()->setValue(v);
        since.start();
        // 80 ms is well under the 500 ms quiet period, so the pending write keeps being pushed
        // back and nothing is written during the loop.
        pump(80);
    }
    EXPECT_TRUE(K2SenseFrame::writePending);
    // The wait runs to 400 ms after the last move, not counting the time the loop already spent,
    // and no write may appear yet.
    pump(400 - int(since.elapsed()));
    EXPECT_TRUE(writes(*sim, threshold).empty()) << "written before 500 ms of quiet";
    ASSERT_TRUE(spinUntil([&] { return !writes(*sim, threshold).empty(); }, 3000));
    EXPECT_GE(since.elapsed(), 475); // a coarse timer may fire 5% early
    pump(700);
    EXPECT_EQ(writes(*sim, threshold), std::vector<std::string>{"008C\n"});
    // A single write reports one in-progress state and one success, and emits one
    // thresholdsChanged signal.
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(K2SenseFrame::writePending);
}

// The raised value goes on the slider, a change of its own: written once more
// 500 ms later, each write with its results and its signal.
TEST_F(K2SenseTest, BelowMinimumRaisedTo25AndWrittenAgain)
{
    start();
    K2SenseFrame *p = makePage();
    QSignalSpy changed(p, &K2SenseFrame::thresholdsChanged);
    sim->clearLog();
    p->slider()->setValue(10);
    // The first write is already 0019 (25), not 10: the value is raised before it is sent. Putting
    // 25 on the slider counts as a new move, so the write timer starts again and a second 0019
    // follows.
    ASSERT_TRUE(spinUntil([&] { return writes(*sim, threshold).size() == 1; }, 3000));
    EXPECT_EQ(p->slider()->value(), 25);
    EXPECT_TRUE(p->writeTimer()->isActive());
    ASSERT_TRUE(spinUntil([&] { return writes(*sim, threshold).size() == 2; }, 3000));
    pump(700);
    EXPECT_EQ(writes(*sim, threshold), (std::vector<std::string>{"0019\n", "0019\n"}));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated,
                                            R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(K2SenseFrame::writePending);
    EXPECT_EQ(sim->get(threshold), "0019");
}

TEST_F(K2SenseTest, FailedWriteReportsAndRereadsControllerValue)
{
    start();
    K2SenseFrame *p = makePage();
    ASSERT_EQ(p->slider()->value(), 50);
    QSignalSpy changed(p, &K2SenseFrame::thresholdsChanged);
    // Twice in a row: each failure shows 7 and puts the controller's value back.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sim->inject(threshold, EIO, 1, SimOp::Write);
        p->slider()->setValue(300);
        // Each attempt adds two API states, in progress and then failed, so the wait is for 2
        // states after the first attempt and 4 after the second.
        ASSERT_TRUE(spinUntil([&] { return api->count() >= 2 * (attempt + 1); }, 3000));
        EXPECT_EQ(p->slider()->value(), 50);
        EXPECT_FALSE(K2SenseFrame::writePending);
    }
    pump(600);
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed,
                                            R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(p->writeTimer()->isActive()) << "the re-read must not start a write";
    // Neither write reached the controller, so it still holds its starting 0032.
    EXPECT_EQ(sim->get(threshold), "0032");
}

// The write fails and the reads fail too, so the re-read after the failure finds nothing. The
// slider keeps the user's 300 rather than jumping to some other value.
TEST_F(K2SenseTest, FailedWriteAndFailedRereadKeepUsersValue)
{
    start();
    K2SenseFrame *p = makePage();
    sim->inject(threshold, EIO, 1, SimOp::Write);
    sim->inject(threshold, EIO, 3, SimOp::Read);
    p->slider()->setValue(300);
    ASSERT_TRUE(spinUntil([&] { return !writes(*sim, threshold).empty(); }, 3000));
    pump(50);
    EXPECT_EQ(p->slider()->value(), 300);
}

// A single EPROTO on the write is retried within the same update. Both attempts are logged as 00C8
// (200), one of them succeeds, and only success is reported, with no failed state.
TEST_F(K2SenseTest, ProtocolErrorIsRetriedAndSucceeds)
{
    start();
    K2SenseFrame *p = makePage();
    sim->clearLog();
    sim->inject(threshold, EPROTO, 1, SimOp::Write);
    p->slider()->setValue(200);
    ASSERT_TRUE(spinUntil([&] { return api->count() == 2; }, 4000));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(writes(*sim, threshold), (std::vector<std::string>{"00C8\n", "00C8\n"}));
    EXPECT_EQ(goodWrites(*sim, threshold).size(), 1u);
    EXPECT_EQ(p->slider()->value(), 200);
}

// A re-read while a write is pending neither reads the controller nor stops the timer, so the
// user's 300 is kept. Once the write has gone out, a re-read shows the controller's 0064, which is
// 100.
TEST_F(K2SenseTest, PendingChangeSurvivesRereadThenControllerValueShows)
{
    start();
    K2SenseFrame *p = makePage();
    sim->clearLog();
    p->slider()->setValue(300);
    p->reReadValues();
    EXPECT_EQ(p->slider()->value(), 300);
    EXPECT_EQ(reads(*sim, threshold), 0);
    EXPECT_TRUE(p->writeTimer()->isActive()) << "the re-read cut the pending write";
    ASSERT_TRUE(spinUntil([&] { return !writes(*sim, threshold).empty(); }, 3000));
    sim->set(threshold, "0064"); // the controller changed its mind
    p->reReadValues();
    EXPECT_EQ(p->slider()->value(), 100);
}

// Four re-reads before the move must not add duplicate slot connections. One move still produces
// exactly one in-progress state and one success.
TEST_F(K2SenseTest, RereadsLeaveOneConnectionEach)
{
    start();
    K2SenseFrame *p = makePage();
    for (int i = 0; i < 4; ++i)
        p->reReadValues();
    p->slider()->setValue(250);
    ASSERT_TRUE(spinUntil([&] { return api->count() >= 2; }, 3000));
    pump(700);
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
}

// In the simulator, a touch of strength 100 reads back as 00C8 (200), which the bar shows as is.
// Strength 180 gives 360. A set of 0300 (768) is held at the bar's limit of 500, and lifting the
// touches brings the bar back to 0.
TEST_F(K2SenseTest, PollShowsTouchPressureAndLimitsTo500)
{
    start();
    K2SenseFrame *p = makePage();
    p->show();
    sim->touch(200, 2048, 2048, 100);
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 200);
    EXPECT_EQ(p->slider()->signalCaption()->text(), "Signal Level: 200");
    sim->touch(200, 100, 100, 180);
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 360);
    sim->set(dir + "max_pressure", "0300");
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 500);
    sim->untouch(200);
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 0);
}

// The 200 ms poll timer runs even while the page is hidden, but a hidden page reads nothing. Once
// the page is shown, the next poll shows strength 60 as 120.
TEST_F(K2SenseTest, PollOnTheTimerWhileShownOnly)
{
    start();
    K2SenseFrame *p = makePage();
    EXPECT_TRUE(p->pollTimer()->isActive());
    EXPECT_EQ(p->pollTimer()->interval(), 200);
    sim->touch(200, 2048, 2048, 60);
    sim->clearLog();
    pump(500);
    EXPECT_EQ(reads(*sim, dir + "max_pressure"), 0) << "a hidden page polled";
    p->show();
    ASSERT_TRUE(spinUntil([&] { return p->slider()->signalBar()->value() == 120; }, 2000));
}

// With advanced mode on, the level is read first. When that read fails, the tick stops there: the
// bar keeps 200, the status label keeps its text, and status_active is never read.
TEST_F(K2SenseTest, FailedLevelReadEndsTickBeforeAnyChange)
{
    start();
    K2SenseFrame *p = makePage();
    p->show();
    setAdvancedMode(1);
    sim->touch(200, 2048, 2048, 100);
    tick();
    ASSERT_EQ(p->slider()->signalBar()->value(), 200);
    const QString status = p->statusLabel()->text();
    sim->untouch(200);
    sim->inject(dir + "max_pressure", EIO, 1, SimOp::Read);
    sim->clearLog();
    tick();
    EXPECT_EQ(p->slider()->signalBar()->value(), 200);
    EXPECT_EQ(p->statusLabel()->text(), status);
    EXPECT_EQ(reads(*sim, dir + "status_active"), 0);
}

// Before any advanced poll the labels show "----" placeholders. Once advanced mode is on, the
// status word is shown as it was read, and a failed read of either word puts the label back to
// "----".
TEST_F(K2SenseTest, AdvancedLabelsFollowTheFlag)
{
    start();
    K2SenseFrame *p = makePage();
    p->show();
    EXPECT_FALSE(p->statusLabel()->isVisible());
    EXPECT_EQ(p->statusLabel()->text(), "Controller Status: ----");
    EXPECT_EQ(p->touchCountLabel()->text(), "Active Touch Count: ----");
    sim->touch(200, 1000, 1000);
    sim->clearLog();
    tick();
    // Advanced off: only the level is read.
    EXPECT_EQ(reads(*sim, dir + "status_active"), 0);
    EXPECT_EQ(reads(*sim, dir + "statusDATA"), 0);
    EXPECT_EQ(reads(*sim, dir + "max_pressure"), 1);

    setAdvancedMode(1);
    sim->set(dir + "status_active", "00AB"); // hex digits upper-case
    tick();
    EXPECT_TRUE(p->statusLabel()->isVisible());
    EXPECT_TRUE(p->touchCountLabel()->isVisible());
    EXPECT_EQ(p->statusLabel()->text(), "Controller status: 00AB");
    EXPECT_EQ(p->touchCountLabel()->text(), "Active Touch Count: 0001");

    sim->inject(dir + "status_active", EIO, 1, SimOp::Read);
    sim->inject(dir + "statusDATA", EIO, 1, SimOp::Read);
    tick();
    EXPECT_EQ(p->statusLabel()->text(), "Controller status: ----");
    EXPECT_EQ(p->touchCountLabel()->text(), "Active Touch Count: ----");
}

// A re-read happens on the first tick and then every 25 ticks after it, so ticks 1, 26 and 51 are
// the only ones in 52 that read the threshold.
TEST_F(K2SenseTest, RereadsOnFirstTickAndEvery25th)
{
    start();
    K2SenseFrame *p = makePage();
    p->show();
    sim->clearLog();
    std::vector<int> rereadTicks;
    for (int t = 1; t <= 52; ++t) {
        const int before = reads(*sim, threshold);
        tick();
        if (reads(*sim, threshold) > before) rereadTicks.push_back(t);
    }
    EXPECT_EQ(rereadTicks, (std::vector<int>{1, 26, 51}));
}

// Families 200 and 300 each get their own size and threshold table, and neither table's sizes
// appear in the other. Any other family gets the introductory text with no table at all.
TEST_F(K2SenseTest, HelpTablePerFamily)
{
    const QString t200 = K2SenseFrame::helpText(200);
    EXPECT_TRUE(t200.startsWith("<p>The table below provides a guide to possible Touch Threshold "
                                "settings for various glass sensor thickness (in mm) and sizes "
                                "(diagonal size in inches).</p><p>NOTE:  These values"));
    for (const char *cell : {"22\"", "32\"", "46\"", "55\"", ">225<", ">160<", ">90<"})
        EXPECT_TRUE(t200.contains(cell)) << cell;
    EXPECT_FALSE(t200.contains("84\""));
    const QString t300 = K2SenseFrame::helpText(300);
    for (const char *cell : {"55\"", "65\"", "72\"", "84\"", ">140<", ">120<", ">100<"})
        EXPECT_TRUE(t300.contains(cell)) << cell;
    EXPECT_FALSE(t300.contains("22\""));
    EXPECT_TRUE(t300.contains("cellpadding=\"3\""));
    const QString none = K2SenseFrame::helpText(100);
    EXPECT_FALSE(none.contains("<table"));
    EXPECT_TRUE(none.endsWith("optimised to obtain best performance.</p>"));
}

// The box shown by the button: the current family's table, modal, Ok only.
TEST_F(K2SenseTest, HelpButtonShowsCurrentFamilysTable)
{
    start(300);
    K2SenseFrame *p = makePage();
    QString text, title;
    bool modal = false;
    // Clicking the button does not return until the modal box has closed. A timer set beforehand
    // therefore captures the box's text, title and modality and then accepts it.
    QTimer::singleShot(100, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            text = box->text();
            title = box->windowTitle();
            modal = box->isModal();
            box->accept();
        }
    });
    p->helpButton()->click();
    EXPECT_EQ(title, "Suggested Settings");
    EXPECT_TRUE(modal);
    EXPECT_EQ(text, K2SenseFrame::helpText(300));
}

} // namespace
