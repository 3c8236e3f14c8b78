// TouchOptionsFrame against a KLV100 klvsim: the device mode and the
// driver's multitouch flag, the factory restore and its question, and the
// guarded calibration launch.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "calibrationdialog.h"
#include "imagewidgets.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "resultstates.h"
#include "touchoptionsframe.h"

using namespace pagetest;

namespace
{

// The device mode is a controller attribute. The multitouch flag sits in the driver info
// directory, outside the path allWrites watches.
const std::string kMode = kDev100 + "device_mode";
const std::string kMultitouch = driverInfoDir(100) + "driver_multitouch";

// closeHint records whether the box's title bar offered a close button. parentless records whether
// the box had no parent widget.
struct BoxSeen {
    bool shown = false;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool closeHint = true, parentless = false;
};

// Answers the next modal message box with `answer` and notes what it showed.
void answerNextBox(QMessageBox::StandardButton answer, BoxSeen *seen)
{
    // A parentless timer checks every 10 ms, because the click that opens the box blocks until the
    // box is answered. It deletes itself after answering, so it handles one box only.
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Ticks before the box exists or is visible do nothing.
        if (!box || !box->isVisible()) return;
        *seen = {true,
                 box->windowTitle(),
                 box->text(),
                 box->icon(),
                 box->standardButtons(),
                 bool(box->windowFlags() & Qt::WindowCloseButtonHint),
                 box->parentWidget() == nullptr};
        box->button(answer)->click();
        poll->deleteLater();
    });
    poll->start();
}

// The page is held either by own, when it has no parent, or by a parent widget such as owner.
class TouchOptionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = startSim(100);
        make(nullptr);
    }
    // A page of the test's own (no parent), or one that `parent` owns.
    void make(QWidget *parent)
    {
        // The spy is dropped first because it watches the old page, and own then deletes that page
        // before a new one is built.
        api.reset();
        own.reset();
        page = new TouchOptionsFrame(parent);
        // Only a parentless page is deleted by the test. A parented page goes with its owner.
        if (!parent) own.reset(page);
        api = std::make_unique<QSignalSpy>(
            page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    }
    void TearDown() override
    {
        api.reset();
        own.reset();
        // The owner goes last, and it deletes any page it parents.
        owner.reset();
    }
    // Each entry reads as "attribute value\n", as the expectations show.
    std::vector<std::string> allWrites() { return writesIn(*sim, kDev100); }

    std::unique_ptr<SimMount> sim;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<TouchOptionsFrame> own;
    TouchOptionsFrame *page = nullptr;
    std::unique_ptr<QSignalSpy> api;
};

// Mode "02" checks dual touch, while "01" and "00" check single touch. A multitouch flag of "00"
// disables the dual button and its picture, while single touch stays enabled. A re-read writes
// nothing and reports no API result.
TEST_F(TouchOptionsTest, ReReadShowsModeAndEnablesDualOnlyForAMultitouchDriver)
{
    struct Case {
        const char *mode, *multitouch;
        bool dualChecked, dualEnabled;
    };
    const Case cases[] = {
        {"02", "01", true, true},
        {"01", "01", false, true},
        {"00", "01", false, true}, // mouse mode shows as single touch
        {"02", "00", true, false},
    };
    for (const Case &c : cases) {
        sim->set(kMode, c.mode);
        sim->set(kMultitouch, c.multitouch);
        sim->clearLog();
        page->reReadValues();
        EXPECT_EQ(page->dualTouchButton()->isChecked(), c.dualChecked) << c.mode;
        EXPECT_EQ(page->singleTouchButton()->isChecked(), !c.dualChecked) << c.mode;
        EXPECT_EQ(page->dualTouchButton()->isEnabled(), c.dualEnabled) << c.multitouch;
        EXPECT_EQ(page->dualTouchPicture()->isEnabled(), c.dualEnabled) << c.multitouch;
        EXPECT_TRUE(page->singleTouchButton()->isEnabled());
        EXPECT_TRUE(page->singleTouchPicture()->isEnabled());
        EXPECT_TRUE(allWrites().empty()) << c.mode;
        EXPECT_TRUE(api->isEmpty());
    }

    // Nothing readable: single touch, dual touch off, three tries each.
    sim->set(kMultitouch, "01");
    // Dual is first enabled and checked, so the fallback after the failed reads is visibly
    // different from what is shown.
    page->reReadValues(); // dual on again
    sim->set(kMode, "02");
    page->reReadValues();
    sim->inject(kMode, EIO, 3, SimOp::Read);
    sim->inject(kMultitouch, EIO, 3, SimOp::Read);
    sim->clearLog();
    page->reReadValues();
    EXPECT_TRUE(page->singleTouchButton()->isChecked());
    EXPECT_FALSE(page->dualTouchButton()->isEnabled());
    EXPECT_FALSE(page->dualTouchPicture()->isEnabled());
    // Three failures per path and exactly three reads each mean each read is tried three times and
    // never a fourth.
    int modeReads = 0, flagReads = 0;
    for (const SimLogEntry &e : sim->log()) {
        modeReads += e.op == "read" && e.path == kMode;
        flagReads += e.op == "read" && e.path == kMultitouch;
    }
    EXPECT_EQ(modeReads, 3);
    EXPECT_EQ(flagReads, 3);
    EXPECT_TRUE(allWrites().empty());
}

TEST_F(TouchOptionsTest, ChoosingAModeWritesItOnceAndAFailureShowsTheControllersMode)
{
    sim->set(kMultitouch, "01");
    sim->set(kMode, "01");
    page->reReadValues();
    page->reReadValues();
    sim->clearLog();
    // A click writes the mode at once, with no debounce: one write and one state pair.
    page->dualTouchButton()->click();
    EXPECT_EQ(allWrites(), std::vector<std::string>{"device_mode 02\n"});
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    // The picture checks its button like a click on the button.
    QTest::mouseClick(page->singleTouchPicture(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(page->singleTouchButton()->isChecked());
    EXPECT_EQ(allWrites(), (std::vector<std::string>{"device_mode 02\n", "device_mode 01\n"}));

    // With the write failing, the page goes back to the controller's mode, single ("01", written
    // last).
    sim->inject(kMode, EIO, 1, SimOp::Write);
    api->clear();
    page->dualTouchButton()->click();
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_TRUE(page->singleTouchButton()->isChecked());
    EXPECT_FALSE(page->dualTouchButton()->isChecked());
}

// Confirming writes restore_factory_settings, then "use_individual_cal 00", in that order. The
// page reports one in-progress/updated pair and emits reReadRequired once.
TEST_F(TouchOptionsTest, RestoreDefaultsConfirmedRestoresReReadsAndTurnsIndividualCalOff)
{
    sim->set(kMultitouch, "01");
    sim->set(kMode, "02");
    sim->set(kDev100 + "use_individual_cal", "01");
    page->reReadValues();
    QSignalSpy reread(page, &TouchOptionsFrame::reReadRequired);
    sim->clearLog();
    BoxSeen seen;
    answerNextBox(QMessageBox::Yes, &seen);
    page->restoreButton()->click();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Confirm Reset");
    EXPECT_EQ(seen.text, "Reset controller to factory settings?");
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(seen.closeHint);
    EXPECT_TRUE(seen.parentless);
    EXPECT_EQ(allWrites(), (std::vector<std::string>{"restore_factory_settings 01\n",
                                                     "use_individual_cal 00\n"}));
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(reread.count(), 1);
    // The factory mode (dual) was read back before the signal.
    EXPECT_GE(reads(*sim, kMode), 1);
    EXPECT_TRUE(page->dualTouchButton()->isChecked());
}

// If the restore write fails, there is no mode read and no reReadRequired. If the restore succeeds
// but the individual-cal write fails, a failure is reported yet reReadRequired still fires once.
TEST_F(TouchOptionsTest, RestoreFailuresGiveSevenAndAFailedRestoreReadsNothing)
{
    QSignalSpy reread(page, &TouchOptionsFrame::reReadRequired);
    BoxSeen seen;
    sim->inject(kDev100 + "restore_factory_settings", EIO, 1, SimOp::Write);
    sim->clearLog();
    answerNextBox(QMessageBox::Yes, &seen);
    page->restoreButton()->click();
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_EQ(reads(*sim, kMode), 0);
    EXPECT_EQ(reread.count(), 0);

    api->clear();
    sim->inject(kDev100 + "use_individual_cal", EIO, 1, SimOp::Write);
    answerNextBox(QMessageBox::Yes, &seen);
    page->restoreButton()->click();
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    EXPECT_EQ(reread.count(), 1);
}

// Answering No writes nothing and reports no result.
TEST_F(TouchOptionsTest, DecliningTheRestoreChangesNothingWithOrWithoutAParent)
{
    // Built without a parent (the page is its own window).
    page->show();
    sim->clearLog();
    BoxSeen seen;
    answerNextBox(QMessageBox::No, &seen);
    page->restoreButton()->click();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(allWrites().empty());
    EXPECT_TRUE(api->isEmpty());

    // Inside a window: that window is active again afterwards.
    owner = std::make_unique<QWidget>();
    // The page becomes the owner's child, and own stays empty.
    make(owner.get());
    owner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    seen = {};
    answerNextBox(QMessageBox::No, &seen);
    page->restoreButton()->click();
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(QTest::qWaitForWindowActive(owner.get()));
    EXPECT_TRUE(allWrites().empty());
}

// The closer rejects the dialog as soon as it is visible. At that moment it records whether the
// button was disabled and the time, so each click returns after at most one run.
TEST_F(TouchOptionsTest, CalibrateRunsOnceAndIgnoresPressesWithin100msOfTheStamp)
{
    // Construction stamped the launch time.
    QElapsedTimer &stamp = CalibrationDialog::lastCalibrationTime();
    ASSERT_TRUE(stamp.isValid());
    EXPECT_LT(stamp.elapsed(), 1000);

    // Any run is closed as soon as it is up, so no press can hang the test.
    int runs = 0;
    bool disabledDuringRun = false;
    qint64 closedAt = 0;
    QObject::connect(page->calibrationDialog(), &QDialog::finished, [&] { ++runs; });
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        CalibrationDialog *d = page->calibrationDialog();
        if (!d->isVisible()) return;
        disabledDuringRun = !page->calibrateButton()->isEnabled();
        QElapsedTimer now;
        now.start();
        closedAt = now.msecsSinceReference();
        d->reject();
    });
    closer.start();

    // Within 100 ms of the stamp: ignored.
    stamp.start();
    page->calibrateButton()->click();
    EXPECT_EQ(runs, 0);

    // 120 ms takes the next click past the window.
    pump(120);
    page->calibrateButton()->click();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(page->calibrateButton()->isEnabled());
    // The end of the run stamped again, so a press queued meanwhile is dropped.
    EXPECT_GE(stamp.msecsSinceReference(), closedAt);
    page->calibrateButton()->click();
    EXPECT_EQ(runs, 1);
    closer.stop();
    // The dialog's results come out as the page's.
    api->clear();
    // Emitting the dialog's signal directly shows that the page forwards it as its own APIResult.
    emit page->calibrationDialog()->APIResult(KelAPIResult::CalibrationSet);
    EXPECT_EQ(states(*api), std::vector<R>{R::CalibrationSet});
}

TEST_F(TouchOptionsTest, AltOverlayShowsTheTwoButtonHints)
{
    page->resize(780, 440);
    page->show();
    pump(50);
    page->showAltOverlay();
    const QRect r = page->restoreButton()->geometry();
    // Both hints sit 18 px above the restore button's bottom, at their own button's left + 5, each
    // 10x15. The third hint stays hidden.
    EXPECT_EQ(page->hintLabel(0)->geometry(), QRect(r.left() + 5, r.bottom() - 18, 10, 15));
    EXPECT_EQ(page->hintLabel(1)->geometry(),
              QRect(page->calibrateButton()->geometry().left() + 5, r.bottom() - 18, 10, 15));
    EXPECT_TRUE(page->hintLabel(0)->isVisible());
    EXPECT_TRUE(page->hintLabel(1)->isVisible());
    EXPECT_FALSE(page->hintLabel(2)->isVisible());
    page->hideAltOverlay();
    EXPECT_FALSE(page->hintLabel(0)->isVisible());
}

} // namespace
