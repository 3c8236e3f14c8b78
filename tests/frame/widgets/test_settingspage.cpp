// The settings page pattern on a small page of the test's own, against klvsim.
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
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "kelctrl.h"
#include "kelsettingspage.h"
#include "processstate.h"
#include "resultstates.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"

namespace
{

// Attribute paths in the 200 family's settings directory. The sim keeps the threshold as hex text:
// SetUp parses it with base 16, and the tests compare stores against strings such as "008C" (140).
const std::string kThreshold = settingsDir(200) + "touch_threshold_u";
const std::string kPressure = settingsDir(200) + "max_pressure";

// These are passed by reference into every ThresholdPage. SetUp resets both, so a flag or count
// left by one test cannot reach the next.
bool g_pending = false;
int g_pollCount = 0;

// Like the MT sensitivity page: one threshold slider written after quiet,
// raised to 25, with the signal-level poll.
class ThresholdPage : public KelMtSettingsPage
{
public:
    // Public so the tests can drive and inspect the page directly. The slider spans 1..500 and is
    // owned by the page through Qt parenting.
    BigLabeledSlider *slider;
    QTimer *writeTimer;
    // Counters the tests read. changes counts handler calls. reads counts every readValues call,
    // even one that returns early while a write is pending. ticks counts only poll calls that
    // reached finishPollTick.
    int changes = 0, reads = 0, ticks = 0;
    // With -1 the check never matches, because ticks starts at 0 and only grows, so the poll runs
    // until stopped. A positive value stops the poll timer on that tick.
    int stopAfterTicks = -1;

    // readValues runs before connectSignals. The slider's first setValue from the controller
    // therefore reaches no handler and schedules no write, which
    // ReadsTheControllerValueAtConstruction checks.
    ThresholdPage() : KelMtSettingsPage(g_pending, g_pollCount, "Controller Status: ----", nullptr)
    {
        slider = new BigLabeledSlider("Touch Threshold", 1, 500, 25, "+", "-", nullptr, nullptr,
                                      nullptr, this);
        slider->setSignalLevelVisible(true);
        writeTimer = createWriteTimer();
        readValues();
        connectSignals();
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(slider);
        layout->addWidget(touchCountLabel());
        layout->addWidget(statusLabel());
        startPoll();
    }

    // The slider is only set when the value differs, since setting the same value still emits
    // once. While a write is pending the user's unsent value is kept, as
    // PendingChangeSurvivesAReRead expects.
    void readValues() override
    {
        ++reads;
        if (writePending()) return;
        u16 v = 0;
        if (readRetry([&v] { return get_touch_threshold_upper(&v); }) && slider->value() != v)
            slider->setValue(v);
    }

    void connectSignals() override
    {
        connect(slider, &BigLabeledSlider::valueChanged, this, &ThresholdPage::actValueChange);
        connect(writeTimer, &QTimer::timeout, this, &ThresholdPage::changeThreshold);
        connect(pollTimer(), &QTimer::timeout, this, &ThresholdPage::poll);
    }

    // Each slider emission counts as one change and is handed to noteChange with the write timer.
    // The tests expect one write about half a second after the last of several quick changes.
    void actValueChange(int)
    {
        ++changes;
        noteChange(writeTimer);
    }

    // Runs when the write timer fires. A value under 25 is raised to 25 and put back on the slider
    // through correctOnSlider. That restarts the write timer, so drag(10) writes "0019" (25)
    // twice, at least 450 ms apart.
    void changeThreshold()
    {
        int value = slider->value();
        value = correctOnSlider(slider, value, value < 25 ? 25 : value);
        writePendingValue([value] { return set_touch_threshold_upper(u16(value)); });
    }

    // The tick ends early on a false beginPollTick (the tests see this for a hidden page) or on a
    // failed pressure read. In both cases neither the signal level nor ticks moves.
    void poll()
    {
        if (!beginPollTick()) return;
        u16 level = 0;
        if (get_max_pressure(&level) != 0) return;
        u16 word = 0;
        bool ok = read_mt_u16_attr("status_active", &word) == 0;
        statusLabel()->setText(wordText("Controller status", ok, word));
        ok = get_status_param(STATUS_ACTIVE_TOUCH_COUNT, &word) == 0;
        touchCountLabel()->setText(wordText("Active Touch Count", ok, word));
        finishPollTick(slider, level);
        // The increment comes before the compare, so with stopAfterTicks = 26 the timer stops
        // right after the 26th counted tick.
        if (++ticks == stopAfterTicks) pollTimer()->stop();
    }

    // The user drags the slider: one emission per move.
    void drag(int v) { slider->slider()->setValue(v); }
};

class SettingsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sim is mounted and exported before the family is selected. The globals are reset and
        // controllerValue is read before the page is built, because its constructor reads the
        // controller. clearLog comes last, so construction's accesses are not counted as writes.
        sim = std::make_unique<SimMount>(kSim200);
        sim->exportRoot();
        ASSERT_EQ(select_device_family(FAMILY_200), 0);
        g_pending = false;
        g_pollCount = 0;
        controllerValue = std::stoi(sim->get(kThreshold), nullptr, 16);
        page = std::make_unique<ThresholdPage>();
        page->pollTimer()->stop(); // tests that need the poll start it
        sim->clearLog();
    }
    void TearDown() override
    {
        // The page is destroyed first, while the family is still selected and the sim it reads
        // from is still mounted.
        page.reset();
        select_device_family(FAMILY_NONE);
        sim.reset();
    }

    // The stores to the threshold attribute since the last clearLog().
    std::vector<SimLogEntry> thresholdWrites()
    {
        // Keeps only the log entries that are both a write and on the threshold path; reads and
        // other attributes are dropped.
        std::vector<SimLogEntry> out;
        for (const auto &e : sim->log())
            if (e.op == "write" && e.path == kThreshold) out.push_back(e);
        return out;
    }

    std::unique_ptr<SimMount> sim;
    std::unique_ptr<ThresholdPage> page;
    // Stays -1 until SetUp parses the sim's threshold.
    int controllerValue = -1;
};

TEST_F(SettingsPageTest, ReadsTheControllerValueAtConstruction)
{
    EXPECT_GT(controllerValue, 1);
    EXPECT_EQ(page->slider->value(), controllerValue);
    EXPECT_TRUE(thresholdWrites().empty());
}

TEST_F(SettingsPageTest, QuickChangesGiveOneWriteHalfASecondAfterTheLast)
{
    QSignalSpy spy(page.get(), qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    QElapsedTimer sinceLast;
    qint64 firstResultAt = -1;
    // Records the time of the first result only. sinceLast starts right after the last drag, so
    // the value is the delay from the last change to the write.
    QObject::connect(page.get(), qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                     [&] {
                         if (firstResultAt < 0) firstResultAt = sinceLast.elapsed();
                     });
    page->drag(100);
    QTest::qWait(150);
    page->drag(120);
    QTest::qWait(150);
    page->drag(140);
    sinceLast.start();
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 2000);
    EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    // Drags come at about 0, 150 and 300 ms. The first result must still wait at least 495 ms
    // after the third, so each change restarted the quiet time. Only the last value, 140 ("008C"),
    // is written.
    EXPECT_GE(firstResultAt, 495);
    EXPECT_LT(firstResultAt, 900);
    QTest::qWait(600); // nothing else follows
    auto writes = thresholdWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes, "008C\n");
    EXPECT_EQ(sim->get(kThreshold), "008C");
    EXPECT_FALSE(g_pending);
}

TEST_F(SettingsPageTest, FailedWritesReportAndReReadLeavingEveryConnectionSingle)
{
    QSignalSpy spy(page.get(), qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    // Two injected write failures make both rounds fail. After each failure the test expects one
    // re-read, the slider back at controllerValue, and no pending flag.
    sim->inject(kThreshold, EIO, 2, SimOp::Write);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        spy.clear();
        int reads = page->reads;
        page->drag(300 + round);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 2000);
        EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
        EXPECT_EQ(page->reads, reads + 1);
        EXPECT_EQ(page->slider->value(), controllerValue); // the controller's value again
        EXPECT_FALSE(g_pending);
    }
    // More re-reads, then one change: one handler call, one write, one result pair.
    page->reReadValues();
    // Two more re-reads must emit no result, since spy still holds round 1's pair. The following
    // single drag must give changes == 1, so a re-read does not connect the handler a second time.
    page->reReadValues();
    QTest::qWait(600);
    EXPECT_TRUE(spy.size() == 2) << "a re-read must not write";
    spy.clear();
    sim->clearLog();
    page->changes = 0;
    page->drag(200);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 2000);
    // The extra wait leaves room for a duplicated write or a second result pair to show up before
    // counting.
    QTest::qWait(700);
    EXPECT_EQ(page->changes, 1);
    EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(thresholdWrites().size(), 1u);
}

// The raised value is put on the slider, which is a change of its own: the
// same value is written once more after the quiet time.
TEST_F(SettingsPageTest, ValueRaisedToTheMinimumIsWrittenAgainAfterTheQuietTime)
{
    QSignalSpy spy(page.get(), qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    page->drag(10);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 2000);
    EXPECT_EQ(page->slider->value(), 25);
    // Right after the first result pair, the correction to 25 must already have restarted the
    // write timer. That timer is what produces the second write of "0019".
    EXPECT_TRUE(page->writeTimer->isActive()) << "the correction must restart the write timer";
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 4, 3000);
    QTest::qWait(700); // room for a write too many
    EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated,
                                           R::UpdateInProgress, R::ControllerUpdated}));
    auto writes = thresholdWrites();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].bytes, "0019\n");
    EXPECT_EQ(writes[1].bytes, "0019\n");
    EXPECT_GE(writes[1].ms - writes[0].ms, 450);
    EXPECT_FALSE(g_pending);
}

// The corrected write fails: the re-read's controller value must not be
// written by a timer the correction left running.
TEST_F(SettingsPageTest, FailedCorrectedWriteStaysFailed)
{
    QSignalSpy spy(page.get(), qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    // Only the first write, of the corrected 25, fails. The re-read then puts controllerValue on
    // the slider, and the timer must be stopped so that value is never written back.
    sim->inject(kThreshold, EIO, 1, SimOp::Write);
    page->drag(10);
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 2000);
    QTest::qWait(700);
    EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    auto writes = thresholdWrites();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].bytes, "0019\n");
    EXPECT_EQ(page->slider->value(), controllerValue);
    EXPECT_FALSE(page->writeTimer->isActive());
}

TEST_F(SettingsPageTest, PendingChangeSurvivesAReRead)
{
    // g_pending is set at once by the change. The re-read leaves 300 on the slider, and the later
    // write stores "012C" (300).
    page->drag(300);
    EXPECT_TRUE(g_pending);
    page->reReadValues();
    EXPECT_EQ(page->slider->value(), 300);
    QTRY_COMPARE_WITH_TIMEOUT(g_pending, false, 2000);
    EXPECT_EQ(sim->get(kThreshold), "012C");
    // Once written, a re-read shows the controller's value again.
    sim->set(kThreshold, "0040");
    // Once the write is done the re-read shows the sim's 0x40. The log was not cleared, so the
    // single write counted is the earlier 300.
    page->reReadValues();
    EXPECT_EQ(page->slider->value(), 0x40);
    QTest::qWait(600);
    EXPECT_TRUE(thresholdWrites().size() == 1u) << "the re-read must not write";
}

TEST_F(SettingsPageTest, PollShowsTheLimitedLevelAndReReadsOnTheFirstAndEvery25thTick)
{
    // The sim level is 0x2BC (700). The test expects the bar and caption to show 500, the signal
    // bar's maximum.
    sim->set(kPressure, "02BC");
    page->show();
    page->stopAfterTicks = 26;
    int reads = page->reads;
    page->pollTimer()->setInterval(5);
    page->pollTimer()->start();
    QTRY_COMPARE_WITH_TIMEOUT(page->ticks, 26, 3000);
    EXPECT_EQ(g_pollCount, 26);
    // Counting from tick 1, the next re-read falls on tick 26, so 26 ticks give exactly two reads.
    EXPECT_EQ(page->reads - reads, 2); // ticks 1 and 26
    EXPECT_EQ(page->slider->signalBar()->value(), 500);
    EXPECT_EQ(page->slider->signalCaption()->text(), "Signal Level: 500");
    EXPECT_FALSE(page->statusLabel()->isVisible());
    EXPECT_FALSE(page->touchCountLabel()->isVisible());
}

TEST_F(SettingsPageTest, AdvancedModeShowsTheStatusLabels)
{
    // The touch count label shows the parameter as four hex digits, "0003". Before any tick both
    // labels keep their "----" placeholders.
    sim->param(200, SimParam::Status, 0x02, 0x0003);
    page->show();
    EXPECT_EQ(page->statusLabel()->text(), "Controller Status: ----");
    EXPECT_EQ(page->touchCountLabel()->text(), "Active Touch Count: ----");
    setAdvancedMode(1);
    page->stopAfterTicks = 1;
    page->pollTimer()->start();
    QTRY_COMPARE_WITH_TIMEOUT(page->ticks, 1, 2000);
    // Advanced mode is on only around the single tick. The labels are checked after it is turned
    // off again.
    setAdvancedMode(0);
    EXPECT_TRUE(page->statusLabel()->isVisible());
    EXPECT_TRUE(page->touchCountLabel()->isVisible());
    EXPECT_EQ(page->statusLabel()->text(), "Controller status: 0000");
    EXPECT_EQ(page->touchCountLabel()->text(), "Active Touch Count: 0003");
}

TEST_F(SettingsPageTest, FailedLevelReadOrHiddenPageEndsTheTick)
{
    page->pollTimer()->setInterval(5);
    page->pollTimer()->start();
    QTest::qWait(100); // hidden: nothing happens
    EXPECT_EQ(g_pollCount, 0);
    // The large count keeps every pressure read failing for the whole wait. g_pollCount staying 0
    // shows that the count does not move unless a level is read.
    sim->inject(kPressure, EIO, 100000, SimOp::Read);
    page->show();
    QTest::qWait(100);
    EXPECT_EQ(g_pollCount, 0);
    EXPECT_EQ(page->slider->signalBar()->value(), 0);
    EXPECT_EQ(page->slider->signalCaption()->text(), "Signal Level: 0");
}

// runGuardedAction ignores a press within 100 ms of lastActionTime and disables the listed buttons
// while the action runs.
TEST(SettingsPageGuard, SecondPressQueuedDuringTheOperationIsIgnored)
{
    QPushButton calibrate("Calibrate"), save("Save");
    int runs = 0;
    lastActionTime.stamp();
    QObject::connect(&calibrate, &QPushButton::clicked, [&] {
        runGuardedAction(lastActionTime, {&calibrate, &save}, [&] {
            ++runs;
            EXPECT_FALSE(calibrate.isEnabled());
            EXPECT_FALSE(save.isEnabled());
            // The user presses again while the operation runs.
            QMetaObject::invokeMethod(&calibrate, "click", Qt::QueuedConnection);
            QTest::qSleep(300);
        });
    });
    // Timeline: a click right after the stamp is refused. One 150 ms later runs and sleeps 300 ms
    // with both buttons disabled. The press queued inside the action arrives after it ends and is
    // refused. A click 150 ms after that runs again.
    calibrate.click(); // within 100 ms of the stamp
    EXPECT_EQ(runs, 0);
    QTest::qWait(150);
    calibrate.click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(calibrate.isEnabled());
    EXPECT_TRUE(save.isEnabled());
    QTest::qWait(20); // the queued press arrives now, right after the end
    EXPECT_EQ(runs, 1);
    QTest::qWait(150);
    calibrate.click();
    EXPECT_EQ(runs, 2);

    // 20 ms after the stamp is still within the guard. Timed from before the
    // stamp, so only a press known to have come within 100 ms is judged: on a
    // loaded machine the attempt is made again.
    int judged = 0;
    // since is started before the stamp, so its elapsed time is at least the real gap. An attempt
    // whose gap may have reached 100 ms is retried, for up to 20 tries or until three are judged.
    for (int attempt = 0; attempt < 20 && judged < 3; ++attempt) {
        QElapsedTimer since;
        since.start();
        lastActionTime.stamp();
        QTest::qSleep(20);
        const bool ran = runGuardedAction(lastActionTime, {}, [] {});
        if (since.elapsed() >= 100) continue;
        ++judged;
        EXPECT_FALSE(ran);
    }
    if (judged == 0) GTEST_SKIP() << "no press could be timed within 100 ms";
}

TEST(SettingsPageHelp, BoxIsModalParentlessWithOkOnlyAndNoCloseButton)
{
    bool seen = false;
    // showHelpBox blocks until the box closes, so a timer polling every 20 ms inspects the active
    // modal box and accepts it. That lets the call return with seen set.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        probe.stop();
        seen = true;
        EXPECT_EQ(box->windowTitle(), "Suggested Settings");
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->textFormat(), Qt::RichText);
        EXPECT_EQ(box->text(), "<p>Guide</p>");
        EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Ok));
        EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(box->parent(), nullptr);
        box->accept();
    });
    probe.start(20);
    KelSettingsPage::showHelpBox("<p>Guide</p>");
    EXPECT_TRUE(seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
