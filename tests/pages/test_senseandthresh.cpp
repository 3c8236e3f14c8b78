// SenseAndThreshFrame against a KLV100 klvsim.
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"
#include "qtwait.h"
#include "senseandthreshframe.h"

using namespace pagetest;

namespace
{

// The simulated KLV100 stores the threshold pair as two hex bytes, deactivation first and
// activation second. SetUp's "14,1E" gives 20 and 30.
const std::string kThresholds = kDev100 + "touch_thresholds";
const std::string kSensitivity = kDev100 + "controller_sensitivity";
const std::string kRaw = kDev100 + "single_raw_data";

// Each test gets a KLV100 sim that already holds thresholds 20/30 before the page exists, so the
// first reReadValues has known values to show.
class SenseAndThreshTest : public PageFixture<SenseAndThreshFrame>
{
protected:
    void SetUp() override
    {
        // The thresholds are stored after the sim starts and before makePage builds the page.
        start(100);
        sim->set(kThresholds, "14,1E"); // deactivation 20, activation 30
        makePage();
    }
    void TearDown() override
    {
        PageFixture::TearDown();
        // Freed only after PageFixture::TearDown has run, because the poll tests hand this
        // object's address to the page with setControllerStats.
        stats.reset();
    }
    // Runs the page's pollForTouch slot synchronously by name, so a test sees one poll's effect at
    // once instead of waiting on the 250 ms poll timer.
    void tick() { QMetaObject::invokeMethod(page.get(), "pollForTouch", Qt::DirectConnection); }
    // Waits until `n` writes of `path` were made, then long enough for one more.
    bool settle(const std::string &path, size_t n)
    {
        // The result reports only whether the n-th write arrived within 3 s. The pump after it
        // lets a trailing write land, so a following comparison of the whole write list also
        // proves that no extra write came.
        const bool ok = spinUntil([&] { return writes(*sim, path).size() >= n; }, 3000);
        pump(650);
        return ok;
    }

    // Stays empty unless a poll test creates it and passes it to the page.
    std::unique_ptr<ControllerStats> stats;
};

// Before any re-read the sliders sit at their lowest values (1, 10, 10), and only the activation
// slider shows its signal bar. The re-read takes sensitivity 2 from what the sim holds, since
// SetUp stores only the thresholds. Moving sliders by reading must write nothing, even after a
// debounce period.
TEST_F(SenseAndThreshTest, ShowsMinimumsUntilFirstReread)
{
    EXPECT_EQ(page->sensitivitySlider()->value(), 1);
    EXPECT_EQ(page->activationSlider()->value(), 10);
    EXPECT_EQ(page->deactivationSlider()->value(), 10);
    EXPECT_FALSE(page->activationSlider()->signalBar()->isHidden());
    EXPECT_TRUE(page->deactivationSlider()->signalBar()->isHidden());
    EXPECT_TRUE(page->sensitivitySlider()->signalBar()->isHidden());
    page->reReadValues();
    EXPECT_EQ(page->sensitivitySlider()->value(), 2);
    EXPECT_EQ(page->activationSlider()->value(), 30);
    EXPECT_EQ(page->deactivationSlider()->value(), 20);
    pump(650);
    EXPECT_TRUE(writes(*sim, kThresholds).empty()) << "reading started a write";
    EXPECT_TRUE(writes(*sim, kSensitivity).empty());
}

// Sliders made when the page is first shown carry the values of the reads
// before, put on them as a re-read puts them: no slider drags another, nothing
// is written, and showing reads nothing.
TEST_F(SenseAndThreshTest, SlidersMadeWhenShownShowTheReadsBefore)
{
    // The page shows values read while hidden, not what the sim holds later. The sim is changed to
    // "5A,5A" and "04" after the read, and the cleared log shows that show() reads nothing.
    sim->set(kThresholds, "1E,28"); // deactivation 30, activation 40
    page->reReadValues();
    sim->set(kThresholds, "5A,5A");
    sim->set(kSensitivity, "04");
    sim->clearLog();
    page->show();
    EXPECT_EQ(page->sensitivitySlider()->value(), 2);
    EXPECT_EQ(page->activationSlider()->value(), 40);
    EXPECT_EQ(page->deactivationSlider()->value(), 30);
    EXPECT_TRUE(page->activationSlider()->isVisible());
    EXPECT_FALSE(page->activationSlider()->signalBar()->isHidden());
    EXPECT_TRUE(page->deactivationSlider()->signalBar()->isHidden());
    EXPECT_FALSE(page->thresholdsTimer()->isActive());
    EXPECT_FALSE(page->sensitivityTimer()->isActive());
    EXPECT_EQ(sim->log().size(), 0u);
    // Wired as if made at construction: a move drags the other and writes.
    page->activationSlider()->setValue(20);
    // Activation 20 falls below deactivation 30, so deactivation follows it down. The single write
    // is 20,20, which is "14,14" in hex.
    EXPECT_EQ(page->deactivationSlider()->value(), 20);
    ASSERT_TRUE(settle(kThresholds, 1));
    EXPECT_EQ(writes(*sim, kThresholds), std::vector<std::string>{"14,14\n"});
}

// The steps are 60 ms apart, shorter than the write delay, so nothing is written inside the loop.
// Only 15 and 10 fall below deactivation 20 and drag it. The result is one write of 10,10
// ("0A,0A"), one in-progress/updated pair and one thresholdsChanged.
TEST_F(SenseAndThreshTest, ActivationBelowDeactivationDragsItDown)
{
    page->reReadValues();
    sim->clearLog();
    QSignalSpy changed(page.get(), &SenseAndThreshFrame::thresholdsChanged);
    for (int v : {25, 20, 15, 10}) {
        page->activationSlider()->setValue(v);
        pump(60);
    }
    EXPECT_EQ(page->deactivationSlider()->value(), 10);
    EXPECT_TRUE(writes(*sim, kThresholds).empty());
    ASSERT_TRUE(settle(kThresholds, 1));
    EXPECT_EQ(writes(*sim, kThresholds), std::vector<std::string>{"0A,0A\n"});
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(changed.count(), 1);
}

// Deactivation 50 is above activation 30, so it pushes activation to 50 and "32,32" is written.
// Deactivation 40 then stays below 50, and the write "28,32" shows deactivation first, then
// activation.
TEST_F(SenseAndThreshTest, DeactivationAboveActivationDragsItUp)
{
    page->reReadValues();
    sim->clearLog();
    page->deactivationSlider()->setValue(50);
    EXPECT_EQ(page->activationSlider()->value(), 50);
    ASSERT_TRUE(settle(kThresholds, 1));
    EXPECT_EQ(writes(*sim, kThresholds), std::vector<std::string>{"32,32\n"});
    // Within order nothing follows.
    page->deactivationSlider()->setValue(40);
    EXPECT_EQ(page->activationSlider()->value(), 50);
    ASSERT_TRUE(settle(kThresholds, 2));
    EXPECT_EQ(writes(*sim, kThresholds).back(), "28,32\n");
}

// Starting from 1, three Alt+H presses reach 4. The debounced page writes only the final "04",
// once, and never touches the thresholds. A single Alt+G afterwards makes its own second write,
// "03".
TEST_F(SenseAndThreshTest, AltShortcutStepsWriteSensitivityOnce)
{
    sim->set(kSensitivity, "01");
    page->reReadValues();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    sim->clearLog();
    QPushButton *up = page->sensitivitySlider()->upButton();
    for (int i = 0; i < 4; ++i) { // the fourth press is past the end: 4 stays
        QTest::keyClick(page.get(), Qt::Key_H, Qt::AltModifier);
        // An animated click lasts 100 ms; one still down swallows the next.
        ASSERT_TRUE(spinUntil([up] { return !up->isDown(); }, 2000));
    }
    EXPECT_EQ(page->sensitivitySlider()->value(), 4);
    ASSERT_TRUE(settle(kSensitivity, 1));
    EXPECT_EQ(writes(*sim, kSensitivity), std::vector<std::string>{"04\n"});
    EXPECT_TRUE(writes(*sim, kThresholds).empty());
    QTest::keyClick(page.get(), Qt::Key_G, Qt::AltModifier);
    ASSERT_TRUE(settle(kSensitivity, 2));
    EXPECT_EQ(writes(*sim, kSensitivity).back(), "03\n");
}

// Each Alt shortcut steps its own slider by one, in its own direction.
TEST_F(SenseAndThreshTest, AltShortcutsStepTheirSliders)
{
    struct Case {
        Qt::Key key;
        int slider; // 0 sensitivity, 1 activation, 2 deactivation
        int step;
    };
    // Each up key is paired with a down key for the same slider. The sign of step also selects
    // which button to wait on before the next case.
    const Case cases[] = {{Qt::Key_H, 0, 1},  {Qt::Key_G, 0, -1}, {Qt::Key_J, 1, 1},
                          {Qt::Key_I, 1, -1}, {Qt::Key_L, 2, 1},  {Qt::Key_K, 2, -1}};
    page->reReadValues(); // 2, 30, 20: room to step each way
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    BigLabeledSlider *sliders[] = {page->sensitivitySlider(), page->activationSlider(),
                                   page->deactivationSlider()};
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(Qt::AltModifier | c.key).toString().toStdString());
        // The before values only feed the failure message, while expected holds the single change.
        int before[3], expected[3];
        for (int i = 0; i < 3; ++i)
            before[i] = expected[i] = sliders[i]->value();
        expected[c.slider] += c.step;
        // The cases run cumulatively from 2, 30, 20. Activation goes 31 then 30 and deactivation
        // 21 then 20, so no step crosses the other threshold and drags it.
        QTest::keyClick(page.get(), c.key, Qt::AltModifier);
        QPushButton *b =
            c.step > 0 ? sliders[c.slider]->upButton() : sliders[c.slider]->downButton();
        ASSERT_TRUE(spinUntil([b] { return !b->isDown(); }, 2000));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sliders[i]->value(), expected[i]) << "slider " << i << " was " << before[i];
    }
}

// Thresholds read past a slider's end are written back as read unless the
// user moves that slider: both are written together.
TEST_F(SenseAndThreshTest, UntouchedThresholdIsWrittenAsRead)
{
    struct Case {
        const char *stored; // lower, upper
        int move;           // 1 activation, 2 deactivation
        int to;
        const char *written;
    };
    // First case: "14,96" is deactivation 20 and activation 150, and the slider shows 100. Moving
    // deactivation to 40 writes "28,96", keeping the stored 150 and not the shown 100. In the
    // third case the user moves activation to 90, so "5A" replaces "96". In the last case the
    // stored 5 stays "05" beside the new 40, "28".
    const Case cases[] = {
        {"14,96", 2, 40, "28,96\n"}, // activation 150 shown at 100, untouched
        {"C8,FA", 2, 90, "5A,FA\n"}, // both past the end; deactivation moved
        {"14,96", 1, 90, "14,5A\n"}, // the user lowers activation itself
        {"05,1E", 1, 40, "05,28\n"}, // deactivation 5, below the slider's start
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        // Each case stores and re-reads its own pair. Clearing the log restarts the count that
        // settle waits on.
        sim->set(kThresholds, c.stored);
        page->reReadValues();
        sim->clearLog();
        (c.move == 1 ? page->activationSlider() : page->deactivationSlider())->setValue(c.to);
        ASSERT_TRUE(settle(kThresholds, 1));
        EXPECT_EQ(writes(*sim, kThresholds), std::vector<std::string>{c.written});
    }
}

// A failed write re-reads every slider; a threshold change still waiting is
// not then sent with the controller's old values as a success.
TEST_F(SenseAndThreshTest, FailedWriteCancelsThePendingThresholdWrite)
{
    // The sensitivity write is made to fail once. Activation moves to 50 while its own write is
    // still waiting. The failure's re-read puts activation back to 30 and stops the thresholds
    // timer, so no threshold write ever goes out.
    page->reReadValues();
    sim->clearLog();
    sim->inject(kSensitivity, EIO, 1, SimOp::Write);
    page->sensitivitySlider()->setValue(4);
    pump(100);
    page->activationSlider()->setValue(50);
    ASSERT_TRUE(settle(kSensitivity, 1));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_TRUE(writes(*sim, kThresholds).empty());
    EXPECT_EQ(page->activationSlider()->value(), 30);
    EXPECT_FALSE(page->thresholdsTimer()->isActive());
}

// Re-reads between two sensitivity changes start no write of their own. Only the last value, 4, is
// written, once, with a single state pair.
TEST_F(SenseAndThreshTest, RereadBetweenChangesLeavesOneWrite)
{
    page->reReadValues();
    sim->clearLog();
    page->sensitivitySlider()->setValue(3);
    page->reReadValues();
    page->reReadValues();
    page->sensitivitySlider()->setValue(4);
    ASSERT_TRUE(settle(kSensitivity, 1));
    EXPECT_EQ(writes(*sim, kSensitivity), std::vector<std::string>{"04\n"});
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
}

// A single failed write is not retried: exactly one sensitivity write is made. The re-read
// restores sensitivity to 2 while the thresholds stay at 30 and unwritten.
TEST_F(SenseAndThreshTest, FailedSensitivityWriteRereadsAndLeavesThresholds)
{
    page->reReadValues();
    sim->clearLog();
    sim->inject(kSensitivity, EIO, 1, SimOp::Write);
    page->sensitivitySlider()->setValue(4);
    ASSERT_TRUE(settle(kSensitivity, 1));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_EQ(page->sensitivitySlider()->value(), 2);
    EXPECT_EQ(page->activationSlider()->value(), 30);
    EXPECT_TRUE(writes(*sim, kThresholds).empty());
    EXPECT_EQ(writes(*sim, kSensitivity).size(), 1u);
}

// After a failed threshold write both sliders return to the stored 20/30, no thresholdsChanged is
// emitted, and the sim still holds "14,1E".
TEST_F(SenseAndThreshTest, FailedThresholdWriteRestoresBothSliders)
{
    page->reReadValues();
    QSignalSpy changed(page.get(), &SenseAndThreshFrame::thresholdsChanged);
    sim->inject(kThresholds, EIO, 1, SimOp::Write);
    page->deactivationSlider()->setValue(60);
    ASSERT_TRUE(settle(kThresholds, 1));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_EQ(page->deactivationSlider()->value(), 20);
    EXPECT_EQ(page->activationSlider()->value(), 30);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(sim->get(kThresholds), "14,1E");
}

// EPROTO on the first attempt leads to a second attempt, so settle waits for two writes. Only the
// successful "14,46" (20,70) counts as good, and no failure state is reported.
TEST_F(SenseAndThreshTest, ProtocolErrorIsRetriedAndSucceeds)
{
    page->reReadValues();
    sim->clearLog();
    sim->inject(kThresholds, EPROTO, 1, SimOp::Write);
    page->activationSlider()->setValue(70);
    ASSERT_TRUE(settle(kThresholds, 2));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(goodWrites(*sim, kThresholds), std::vector<std::string>{"14,46\n"});
}

// A hidden page reads no raw frames, even with statistics set. Showing it starts the 250 ms poll,
// and hiding it stops the poll again. The caption repeats the bar value, and a level beyond the
// slider's end fills the bar to 100.
TEST_F(SenseAndThreshTest, PollShowsPeakWhileShownOnly)
{
    select_device_family(FAMILY_100);
    stats = std::make_unique<ControllerStats>();
    page->setControllerStats(stats.get());
    sim->sensor(100, 10, 0);
    sim->touch(100, 2048, 2048, 50);
    sim->clearLog();
    pump(600);
    EXPECT_EQ(reads(*sim, kRaw), 0) << "a hidden page read raw frames";
    page->show();
    EXPECT_TRUE(page->pollTimer()->isActive());
    EXPECT_EQ(page->pollTimer()->interval(), 250);
    ASSERT_TRUE(
        spinUntil([&] { return page->activationSlider()->signalBar()->value() == 60; }, 2000));
    EXPECT_EQ(page->activationSlider()->signalCaption()->text(), "Signal Level: 60");
    // A second touch elsewhere: the peak is the weaker axis's strongest wire.
    sim->untouch(100);
    sim->touch(100, 500, 3000, 30);
    // Calling tick() rather than waiting on the timer makes each new touch's level checkable at
    // once.
    tick();
    EXPECT_EQ(page->activationSlider()->signalBar()->value(), 40);
    // Stronger than the slider's end: a full bar.
    sim->touch(100, 500, 3000, 200);
    tick();
    EXPECT_EQ(page->activationSlider()->signalBar()->value(), 100);
    page->hide();
    EXPECT_FALSE(page->pollTimer()->isActive());
    sim->clearLog();
    pump(600);
    EXPECT_EQ(reads(*sim, kRaw), 0);
}

// A frame that cannot be read or parsed shows nothing new.
TEST_F(SenseAndThreshTest, BadRawFrameKeepsTheLastLevel)
{
    // The stronger touch is set up before the failing read and before the malformed frame. Both
    // leave 50 on the bar and in the caption. Once the raw value is unset, the next poll shows the
    // stronger touch's 90.
    select_device_family(FAMILY_100);
    stats = std::make_unique<ControllerStats>();
    page->setControllerStats(stats.get());
    sim->sensor(100, 10, 0);
    sim->touch(100, 2048, 2048, 40);
    tick();
    ASSERT_EQ(page->activationSlider()->signalBar()->value(), 50);
    sim->untouch(100);
    sim->touch(100, 2048, 2048, 80);
    sim->inject(kRaw, EIO, 1, SimOp::Read);
    tick();
    EXPECT_EQ(page->activationSlider()->signalBar()->value(), 50);
    // A report cut short after a strong first wire.
    sim->setRaw(kRaw, "04,5A,5A,Z");
    tick();
    EXPECT_EQ(page->activationSlider()->signalBar()->value(), 50);
    EXPECT_EQ(page->activationSlider()->signalCaption()->text(), "Signal Level: 50");
    sim->unset(kRaw);
    tick();
    EXPECT_EQ(page->activationSlider()->signalBar()->value(), 90);
}

// No setControllerStats call here. Even shown for 600 ms, the page reads no raw data and its bar
// stays at 0.
TEST_F(SenseAndThreshTest, WithoutStatisticsNothingIsRead)
{
    page->show();
    sim->clearLog();
    pump(600);
    EXPECT_EQ(reads(*sim, kRaw), 0);
    EXPECT_EQ(page->activationSlider()->signalBar()->value(), 0);
}

// helpText picks its table by wire count. The cases sit on both sides of 32/33, 64/65 and 128/129.
// Past 128 the text carries the error heading and no table, and the heading always repeats the
// count as given.
TEST(SenseAndThreshHelp, TableByWireCount)
{
    struct Case {
        int wires;
        const char *has;
        const char *lacks;
    };
    const Case cases[] = {
        {0, " 7 \"", " 22 \""},
        {32, " 17 \"", " 22 \""},
        {33, " 46 \"", " 7 \""},
        {64, " 22 \"", " 42 \""},
        {65, " 42 \"", " 46 \""},
        {128, " 55 \"", " 17 \""},
        {129, "<b>Wire Count ERROR</b>", "<table"},
        {400, "<b>Wire Count ERROR</b>", "<table"},
    };
    for (const Case &c : cases) {
        const QString text = SenseAndThreshFrame::helpText(c.wires);
        EXPECT_TRUE(text.contains(c.has)) << c.wires << " " << c.has;
        EXPECT_FALSE(text.contains(c.lacks)) << c.wires << " " << c.lacks;
        EXPECT_TRUE(text.contains(
            QString("settings for various<br> %1 wire glass sensors</p>").arg(c.wires)));
    }
    // Checks the 64-wire table's layout and a sample row, and that the sensitivity section comes
    // before the activation section.
    const QString medium = SenseAndThreshFrame::helpText(64);
    EXPECT_TRUE(medium.contains("cellpadding=\"8\""));
    EXPECT_TRUE(medium.contains("<th>12mm</th><td align=\"right\">27</td><td "
                                "align=\"right\">29</td><td align=\"right\">30</td>"));
    EXPECT_LT(medium.indexOf("Coarse Sensitivity"), medium.indexOf("Activation Threshold"));
}

// The button reads the X wires and doubles them in full.
TEST_F(SenseAndThreshTest, HelpButtonUsesFullWireCount)
{
    // num_x_wires is read as hex and doubled: "20" is 32 and gives 64, "40" gives 128, and "46"
    // (70) gives 140. Anything above 128 gets the error text.
    struct Case {
        const char *xWires;
        int shown;
        const char *has;
    };
    const Case cases[] = {{"20", 64, " 46 \""},
                          {"40", 128, " 42 \""},
                          {"46", 140, "Wire Count ERROR"},
                          {"C8", 400, "Wire Count ERROR"}};
    for (const Case &c : cases) {
        sim->set(kDev100 + "num_x_wires", c.xWires);
        QString text;
        // Armed before the click, because click() does not return while the modal box is open. The
        // timer copies the box's text and closes it.
        QTimer::singleShot(100, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                box->accept();
            }
        });
        page->helpButton()->click();
        EXPECT_EQ(text, SenseAndThreshFrame::helpText(c.shown)) << c.xWires;
        EXPECT_TRUE(text.contains(c.has)) << c.xWires;
    }
}

} // namespace
