// The calibration dialog driven by synthetic taps on the offscreen platform,
// against klvsim: the nine-target sequence, the writes in order, the file
// under a stand-in root, the refusals, cancel, the countdown and the verb.
#include "calibrationdialog.h"
#include "filefaults.h"
#include "filetext.h"
#include "kelctrl.h"
#include "procedureverbs.h"
#include "qtwait.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"
#include "verbs.h"
#include "waituntil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <utility>

#include <gtest/gtest.h>

namespace
{

using R = KelAPIResult::ResultState;

// Sends only a button release at `p`; the tests below count each such release as a tap that the
// dialog samples.
void tap(CalibrationDialog &d, QPoint p)
{
    QTest::mouseRelease(&d, Qt::LeftButton, {}, p);
}

void settle(int ms = 20)
{
    // Events are processed in 5 ms slices until `ms` milliseconds have passed.
    QElapsedTimer t;
    t.start();
    // At least one pass, however late the look: what the window system
    // queued while exec() showed the dialog lands before a driver reads its
    // size and targets.
    do
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

// Hands the first calibration dialog that shows to `seen`, once, from a 5 ms
// poll: the verbs run the dialog's exec() themselves.
class WhenDialogShows
{
public:
    // The 5 ms timer runs for the object's life and stops with it. `found` makes later ticks skip,
    // so `seen` runs once, inside exec()'s event loop, where its taps reach the modal dialog.
    explicit WhenDialogShows(std::function<void(CalibrationDialog &)> seen) : seen_(std::move(seen))
    {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<CalibrationDialog *>(w);
                if (!d || !d->isVisible() || found) continue;
                found = true;
                seen_(*d);
            }
        });
        poll_.start();
    }
    bool found = false;

private:
    std::function<void(CalibrationDialog &)> seen_;
    QTimer poll_;
};

// Holds a visible message box as CalRun records it; defaultYes tells whether its default button is
// Yes.
struct Box {
    QString title, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    bool defaultYes;
};

// One controller, one dialog, every result and message box recorded.
struct CalRun {
    // The family string picks the simulated controller and, read as a number such as 200, the
    // device family. /etc and /tmp are made under the exported root so the calibration file can be
    // written there. The destructor sets family 100 again for the next test, and each state-only
    // result of the dialog is appended to `results`.
    explicit CalRun(const char *family) : sim(simController(family))
    {
        sim.exportRoot();
        std::filesystem::create_directories(sim.root() + "/etc");
        std::filesystem::create_directories(sim.root() + "/tmp");
        EXPECT_EQ(select_device_family(unsigned(atoi(family))), 0);
        sim.clearLog();
        QObject::connect(&dlg, &CalibrationDialog::APIResult,
                         [this](KelAPIResult::ResultState s) { results.push_back(s); });
    }
    ~CalRun() { select_device_family(FAMILY_100); }

    // Runs exec() with `driver` called once the dialog is up.
    int run(const std::function<void(CalibrationDialog &)> &driver)
    {
        // Every 10 ms, a visible modal message box is recorded and answered with `answer`. A box
        // without that button gets Discard instead, which is the only button the
        // invalid-calibration box offers.
        QTimer answerer;
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            boxes.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                             box->defaultButton() == box->button(QMessageBox::Yes)});
            QAbstractButton *b = box->button(answer);
            if (!b) b = box->button(QMessageBox::Discard);
            if (b) b->click();
        });
        answerer.start();
        // The zero-delay shot runs once exec() has entered its loop. The driver therefore acts on
        // a shown dialog, after settle() has let its sizing events land.
        QTimer::singleShot(0, &dlg, [this, driver] {
            settle();
            driver(dlg);
        });
        // Returns exec()'s result: 1 when all nine taps complete, and 0 on cancel, timeout or
        // refusal.
        return dlg.exec();
    }

    // Writes to the calibration attributes, as "name=bytes".
    std::vector<std::string> calWrites()
    {
        std::vector<std::string> out;
        for (const auto &e : sim.log()) {
            if (e.op != "write") continue;
            // The name is the text after the last '/'. rfind(prefix, 0) == 0 tests that the name
            // starts with "cal_".
            const std::string name = e.path.substr(e.path.rfind('/') + 1);
            if (name.rfind("cal_", 0) == 0 || name == "use_individual_cal")
                out.push_back(name + "=" + e.bytes);
        }
        return out;
    }

    SimMount sim;
    // Declared after sim, so the dialog is destroyed before the simulated mount.
    CalibrationDialog dlg;
    std::vector<R> results;
    std::vector<Box> boxes;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// Taps each remaining target in turn, with no event processing between taps.
void tapTargets(CalibrationDialog &d, QPoint offset = {})
{
    // A tap that is not stored leaves storedPoints unchanged, so the same target is tapped again.
    // The loop ends after the ninth stored tap or once the dialog hides.
    while (d.storedPoints() < 9 && d.isVisible())
        tap(d, d.targetPosition(d.storedPoints()) + offset);
}

// These are the writes for a family whose calibration is the six cal_ settings. cal_kernel "00"
// switches the calibration off, then the identity fit is written with 1.0 as 00004000 (1 << 14,
// matching the 14 fraction bits noted below). cal_kernel "01" is then written twice to switch it
// on again.
const std::vector<std::string> kIdentityMt = {
    "cal_kernel=00\n",   "cal_xx=00004000\n", "cal_yx=00000000\n",
    "cal_xi=00000000\n", "cal_xy=00000000\n", "cal_yy=00004000\n",
    "cal_yi=00000000\n", "cal_kernel=01\n",   "cal_kernel=01\n",
};

} // namespace

TEST(CalibrationDialog, NineTapsOnTargetsStoreTheIdentityWithoutAsking)
{
    CalRun r("200");
    // With confirmation off, no question box is shown.
    r.dlg.enableConfirm(false);
    int w = 0, h = 0;
    bool fullScreen = false, frameless = false;
    const int ret = r.run([&](CalibrationDialog &d) {
        w = d.width();
        h = d.height();
        fullScreen = d.isFullScreen();
        frameless = d.windowFlags() & Qt::FramelessWindowHint;
        tapTargets(d);
    });
    EXPECT_EQ(ret, 1);
    EXPECT_TRUE(fullScreen);
    EXPECT_TRUE(frameless);
    ASSERT_GT(w, 0);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.results, (std::vector<R>{KelAPIResult::RootOperation, KelAPIResult::CalibrationSet,
                                         KelAPIResult::CalibrationSet}));
    EXPECT_EQ(r.calWrites(), kIdentityMt);

    // Each stored target is the one shown for that tap, though no repaint
    // came between the taps.
    const int rad = std::max(w, h) / 20;
    const QPoint want[9] = {{rad, rad},     {w / 2, rad},     {w - rad, rad},
                            {rad, h / 2},   {w / 2, h / 2},   {w - rad, h / 2},
                            {rad, h - rad}, {w / 2, h - rad}, {w - rad, h - rad}};
    ASSERT_EQ(r.dlg.storedTargets().size(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.dlg.storedTargets()[i], want[i]) << i;
        EXPECT_EQ(r.dlg.storedTouches()[i], want[i]) << i;
    }
    // The file under the exported root holds the six coefficients as text and a line that echoes
    // each setting's hex value into its module attribute.
    const std::string file = readFile(r.sim.root() + "/etc/klv200_calibration.conf");
    EXPECT_NE(file.find("\n1.000000,0.000000,0.000000,0.000000,1.000000,0.000000\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("! echo \"00004000\" > /sys/module/klv_mt_common/settings/cal_xx\n"),
              std::string::npos);
}

TEST(CalibrationDialog, ShiftedTapsAreFittedAndAskedAbout)
{
    CalRun r("100");
    // Family 100 keeps its fit in an EEPROM block, not in cal_ settings. calWrites therefore shows
    // only use_individual_cal being switched off and then on twice.
    r.answer = QMessageBox::Yes;
    int w = 0;
    const int ret = r.run([&](CalibrationDialog &d) {
        w = d.width();
        tapTargets(d, QPoint(-10, 0)); // the raw x reads 10 pixels short
    });
    EXPECT_EQ(ret, 1);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "Write Calibration to file");
    EXPECT_EQ(r.boxes[0].text, "Would you like to write this calibration to file? If 'Yes' the "
                               "calibration will be written to /etc/klv100_calibration.conf");
    EXPECT_EQ(r.boxes[0].icon, QMessageBox::Question);
    EXPECT_EQ(r.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(r.boxes[0].defaultYes);
    EXPECT_EQ(r.results, (std::vector<R>{KelAPIResult::RootOperation, KelAPIResult::CalibrationSet,
                                         KelAPIResult::CalibrationSet}));
    auto writes = r.calWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], "use_individual_cal=00\n");
    EXPECT_EQ(writes[1], "use_individual_cal=01\n");
    EXPECT_EQ(writes[2], "use_individual_cal=01\n");
    // The EEPROM block holds the fit.
    float c[6];
    ASSERT_EQ(get_calibration(c), 0);
    EXPECT_EQ(c[0], 1.0f);
    // The 10-pixel x offset is fitted in units of 4096 across the width: with w = 1280, c[2] is 10
    // × 4096 / 1280 = 32. The scale terms stay exactly 1.
    EXPECT_NEAR(c[2], 10.0 * 4096 / w, 0.01);
    EXPECT_EQ(c[4], 1.0f);
    float f[6];
    ASSERT_EQ(read_calibration_file((r.sim.root() + "/etc/klv100_calibration.conf").c_str(), f), 0);
    EXPECT_NEAR(f[2], c[2], 1.0 / 16384); // the block keeps 14 fraction bits
}

TEST(CalibrationDialog, AnswerNoLeavesTheFileAlone)
{
    CalRun r("300");
    // Answering No still stores and switches on the fit, but no RootOperation is reported and no
    // file appears. Family 300 writes the same cal_ sequence as family 200.
    r.answer = QMessageBox::No;
    EXPECT_EQ(r.run([](CalibrationDialog &d) { tapTargets(d); }), 1);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_TRUE(r.boxes[0].text.endsWith("/etc/klv300_calibration.conf"));
    EXPECT_FALSE(std::filesystem::exists(r.sim.root() + "/etc/klv300_calibration.conf"));
    EXPECT_EQ(r.results,
              (std::vector<R>{KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet}));
    EXPECT_EQ(r.calWrites(), kIdentityMt);
}

TEST(CalibrationDialog, InvalidTapsAreDiscardedAndNothingIsStored)
{
    CalRun r("200");
    r.dlg.enableConfirm(false);
    // Every tap mirrored left to right, as with a wrong axis flip.
    EXPECT_EQ(r.run([](CalibrationDialog &d) {
        // Mirroring each tap's x to width - 1 - x swaps the left and right columns. The fit after
        // the ninth tap is rejected with a Discard-only warning, only the switch-off and switch-on
        // are written, and no file is made.
        while (d.storedPoints() < 9 && d.isVisible()) {
            QPoint t = d.targetPosition(d.storedPoints());
            tap(d, QPoint(d.width() - 1 - t.x(), t.y()));
        }
    }),
              1);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].title, "Invalid Calibration");
    EXPECT_EQ(r.boxes[0].text, "Invalid Calibration: This is possibly caused by an incorrect Axis "
                               "Flip or Flexi-Tail Position setting(s)");
    EXPECT_EQ(r.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(r.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Discard));
    EXPECT_EQ(r.results, (std::vector<R>{KelAPIResult::CalibrationSetFailed}));
    EXPECT_EQ(r.calWrites(), (std::vector<std::string>{"cal_kernel=00\n", "cal_kernel=01\n"}));
    EXPECT_FALSE(std::filesystem::exists(r.sim.root() + "/etc/klv200_calibration.conf"));
}

TEST(CalibrationDialog, ClearFailureShowsNothingAndSwitchesBackOn)
{
    CalRun r("200");
    // The switch-off write fails, so exec() returns 0 without showing the dialog. The log still
    // holds the failed "00" and the "01" that switches it back.
    r.sim.inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write);
    EXPECT_EQ(r.dlg.exec(), 0);
    EXPECT_FALSE(r.dlg.isVisible());
    EXPECT_EQ(r.results, (std::vector<R>{KelAPIResult::CalibrationClearFailed}));
    EXPECT_EQ(r.calWrites(), (std::vector<std::string>{"cal_kernel=00\n", "cal_kernel=01\n"}));
    // Lets the events queued by the refused exec() run within this test.
    settle(5);
}

TEST(CalibrationDialog, StoreFailureIsNeverReportedAsSuccess)
{
    CalRun r("200");
    r.dlg.enableConfirm(false);
    // A failure on cal_yi, the last coefficient, gives two CalibrationSetFailed results and no
    // RootOperation.
    r.sim.inject(kMtSettings + "cal_yi", EIO, 1, SimOp::Write);
    EXPECT_EQ(r.run([](CalibrationDialog &d) { tapTargets(d); }), 1);
    // No file is written for a fit that was not stored: no root operation.
    EXPECT_EQ(r.results, (std::vector<R>{KelAPIResult::CalibrationSetFailed,
                                         KelAPIResult::CalibrationSetFailed}));
}

TEST(CalibrationDialog, TapsNearThePreviousOneAreNotStoredAndResetTheCountdown)
{
    CalRun r("200");
    // A 5 ms tick moves the countdown fast enough to watch within the test.
    r.dlg.setTickInterval(5);
    r.dlg.enableConfirm(false);
    std::vector<int> stored, left;
    EXPECT_EQ(r.run([&](CalibrationDialog &d) {
        const int rad = d.currentTargetRadius();
        const QPoint first = d.targetPosition(0);
        tap(d, first);
        // Each of these lies rad - 1 away from the first stored tap, in x, in y or in both. Such a
        // tap is not stored and puts the countdown back to 50. Waiting first for a tick below 50
        // makes the reset visible.
        const QPoint near[] = {first + QPoint(rad - 1, 0), first + QPoint(-(rad - 1), 0),
                               first + QPoint(0, rad - 1), first + QPoint(rad - 1, rad - 1)};
        for (QPoint p : near) {
            // Ticks, not time: a loaded machine may deliver none in a given span.
            spinUntil([&] { return d.secondsLeft() < 50; }, 5000);
            left.push_back(d.secondsLeft());
            tap(d, p);
            stored.push_back(d.storedPoints());
            left.push_back(d.secondsLeft());
        }
        tap(d, first + QPoint(rad, 0)); // exactly r away in x: stored
        stored.push_back(d.storedPoints());
        tapTargets(d);
    }),
              1);
    // The four near taps leave the count at 1, and the tap exactly rad away makes it 2. `left`
    // alternates the value before each tap with the value after it.
    EXPECT_EQ(stored, (std::vector<int>{1, 1, 1, 1, 2}));
    for (size_t i = 0; i < left.size(); i += 2) {
        EXPECT_LT(left[i], 50) << i;
        EXPECT_EQ(left[i + 1], 50) << i;
    }
}

TEST(CalibrationDialog, TheBoxCancelsAndSitsTopLeftForTheBottomRow)
{
    CalRun r("200");
    QRect boxBefore, boxBottom;
    QString text;
    EXPECT_EQ(r.run([&](CalibrationDialog &d) {
        // The info box starts in the bottom-right quarter. Once six targets are stored, the next
        // ones lie on the bottom row and the box sits in the top-left quarter. Tapping its centre
        // cancels: exec() gives 0, no result is reported and only the switch-off and switch-back
        // writes are made.
        boxBefore = d.currentInfoRect();
        text = d.infoText();
        while (d.storedPoints() < 6)
            tap(d, d.targetPosition(d.storedPoints()));
        boxBottom = d.currentInfoRect();
        tap(d, boxBottom.center());
    }),
              0);
    const QSize s = r.dlg.size();
    EXPECT_GT(boxBefore.left(), s.width() / 2);
    EXPECT_GT(boxBefore.top(), s.height() / 2);
    EXPECT_LT(boxBottom.right(), s.width() / 2);
    EXPECT_LT(boxBottom.bottom(), s.height() / 2);
    EXPECT_EQ(text, "To provide calibration samples,\ntap the targets as they appear\n\n"
                    "Click here to cancel\n\n(Auto-cancelling in 50 seconds)");
    EXPECT_EQ(r.dlg.storedPoints(), 6);
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.calWrites(), (std::vector<std::string>{"cal_kernel=00\n", "cal_kernel=01\n"}));
}

TEST(CalibrationDialog, WithoutInfoTheBoxAreaTakesTaps)
{
    CalRun r("200");
    // With info off there is no box during the run. The ninth target, in the bottom-right corner
    // where the box starts, is stored like any other; after the run a box holds the writing note.
    r.dlg.enableInfo(false);
    r.dlg.enableConfirm(false);
    QRect box;
    EXPECT_EQ(r.run([&](CalibrationDialog &d) {
        box = d.currentInfoRect();
        for (int i = 0; i < 8; ++i)
            tap(d, d.targetPosition(i));
        // Target 8 (bottom right) lies where the box would be.
        tap(d, d.targetPosition(8));
    }),
              1);
    EXPECT_TRUE(box.isNull());
    EXPECT_EQ(r.dlg.storedPoints(), 9);
    EXPECT_EQ(r.dlg.currentInfoRect().isNull(), false); // the writing note is boxed
    EXPECT_EQ(r.dlg.infoText(), "Writing data to system file.\n");
}

TEST(CalibrationDialog, TapsRightAfterTheLaunchStampAreIgnored)
{
    CalRun r("200");
    r.dlg.setTickInterval(2);
    int after = -1;
    EXPECT_EQ(r.run([&](CalibrationDialog &d) {
        // Restarting the static launch stamp just before the tap makes the dialog ignore the tap,
        // and invalidating it afterwards keeps it from reaching later tests. With nothing more
        // tapped, the 2 ms ticks run the countdown out and exec() returns 0.
        CalibrationDialog::lastCalibrationTime().start();
        tap(d, d.targetPosition(0));
        after = d.storedPoints();
        CalibrationDialog::lastCalibrationTime().invalidate();
    }),
              0); // then times out
    EXPECT_EQ(after, 0);
}

TEST(CalibrationDialog, CountdownRunsFromFiftyToOneThenGivesUp)
{
    CalRun r("200");
    r.dlg.setTickInterval(2);
    std::vector<int> shown;
    // The dialog's first QTimer child is taken as its countdown.
    QTimer *t = r.dlg.findChild<QTimer *>();
    ASSERT_NE(t, nullptr);
    // Connected after the dialog's own slot, so it sees each new value.
    QObject::connect(t, &QTimer::timeout, [&] { shown.push_back(r.dlg.secondsLeft()); });
    int first = 0;
    EXPECT_EQ(r.run([&](CalibrationDialog &d) { first = d.secondsLeft(); }), 0);
    // Fifty ticks run from 50: the first shows 49, the 49th shows 1 and the last shows 0, after
    // which the timer stops and the dialog closes with no result. `first` may already be below 50,
    // because 2 ms ticks run during settle().
    ASSERT_EQ(shown.size(), 50u);
    EXPECT_EQ(shown.front(), 49);
    EXPECT_EQ(shown[48], 1);
    EXPECT_EQ(shown.back(), 0);
    EXPECT_LE(first, 50);
    EXPECT_FALSE(t->isActive());
    EXPECT_TRUE(r.results.empty());
    EXPECT_EQ(r.calWrites(), (std::vector<std::string>{"cal_kernel=00\n", "cal_kernel=01\n"}));
}

TEST(CalibrationDialog, VerbOptionsAreExactAndCaseSensitive)
{
    // Options must match NO_INFO and NO_CONFIRM exactly; lower- and mixed-case ones are ignored,
    // leaving both enabled. A 1 ms tick lets each dialog time out, and the verb still returns 0.
    bindProcedureVerbs();
    struct Case {
        QStringList args;
        bool info, confirm;
    } cases[] = {
        {{"CALIBRATE"}, true, true},
        {{"CALIBRATE", "NO_INFO", "NO_CONFIRM"}, false, false},
        {{"CALIBRATE", "NO_CONFIRM"}, true, false},
        {{"CALIBRATE", "no_info", "No_Confirm"}, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        // Each case gets its own family-200 mount, selected before the verb and set back to 100
        // after it.
        SimMount sim(kSim200);
        sim.exportRoot();
        ASSERT_EQ(select_device_family(FAMILY_200), 0);
        bool info = false, confirm = false;
        WhenDialogShows shown([&](CalibrationDialog &d) {
            info = d.infoEnabled();
            confirm = d.confirmEnabled();
            d.setTickInterval(1); // let it time out
        });
        EXPECT_EQ(runVerb("CALIBRATE", k.args), 0);
        EXPECT_TRUE(shown.found);
        EXPECT_EQ(info, k.info);
        EXPECT_EQ(confirm, k.confirm);
        select_device_family(FAMILY_100);
    }
}

// Taps before a run, after a cancelled one and after the ninth of a finished
// one are not stored and start no second fit.
TEST(CalibrationDialog, TapsOutsideARunOrAfterTheNinthChangeNothing)
{
    CalRun r("200");
    r.dlg.enableConfirm(false);
    r.dlg.resize(1280, 800);
    // Before exec() the dialog is not running, so a tap on target 0 of a 1280 × 800 dialog stores
    // nothing.
    tap(r.dlg, r.dlg.targetPosition(0));
    EXPECT_EQ(r.dlg.storedPoints(), 0);

    EXPECT_EQ(r.run([](CalibrationDialog &d) {
        tap(d, d.targetPosition(0));
        tap(d, d.targetPosition(1));
        // Two targets and then the box's centre cancel the run. The seven taps after it leave the
        // count at 2.
        tap(d, d.currentInfoRect().center());
    }),
              0);
    for (int i = 2; i < 9; ++i)
        tap(r.dlg, r.dlg.targetPosition(i));
    EXPECT_EQ(r.dlg.storedPoints(), 2);
    EXPECT_EQ(r.calWrites(), (std::vector<std::string>{"cal_kernel=00\n", "cal_kernel=01\n"}));

    // The log is cleared so that the finished run's writes are compared on their own.
    r.sim.clearLog();
    EXPECT_EQ(r.run([](CalibrationDialog &d) {
        tapTargets(d);
        // Taps after the ninth stored one, made while the dialog is up and again after exec()
        // returned, neither change the stored points nor start a second fit. The writes and
        // results show exactly one identity fit.
        tap(d, d.targetPosition(4) + QPoint(d.width() / 4, 0));
        tap(d, d.targetPosition(0));
    }),
              1);
    for (int i = 0; i < 9; ++i)
        tap(r.dlg, r.dlg.targetPosition(i));
    EXPECT_EQ(r.dlg.storedPoints(), 9);
    EXPECT_EQ(r.dlg.storedTouches().size(), 9);
    EXPECT_EQ(r.calWrites(), kIdentityMt);
    EXPECT_EQ(r.results, (std::vector<R>{KelAPIResult::RootOperation, KelAPIResult::CalibrationSet,
                                         KelAPIResult::CalibrationSet}));
}

// The driver's boot script restores the calibration from the file, so one
// that could not be written is a failed calibration; the fit stays stored.
TEST(CalibrationDialog, UnwrittenFileIsReportedAndTheFitStaysStored)
{
    for (const char *family : {"200", "100"}) {
        SCOPED_TRACE(family);
        CalRun r(family);
        r.dlg.enableConfirm(false);
        // Removing /etc makes the file write fail with "No such file or directory", reported on
        // standard error with the path as seen from the root. The results become two
        // CalibrationSetFailed after the RootOperation, yet the identity fit is stored and
        // switched on.
        std::filesystem::remove_all(r.sim.root() + "/etc");
        testing::internal::CaptureStderr();
        EXPECT_EQ(r.run([](CalibrationDialog &d) { tapTargets(d); }), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.results,
                  (std::vector<R>{KelAPIResult::RootOperation, KelAPIResult::CalibrationSetFailed,
                                  KelAPIResult::CalibrationSetFailed}));
        EXPECT_NE(err.find(std::string("kelset: Failed to write the calibration file /etc/klv") +
                           family + "_calibration.conf: No such file or directory\n"),
                  std::string::npos)
            << err;
        float c[6];
        ASSERT_EQ(get_calibration(c), 0);
        EXPECT_EQ(c[0], 1.0f);
        EXPECT_EQ(c[4], 1.0f);
        bool on = false;
        ASSERT_EQ(get_use_individual_cal(&on), 0);
        EXPECT_TRUE(on);
    }
}

// A new calibration file that cannot be written whole leaves the old one as
// it was, byte for byte, for the boot script; the failure is said.
TEST(CalibrationDialog, AFailedFileWriteKeepsTheOldFile)
{
    CalRun r("200");
    r.dlg.enableConfirm(false);
    const std::string path = r.sim.root() + "/etc/klv200_calibration.conf";
    const std::string old = "# old\n1.5,0,0,0,1,0\n! echo \"00006000\" > x\n";
    writeFile(path, old);
    testing::internal::CaptureStderr();
    int ret = 0;
    {
        // The new file is some 670 bytes; what is said, captured in a file, far less.
        FileSizeLimit limit(300);
        // Only this run happens under the limit, which ends with the block before standard error
        // is read.
        ret = r.run([](CalibrationDialog &d) { tapTargets(d); });
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ret, 1);
    EXPECT_NE(err.find("kelset: Failed to write the calibration file "
                       "/etc/klv200_calibration.conf: File too large\n"),
              std::string::npos)
        << err;
    // The old file keeps its bytes, and listing /etc shows that no other file, partial or
    // temporary, was left beside it.
    EXPECT_EQ(readFile(path), old);
    std::vector<std::string> etc;
    for (const auto &e : std::filesystem::directory_iterator(r.sim.root() + "/etc"))
        etc.push_back(e.path().filename().string());
    EXPECT_EQ(etc, std::vector<std::string>{"klv200_calibration.conf"});
    EXPECT_EQ(r.results,
              (std::vector<R>{KelAPIResult::RootOperation, KelAPIResult::CalibrationSetFailed,
                              KelAPIResult::CalibrationSetFailed}));
}

// A FIFO at the calibration file's path held the write in open() with the
// calibration still off. What is no regular file is refused at once: the
// verb ends 255 with the reason, and the fit is stored and switched on.
TEST(CalibrationDialog, VerbRefusesACalibrationFileThatIsNoRegularFile)
{
    bindProcedureVerbs();
    const struct {
        const char *what;
        std::function<int(const std::string &)> make;
        const char *reason;
    } cases[] = {
        {"FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0644); },
         "not a regular file"},
        {"directory", [](const std::string &p) { return mkdir(p.c_str(), 0755); },
         "Is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SimMount sim(kSim200);
        sim.exportRoot();
        std::filesystem::create_directories(sim.root() + "/etc");
        const std::string path = sim.root() + "/etc/klv200_calibration.conf";
        ASSERT_EQ(c.make(path), 0);
        ASSERT_EQ(select_device_family(FAMILY_200), 0);
        // unblock.released() must stay false afterwards: the write must not have waited on the
        // FIFO for a reader.
        FifoUnblocker unblock(path, 10000);
        WhenDialogShows tapped([](CalibrationDialog &d) { tapTargets(d); });
        testing::internal::CaptureStderr();
        const int status = runVerb("CALIBRATE", {"CALIBRATE", "NO_CONFIRM"});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(tapped.found);
        EXPECT_FALSE(unblock.released()) << "the write waited for a reader";
        // As an exit status byte, -1 is 255.
        EXPECT_EQ(status, -1);
        EXPECT_NE(err.find(std::string("kelset: Failed to write the calibration file "
                                       "/etc/klv200_calibration.conf: ") +
                           c.reason + "\n"),
                  std::string::npos)
            << err;
        bool on = false;
        ASSERT_EQ(get_use_individual_cal(&on), 0);
        EXPECT_TRUE(on);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The path is left as it was, still not a regular file.
        EXPECT_FALSE(S_ISREG(st.st_mode));
        select_device_family(FAMILY_100);
    }
}

namespace
{

// What the controller or driver stores, bit for bit: the six module settings
// or the EEPROM block.
std::string storedCalibration(SimMount &sim, const std::string &family)
{
    // Family 100 reads 26 bytes of the EEPROM from offset 0, with no refusal allowed.
    if (family == "100") {
        std::string block;
        EXPECT_FALSE(sim.refuses([&] { block = sim.eeprom(100, 0, 26); }));
        return block;
    }
    // Other families join the six settings' text with commas in a fixed order, so any changed
    // value changes the string.
    std::string all;
    for (const char *name : {"cal_xx", "cal_yx", "cal_xi", "cal_xy", "cal_yy", "cal_yi"}) {
        std::string text;
        EXPECT_FALSE(sim.refuses([&] { text = sim.get(kMtSettings + name); }));
        all += text + ",";
    }
    return all;
}

// What klvsim does after the third tap; `away`: it takes the controller away,
// and the controller comes back after the run.
struct Midway {
    // prep runs after the third tap. When away is set, the test puts the controller back into
    // application mode after the verb and waits for it.
    SimPrep prep;
    bool away = false;
};

struct StoreCase {
    const char *name;
    const char *family;
    SimPrep before; // before the run
    Midway midway;  // after the third tap
    bool escape;    // Escape after the third tap instead of six more
    // The verb's return value, 0 or -1.
    int status;
    // Each phrase is searched for from where the previous one ended.
    std::vector<std::string> said; // on standard error, in this order
    // Each phrase here must appear nowhere; "kelset: " in the success cases means nothing at all
    // is reported with that prefix.
    std::vector<std::string> unsaid;
    std::vector<R> results;
    // When set, the stored fit must be the identity and the file must hold its line.
    bool storedNew; // else the old calibration, every bit of it
    bool switchedOn;
    // When given, every write to the calibration's attributes, in order.
    std::vector<std::string> writes = {};
};

const std::string kKlv100Dev = kDev100;
const std::string kEioLine = ": Input/output error\n";

std::vector<StoreCase> storeCases()
{
    // Two CalibrationSetFailed results with no RootOperation are the results of a store that fails
    // once the dialog is shown.
    const std::vector<R> failed = {KelAPIResult::CalibrationSetFailed,
                                   KelAPIResult::CalibrationSetFailed};
    std::vector<StoreCase> cases = {
        {"stored",
         "200",
         {},
         {},
         false,
         0,
         {},
         {"kelset: "},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet},
         true,
         true},
        {"stored100",
         "100",
         {},
         {},
         false,
         0,
         {},
         {"kelset: "},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet},
         true,
         true},
    };
    // There is one case per coefficient, in which its single write fails. The old values are put
    // back and the calibration switched on without either being reported, the old file stays, and
    // the verb fails.
    for (const char *setting : {"cal_xx", "cal_yx", "cal_xi", "cal_xy", "cal_yy", "cal_yi"})
        cases.push_back(
            {setting,
             "200",
             [setting](SimMount &s) { s.inject(kMtSettings + setting, EIO, 1, SimOp::Write); },
             {},
             false,
             -1,
             {std::string("kelset: the calibration could not be stored (") + setting + ")" +
              kEioLine},
             {"put back", "switched"},
             failed,
             false,
             true});
    // A failed switch-off ends before the dialog with CalibrationClearFailed. A controller
    // unplugged or in bootloader midway reports "No such device"; family 100 also reports that
    // switching back on failed, and ends off. In the switch-on cases, the trailing 1 or 2 picks
    // the first or second switch-on, as the case names say.
    const std::vector<StoreCase> more = {
        // The write-back meets the same fault: said, and what failed twice
        // never took the new value.
        {"cal_xi twice",
         "200",
         [](SimMount &s) { s.inject(kMtSettings + "cal_xi", EIO, 2, SimOp::Write); },
         {},
         false,
         -1,
         {"kelset: the calibration could not be stored (cal_xi)" + kEioLine,
          "kelset: the old calibration could not be put back (cal_xi)" + kEioLine},
         {"switched"},
         failed,
         false,
         true},
        {"EEPROM block",
         "100",
         [](SimMount &s) { s.inject(kKlv100Dev + "eeprom_data", EIO, 1, SimOp::Write); },
         {},
         false,
         -1,
         {"kelset: the calibration could not be stored (EEPROM block)" + kEioLine},
         {"put back", "switched"},
         failed,
         false,
         true},
        {"switch-off",
         "200",
         [](SimMount &s) { s.inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write); },
         {},
         false,
         -1,
         {"kelset: the calibration could not be switched off (cal_kernel)" + kEioLine},
         {"switched back on", "stored"},
         {KelAPIResult::CalibrationClearFailed},
         false,
         true},
        {"switch-off100",
         "100",
         [](SimMount &s) { s.inject(kKlv100Dev + "use_individual_cal", EIO, 1, SimOp::Write); },
         {},
         false,
         -1,
         {"kelset: the calibration could not be switched off (use_individual_cal)" + kEioLine},
         {"switched back on", "stored"},
         {KelAPIResult::CalibrationClearFailed},
         false,
         true},
        // Neither switch is made: the clear failure alone is said.
        {"switch on no write",
         "200",
         [](SimMount &s) { s.inject(kMtSettings + "cal_kernel", EIO, 2, SimOp::Write); },
         {},
         false,
         -1,
         {"kelset: the calibration could not be switched off (cal_kernel)" + kEioLine},
         {"switched back on"},
         {KelAPIResult::CalibrationClearFailed},
         false,
         true},
        {"unplugged",
         "200",
         {},
         {[](SimMount &s) { s.mode(200, SimMode::None); }, true},
         false,
         -1,
         {"kelset: the calibration could not be stored: No such device\n"},
         {"put back", "switched"},
         failed,
         false,
         true},
        {"bootloader",
         "200",
         {},
         {[](SimMount &s) { s.mode(200, SimMode::Bl); }, true},
         false,
         -1,
         {"kelset: the calibration could not be stored: No such device\n"},
         {"put back", "switched"},
         failed,
         false,
         true},
        {"unplugged100",
         "100",
         {},
         {[](SimMount &s) { s.mode(100, SimMode::None); }, true},
         false,
         -1,
         {"kelset: the calibration could not be stored: No such device\n",
          "kelset: the calibration could not be switched back on (use_individual_cal)"},
         {"put back"},
         failed,
         false,
         false},
        {"bootloader100",
         "100",
         {},
         {[](SimMount &s) { s.mode(100, SimMode::Bl); }, true},
         false,
         -1,
         {"kelset: the calibration could not be stored: No such device\n",
          "kelset: the calibration could not be switched back on (use_individual_cal)"},
         {"put back"},
         failed,
         false,
         false},
        // The fit is stored and switched on by one of the two switch-on
        // writes: a success, whichever of them took.
        {"first switch-on",
         "200",
         [](SimMount &s) { s.inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write, 1); },
         {},
         false,
         0,
         {},
         {"kelset: "},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet},
         true,
         true},
        {"second switch-on",
         "200",
         [](SimMount &s) { s.inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write, 2); },
         {},
         false,
         0,
         {},
         {"kelset: "},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet},
         true,
         true},
        {"first switch-on100",
         "100",
         [](SimMount &s) { s.inject(kKlv100Dev + "use_individual_cal", EIO, 1, SimOp::Write, 1); },
         {},
         false,
         0,
         {},
         {"kelset: "},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet},
         true,
         true},
        {"second switch-on100",
         "100",
         [](SimMount &s) { s.inject(kKlv100Dev + "use_individual_cal", EIO, 1, SimOp::Write, 2); },
         {},
         false,
         0,
         {},
         {"kelset: "},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSet, KelAPIResult::CalibrationSet},
         true,
         true},
        // Both refused: stored but off, said once.
        {"both switch-ons",
         "200",
         [](SimMount &s) { s.inject(kMtSettings + "cal_kernel", EIO, 2, SimOp::Write, 1); },
         {},
         false,
         -1,
         {"kelset: the calibration could not be switched on (cal_kernel)" + kEioLine},
         {"switched back on", "stored"},
         {KelAPIResult::RootOperation, KelAPIResult::CalibrationSetFailed,
          KelAPIResult::CalibrationSetFailed},
         true,
         false},
        // The old calibration could not be read before the run: what was not
        // read is never written back.
        {"old unreadable",
         "200",
         [](SimMount &s) {
             // cal_yx cannot be read before the run, and then each coefficient's write fails once.
             // All six writes are attempted, cal_kernel "01" is written once, and there is no
             // write-back. Only cal_xx, the first failure, is named.
             s.inject(kMtSettings + "cal_yx", EIO, 1, SimOp::Read);
             s.inject(kMtSettings + "cal_xx", EIO, 1, SimOp::Write);
             s.inject(kMtSettings + "cal_yx", EIO, 1, SimOp::Write);
             s.inject(kMtSettings + "cal_xi", EIO, 1, SimOp::Write);
             s.inject(kMtSettings + "cal_xy", EIO, 1, SimOp::Write);
             s.inject(kMtSettings + "cal_yy", EIO, 1, SimOp::Write);
             s.inject(kMtSettings + "cal_yi", EIO, 1, SimOp::Write);
         },
         {},
         false,
         -1,
         {"kelset: the calibration could not be stored (cal_xx)" + kEioLine,
          "kelset: the old calibration could not be put back: it could not be read" + kEioLine},
         {"switched"},
         failed,
         false,
         true,
         {"cal_kernel=00\n", "cal_xx=00004000\n", "cal_yx=00000000\n", "cal_xi=00000000\n",
          "cal_xy=00000000\n", "cal_yy=00004000\n", "cal_yi=00000000\n", "cal_kernel=01\n"}},
        {"old unreadable100",
         "100",
         [](SimMount &s) {
             // This is the same for family 100: the EEPROM read fails before the run, then its
             // write fails, leaving switch-off, block and switch-on as the only writes.
             s.inject(kKlv100Dev + "eeprom_data", EIO, 1, SimOp::Read);
             s.inject(kKlv100Dev + "eeprom_data", EIO, 1, SimOp::Write);
         },
         {},
         false,
         -1,
         {"kelset: the calibration could not be stored (EEPROM block)" + kEioLine,
          "kelset: the old calibration could not be put back: it could not be read" + kEioLine},
         {"switched"},
         failed,
         false,
         true,
         {"use_individual_cal=00\n",
          "eeprom_data=004000000000000000000000000000000040000000000000341C\n",
          "use_individual_cal=01\n"}},
        // Escape, not a signal, with the switch back on failing.
        {"escape",
         "200",
         {},
         {[](SimMount &s) { s.inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write); }},
         true,
         -1,
         {"kelset: the calibration could not be switched back on (cal_kernel)" + kEioLine},
         {"stored"},
         {KelAPIResult::CalibrationSetFailed},
         false,
         false},
        {"escape100",
         "100",
         {},
         {[](SimMount &s) { s.inject(kKlv100Dev + "use_individual_cal", EIO, 1, SimOp::Write); }},
         true,
         -1,
         {"kelset: the calibration could not be switched back on (use_individual_cal)" + kEioLine},
         {"stored"},
         {KelAPIResult::CalibrationSetFailed},
         false,
         false},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

} // namespace

// A fit is stored whole or not at all: a store that fails part way is undone
// before the calibration is switched on again, and only a stored fit goes to
// the calibration file. Every failed store or switch is said and fails the
// verb, and the banner shows the failure.
TEST(CalibrationDialog, VerbStoresTheWholeFitOrKeepsTheWholeOldOne)
{
    bindProcedureVerbs();
    // A non-identity old fit is stored, switched on and written to the file, so that any change to
    // it shows bit for bit.
    const float old[6] = {1.5f, 0.25f, -12.5f, -0.125f, 0.75f, 30.0f};
    for (const StoreCase &k : storeCases()) {
        SCOPED_TRACE(k.name);
        SimMount sim(simController(k.family));
        sim.exportRoot();
        std::filesystem::create_directories(sim.root() + "/etc");
        const unsigned family = unsigned(atoi(k.family));
        ASSERT_EQ(select_device_family(family), 0);
        ASSERT_EQ(set_calibration(old[0], old[1], old[2], old[3], old[4], old[5]), 0);
        ASSERT_EQ(set_use_individual_cal(true), 0);
        // The path from calibration_file_path() is joined to the exported root, matching the
        // root-relative paths in the messages.
        const std::string file = sim.root() + calibration_file_path();
        ASSERT_EQ(
            write_calibration_file(file.c_str(), old[0], old[1], old[2], old[3], old[4], old[5]),
            0);
        // The snapshots are taken before the log is cleared and the case's faults are armed.
        const std::string oldFile = readFile(file);
        const std::string oldStored = storedCalibration(sim, k.family);
        sim.clearLog();
        if (k.before) k.before(sim);

        std::vector<R> results;
        // Inside the shown dialog the test makes three taps, then the midway preparation, then
        // either Escape or the remaining six taps.
        WhenDialogShows shown([&](CalibrationDialog &d) {
            QObject::connect(&d, &CalibrationDialog::APIResult,
                             [&](KelAPIResult::ResultState s) { results.push_back(s); });
            while (d.storedPoints() < 3)
                tap(d, d.targetPosition(d.storedPoints()));
            if (k.midway.prep) k.midway.prep(sim);
            if (k.escape)
                QTest::keyClick(&d, Qt::Key_Escape);
            else
                tapTargets(d);
        });
        testing::internal::CaptureStderr();
        const int status = runVerb("CALIBRATE", {"CALIBRATE", "NO_CONFIRM"});
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, k.status) << err;
        // `at` moves past each found phrase, so the said phrases must appear in the listed order.
        size_t at = 0;
        for (const std::string &s : k.said) {
            const size_t found = err.find(s, at);
            EXPECT_NE(found, std::string::npos) << s << " in:\n" << err;
            if (found != std::string::npos) at = found + s.size();
        }
        for (const std::string &s : k.unsaid)
            EXPECT_EQ(err.find(s), std::string::npos) << s << " in:\n" << err;
        // Once the dialog shows, the results come from it; a clear failure
        // comes before, so it is read from what was said.
        const bool cleared = k.results == std::vector<R>{KelAPIResult::CalibrationClearFailed};
        EXPECT_EQ(shown.found, !cleared);
        if (!cleared) {
            EXPECT_EQ(results, k.results);
        }

        // A controller taken away midway is put back. The wait gives it up to 5 s to answer,
        // through probe_device for family 100 and mt_application_mode otherwise, before its stored
        // values are read.
        if (k.midway.away) sim.mode(int(family), SimMode::App);
        ASSERT_TRUE(waitUntil(
            [&] {
                return family == FAMILY_100 ? probe_device(FAMILY_100) == 0 : mt_application_mode();
            },
            std::chrono::seconds(5)));
        if (k.storedNew) {
            float c[6];
            ASSERT_EQ(get_calibration(c), 0);
            EXPECT_EQ(std::vector<float>(c, c + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));
            EXPECT_NE(readFile(file).find("\n1.000000,0.000000,0.000000,0.000000,1.000000,"
                                          "0.000000\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(storedCalibration(sim, k.family), oldStored);
            EXPECT_EQ(readFile(file), oldFile);
        }
        bool on = false;
        ASSERT_EQ(get_use_individual_cal(&on), 0);
        EXPECT_EQ(on, k.switchedOn);
        // Unlike calWrites, this also keeps eeprom_data writes, so family 100's block write is
        // compared.
        if (!k.writes.empty()) {
            std::vector<std::string> writes;
            for (const SimLogEntry &e : sim.log()) {
                const std::string name = e.path.substr(e.path.rfind('/') + 1);
                if (e.op == "write" && (name.rfind("cal_", 0) == 0 ||
                                        name == "use_individual_cal" || name == "eeprom_data"))
                    writes.push_back(name + "=" + e.bytes);
            }
            EXPECT_EQ(writes, k.writes);
        }
        select_device_family(FAMILY_100);
    }
}
