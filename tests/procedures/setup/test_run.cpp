// Whole Basic Setup runs against klvsim with a 1 ms tick: a driver timer plays
// the installer (touches at the targets, releases, keys) and the access log
// shows what was written, in order.
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "controllerstats.h"
#include "k2setupsensdialog.h"
#include "processstate.h"
#include "resultstates.h"
#include "setupsim.h"
#include "simstart.h"

namespace
{

// Device positions of the targets of touches 1 to 5: centre, top-left,
// bottom-left, bottom-right, top-right.
const int kPos[5][2] = {{2048, 2048}, {300, 300}, {300, 3800}, {3800, 3800}, {3800, 300}};

void sendKey(QWidget *w, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Plays the installer. hook runs first on every poll; returning true skips
// the default behaviour for that poll.
struct Installer {
    SimMount &sim;
    K2SetupSensDialog &dlg;
    int family;
    int level = 128;
    bool swapped = false;     // the sensor is mounted turned: X and Y exchanged
    bool finishByKey = false; // end Finished with a key instead of a touch
    std::function<bool(Installer &)> hook;
    int touchedFor = 0;
    bool touching = false;
    QTimer timer;
    std::vector<unsigned> sleeps;

    Installer(SimMount &s, K2SetupSensDialog &d, int f) : sim(s), dlg(d), family(f)
    {
        dlg.setTickInterval(1);
        dlg.setSleepFunction([this](unsigned ms) { sleeps.push_back(ms); });
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
        // Never hang a test run.
        QTimer::singleShot(60000, &dlg, [this] { dlg.reject(); });
    }

    void touch(int x, int y)
    {
        if (swapped) std::swap(x, y);
        sim.touch(family, x, y, level);
        touching = true;
    }
    void untouch()
    {
        sim.untouch(family);
        touching = false;
    }

    void poll()
    {
        if (hook && hook(*this)) return;
        int s = dlg.state();
        if (s == GetTouch && touchedFor != dlg.touchCount()) {
            int n = std::clamp(dlg.touchCount(), 1, 5);
            touch(kPos[n - 1][0], kPos[n - 1][1]);
            touchedFor = dlg.touchCount();
        } else if (s == ReleaseTouch && touching) {
            untouch();
        } else if (s == Finished) {
            if (finishByKey)
                sendKey(&dlg, Qt::Key_Escape);
            else if (!touching)
                touch(2048, 2048);
        }
    }
};

// The MT run's screen measurements: an off maximum that needs rereading, and
// an on maximum above the factory threshold.
bool mtMeasurements(Installer &in)
{
    static bool done;
    if (in.dlg.state() == SaveSettings) done = false;
    if (!done && in.dlg.state() == FirstTouchMeasureW) {
        in.sim.param(in.family, SimParam::Status, 0xF9, 0x0190); // 400
        in.sim.param(in.family, SimParam::Status, 0xE4, 0x012C); // 300
        done = true;
    }
    return false;
}

TEST(SetupRun, Mt200FullRunWritesInOrder)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    in.hook = mtMeasurements;
    QSignalSpy spy(&dlg, qOverload<KelAPIResult::ResultState>(&K2SetupSensDialog::APIResult));
    sim->clearLog();

    EXPECT_EQ(dlg.exec(), 1);
    EXPECT_EQ(dlg.state(), Finished);
    EXPECT_EQ(states(spy),
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated, R::ControllerUpdated}));

    // 0x0190 * 1.4 = 560; 0x012C + 10 = 310; weakest 144 (base 16 + 128)
    // on the 22inch class: 144 * 62 / 100 = 89, palm index 1 = 285.
    const std::vector<std::string> want = {
        "restore_factory_settings=01",
        "config 08=000A", // number of touches kept
        "config 09=0001", // FTM mode on for the measurements
        "config 09=0000", // and back
        "config EE=0136",
        "config ED=0230",
        "touch_threshold_u=03E7",
        "touch_threshold_u=0059",
        "palm_reject_threshold=011D",
        "axis_swap_xy=0000",
        "axis_flip_x=0000",
        "axis_flip_y=0000",
    };
    EXPECT_EQ(settingWrites(*sim), want);
    EXPECT_EQ(dlg.ftmOnMax(), 300);
    EXPECT_EQ(dlg.offMaxWhite(), 400);
    EXPECT_EQ(dlg.offMaxBlack(), 400);
    // Three rereads of each screen measurement, the pause after the white
    // one, and the second after the closing touch.
    EXPECT_EQ(in.sleeps, (std::vector<unsigned>{50, 50, 50, 50, 50, 50, 50, 1000}));

    BasicSetupValues &v = g_basicSetupValues;
    EXPECT_EQ(v.touches[0].xWire, 2048 / 51);
    EXPECT_EQ(v.touches[1].xWire, 300 / 51);
    EXPECT_EQ(v.touches[2].yWire, 3800 / 85);
    EXPECT_EQ(v.touches[0].strength, 144);
}

TEST(SetupRun, Mt300TurnedSensorSwapsAxes)
{
    auto sim = setuptest::startSim(300);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 300);
    in.swapped = true;
    in.finishByKey = true;
    int firstCountdown = -1, lastCountdown = -1;
    // Read after every tick of the dialog's own timer, not on the installer's
    // poll: a loaded machine may tick twice between two polls.
    const QList<QTimer *> timers = dlg.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(timers.size(), 1);
    QObject::connect(timers.first(), &QTimer::timeout, &dlg, [&] {
        if (dlg.state() == RestoreDefaults) {
            QString t = dlg.stateText();
            int open = t.indexOf('('), close = t.indexOf(')');
            int n = t.mid(open + 1, close - open - 1).toInt();
            if (firstCountdown < 0) firstCountdown = n;
            lastCountdown = n;
        }
    });
    sim->clearLog();
    EXPECT_EQ(dlg.exec(), 1);
    EXPECT_EQ(firstCountdown, 16); // 240 / 20 + 4
    EXPECT_EQ(lastCountdown, 4);
    auto w = only(settingWrites(*sim), {"axis_", "palm_"});
    // The 300 family's factory number of touches is 20: palm rejection off.
    EXPECT_EQ(w, (std::vector<std::string>{"palm_reject_threshold=0000", "axis_swap_xy=0001",
                                           "axis_flip_x=0000", "axis_flip_y=0000"}));
}

TEST(SetupRun, Klv100FullRun)
{
    auto sim = setuptest::startSim(100);
    sim->sensor(100, 0, 0);
    ControllerStats stats;
    K2SetupSensDialog dlg(nullptr);
    dlg.setControllerStats(&stats);
    Installer in(*sim, dlg, 100);
    in.level = 60;
    in.finishByKey = true;
    QSignalSpy spy(&dlg, qOverload<KelAPIResult::ResultState>(&K2SetupSensDialog::APIResult));
    sim->clearLog();

    EXPECT_EQ(dlg.exec(), 1);
    EXPECT_EQ(states(spy),
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated, R::ControllerUpdated}));
    auto w = only(settingWrites(*sim),
                  {"restore_", "device_mode", "controller_sensitivity", "touch_thresholds",
                   "force_", "config", "sensor_orientation", "axes_flipped"});
    // Weakest touch 60: thresholds 56 - 2 and 56.
    const std::vector<std::string> want = {
        "restore_factory_settings=01", "device_mode=02",         "controller_sensitivity=01",
        "controller_sensitivity=01",   "touch_thresholds=0A,64", "config 0D=0000",
        "force_equalization=1",        "touch_thresholds=36,38", "sensor_orientation=01",
        "axes_flipped=00,00",
    };
    EXPECT_EQ(w, want);
}

TEST(SetupRun, Klv100HighThresholdWritesNothing)
{
    auto sim = setuptest::startSim(100);
    sim->sensor(100, 0, 0);
    ControllerStats stats;
    K2SetupSensDialog dlg(nullptr);
    dlg.setControllerStats(&stats);
    Installer in(*sim, dlg, 100);
    in.level = 103; // threshold 99
    in.finishByKey = true;
    QSignalSpy spy(&dlg, qOverload<KelAPIResult::ResultState>(&K2SetupSensDialog::APIResult));
    sim->clearLog();
    EXPECT_EQ(dlg.exec(), 1);
    EXPECT_EQ(g_basicSetupValues.touchThreshold, 99);
    EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated,
                                           R::ControllerUpdateFailed}));
    auto w = settingWrites(*sim);
    EXPECT_EQ(only(w, {"touch_thresholds"}), (std::vector<std::string>{"touch_thresholds=0A,64"}));
    EXPECT_TRUE(only(w, {"sensor_orientation", "axes_flipped"}).empty());
}

TEST(SetupRun, EscapeDuringGetTouchRestoresAndFails)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    bool otherKeyIgnored = false;
    in.hook = [&](Installer &i) {
        mtMeasurements(i);
        if (i.dlg.state() == GetTouch && i.dlg.touchCount() == 2) {
            sendKey(&i.dlg, Qt::Key_A);
            otherKeyIgnored = i.dlg.state() == GetTouch && i.dlg.isVisible();
            i.sim.clearLog();
            sendKey(&i.dlg, Qt::Key_Escape);
            return true;
        }
        return false;
    };
    QSignalSpy spy(&dlg, qOverload<KelAPIResult::ResultState>(&K2SetupSensDialog::APIResult));
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_TRUE(otherKeyIgnored);
    EXPECT_EQ(states(spy), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    // Factory settings, then the kept number of touches and this run's FTM
    // thresholds; nothing of the analysis.
    EXPECT_EQ(settingWrites(*sim),
              (std::vector<std::string>{"restore_factory_settings=01", "config 08=000A",
                                        "config EE=0136", "config ED=0230"}));
}

// Escape rather than a signal, with the restore's first write failing: the
// verb says so and ends with a failure.
TEST(SetupRun, EscapeWithTheRestoreFailingEndsTheVerbWithAFailure)
{
    auto sim = setuptest::startSim(200);
    bool escaped = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<K2SetupSensDialog *>(QApplication::activeModalWidget());
        if (!dlg || escaped || dlg->state() != RestoreDefaults) return;
        escaped = true;
        sim->inject(settingsDir(200) + "restore_factory_settings", EIO, 1, SimOp::Write);
        sendKey(dlg, Qt::Key_Escape);
    });
    poll.start();
    QTimer::singleShot(60000, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    ::testing::internal::CaptureStderr();
    const int status = runSetupVerb({"SETUP"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(escaped);
    EXPECT_EQ(status, -1);
    EXPECT_NE(err.find("kelset: the settings could not be restored: Input/output error\n"),
              std::string::npos)
        << err;
}

// The switch to the factory settings refused: said with its reason, and
// the verb ends with a failure however the run ends.
TEST(SetupRun, FactorySettingsRefusedEndTheVerbWithAFailure)
{
    auto sim = setuptest::startSim(200);
    sim->inject(settingsDir(200) + "restore_factory_settings", EIO, 1, SimOp::Write);
    bool escaped = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dlg = qobject_cast<K2SetupSensDialog *>(QApplication::activeModalWidget());
        if (!dlg || escaped || dlg->state() != RestoreDefaults) return;
        escaped = true;
        sendKey(dlg, Qt::Key_Escape);
    });
    poll.start();
    QTimer::singleShot(60000, [] {
        if (QWidget *w = QApplication::activeModalWidget()) w->close();
    });
    ::testing::internal::CaptureStderr();
    const int status = runSetupVerb({"SETUP"});
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(escaped);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(err, "kelset: the factory settings could not be set: Input/output error\n");
    // Put back all the same: the restore's writes are tried again.
    EXPECT_EQ(only(settingWrites(*sim), {"restore_factory"}),
              (std::vector<std::string>{"restore_factory_settings=01"}));
}

// A second cancel (a held signal's, then Escape) finds the controller put
// back already and writes nothing more.
TEST(SetupRun, SecondCancelRestoresNothingMore)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    in.hook = [&](Installer &i) {
        mtMeasurements(i);
        if (i.dlg.state() == GetTouch && i.dlg.touchCount() == 2) {
            i.sim.clearLog();
            i.dlg.reject();
            sendKey(&i.dlg, Qt::Key_Escape);
            return true;
        }
        return false;
    };
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_EQ(settingWrites(*sim),
              (std::vector<std::string>{"restore_factory_settings=01", "config 08=000A",
                                        "config EE=0136", "config ED=0230"}));
}

// After a run that finished, the next run has switched nothing until its
// first tick: cancelled before it, nothing is written.
TEST(SetupRun, RunAfterAFinishedOneCancelledBeforeItsFirstTickWritesNothing)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    in.hook = mtMeasurements;
    ASSERT_EQ(dlg.exec(), 1);
    ASSERT_EQ(dlg.state(), Finished);

    in.hook = [](Installer &) { return true; };
    dlg.setTickInterval(2000);
    int stateAtEscape = -1;
    QTimer::singleShot(0, &dlg, [&] {
        stateAtEscape = dlg.state();
        sendKey(&dlg, Qt::Key_Escape);
    });
    sim->clearLog();
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_EQ(stateAtEscape, SaveSettings);
    EXPECT_EQ(settingWrites(*sim), std::vector<std::string>{});
}

// A cancel that arrives while a tick is overdue (the GUI thread held up):
// the restore is the last thing written. Escape and the window manager's
// close both cancel; the MT case cancels as the black-screen measurement is
// about to give way to EqualizeSensor, whose entry writes a threshold.
TEST(SetupRun, CancelWithATickDueWritesNothingAfterTheRestore)
{
    enum How { EscapeKey, Close };
    for (How how : {EscapeKey, Close}) {
        SCOPED_TRACE(how == EscapeKey ? "Escape" : "close");
        auto sim = setuptest::startSim(200);
        K2SetupSensDialog dlg(nullptr);
        Installer in(*sim, dlg, 200);
        dlg.setTickInterval(5);
        in.hook = [](Installer &) { return true; };
        const QList<QTimer *> timers = dlg.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(timers.size(), 1);
        bool cancelled = false;
        // Runs right after the dialog's own tick: the next tick ends the state.
        QObject::connect(timers.first(), &QTimer::timeout, &dlg, [&] {
            if (cancelled || dlg.state() != FirstTouchMeasureB || dlg.ticksLeft() != 1) return;
            cancelled = true;
            QThread::msleep(40);
            if (how == EscapeKey)
                QApplication::postEvent(
                    &dlg, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            else
                QApplication::postEvent(&dlg, new QCloseEvent);
        });
        sim->clearLog();
        EXPECT_EQ(dlg.exec(), 0);
        ASSERT_TRUE(cancelled);
        const std::vector<std::string> w = settingWrites(*sim);
        auto last = std::find(w.rbegin(), w.rend(), "restore_factory_settings=01");
        ASSERT_NE(last, w.rend());
        // The kept number of touches; this run chose no FTM thresholds yet.
        EXPECT_EQ(std::vector<std::string>(last.base() - 1, w.end()),
                  (std::vector<std::string>{"restore_factory_settings=01", "config 08=000A"}));
        EXPECT_EQ(sim->get(settingsDir(200) + "touch_threshold_u"), "0064");
    }
}

// Cancelled before its first tick the run has switched nothing: nothing is
// written, and the device mode it never read stays as it was.
TEST(SetupRun, CancelBeforeTheFirstTickWritesNothing)
{
    for (int family : {100, 200}) {
        SCOPED_TRACE(family);
        auto sim = setuptest::startSim(family);
        ControllerStats stats;
        K2SetupSensDialog dlg(nullptr);
        if (family == 100) {
            sim->set(kDev100 + "device_mode", "01");
            dlg.setControllerStats(&stats);
        }
        dlg.setSleepFunction([](unsigned) {});
        dlg.setTickInterval(2000);
        int stateAtEscape = -1;
        QTimer::singleShot(0, &dlg, [&] {
            stateAtEscape = dlg.state();
            sendKey(&dlg, Qt::Key_Escape);
        });
        QTimer::singleShot(60000, &dlg, [&] { dlg.reject(); });
        sim->clearLog();
        EXPECT_EQ(dlg.exec(), 0);
        EXPECT_EQ(stateAtEscape, SaveSettings);
        EXPECT_EQ(settingWrites(*sim), std::vector<std::string>{});
        if (family == 100) {
            EXPECT_EQ(sim->get(kDev100 + "device_mode"), "01");
        }
    }
}

TEST(SetupRun, MtNoTouchLowersThresholdThenFails)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    int ticksAtFailure = -1;
    bool stopped = false;
    std::vector<int> thresholds;
    in.hook = [&](Installer &i) {
        if (i.dlg.state() == GetTouch) {
            int t = g_basicSetupValues.touchThreshold;
            if (thresholds.empty() || thresholds.back() != t) thresholds.push_back(t);
        }
        if (i.dlg.state() == FailedNoTouch) {
            if (ticksAtFailure < 0) {
                ticksAtFailure = i.dlg.ticksLeft();
            } else {
                stopped = i.dlg.ticksLeft() == ticksAtFailure;
                EXPECT_NE(i.dlg.stateText().indexOf("Unable to detect touch"), -1);
                sendKey(&i.dlg, Qt::Key_Space);
            }
        }
        return true; // never touches
    };
    sim->clearLog();
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(thresholds, (std::vector<int>{120, 110, 100, 90, 80, 70, 60}));
    EXPECT_EQ(g_basicSetupValues.touchThreshold, 50);
    EXPECT_EQ(dlg.retryCount(), 7);
    auto w = settingWrites(*sim);
    // Without screen measurements above the factory values, the factory FTM
    // thresholds are what the restore puts back.
    std::vector<std::string> tail(w.end() - 4, w.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"restore_factory_settings=01", "config 08=000A",
                                              "config EE=00C8", "config ED=0050"}));
    EXPECT_EQ(only(w, {"restore_factory"}).size(), 2u);
    EXPECT_TRUE(only(w, {"palm_", "axis_"}).empty());
}

TEST(SetupRun, FingerLeftOnSensorFailsRelease)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    bool sawFailure = false;
    in.hook = [&](Installer &i) {
        if (i.dlg.state() == ReleaseTouch) return true; // keep the finger down
        if (i.dlg.state() == FailedNoRelease) {
            sawFailure = true;
            EXPECT_NE(i.dlg.stateText().indexOf("Unable to confirm finger removal"), -1);
            sendKey(&i.dlg, Qt::Key_Return);
            return true;
        }
        return false;
    };
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_TRUE(sawFailure);
    EXPECT_EQ(dlg.touchCount(), 1);
}

TEST(SetupRun, Klv100WeakSignalChangesSensitivityUntilFailure)
{
    auto sim = setuptest::startSim(100);
    sim->sensor(100, 16, 0); // a level that never reaches 24
    ControllerStats stats;
    K2SetupSensDialog dlg(nullptr);
    dlg.setControllerStats(&stats);
    Installer in(*sim, dlg, 100);
    bool sawNotify = false;
    in.hook = [&](Installer &i) {
        if (i.dlg.state() == NotfyChgSen100) sawNotify = true;
        if (i.dlg.state() == FailedNoTouch) sendKey(&i.dlg, Qt::Key_Escape);
        return true;
    };
    sim->clearLog();
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_TRUE(sawNotify);
    auto w = only(settingWrites(*sim), {"controller_sensitivity"});
    const std::vector<std::string> want = {
        "controller_sensitivity=01", "controller_sensitivity=01", "controller_sensitivity=02",
        "controller_sensitivity=02", "controller_sensitivity=03", "controller_sensitivity=03",
        "controller_sensitivity=04", "controller_sensitivity=04"};
    EXPECT_EQ(w, want);
    EXPECT_EQ(g_basicSetupValues.coarseLevel, 5);
}

// The installer taps the five targets where the dialog draws them on a real
// screen; with an uncalibrated sensor a pixel maps to x * 4096 / width. On
// 160 wires the right-hand targets of a 16:9 or 16:10 screen land one wire
// past the last.
struct ScreenCase {
    int family, width, height;
    int lastX; // X wire of touch 4 (bottom-right)
};

TEST(SetupRun, TapsAtTheRealTargetsFinish)
{
    const ScreenCase cases[] = {
        {300, 1920, 1080, 159}, {300, 1280, 800, 159}, {300, 1024, 768, 159},
        {200, 1920, 1080, 78},  {200, 1024, 768, 78},
    };
    for (const ScreenCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.width << "x" << c.height);
        auto sim = setuptest::startSim(c.family);
        K2SetupSensDialog dlg(nullptr);
        Installer in(*sim, dlg, c.family);
        in.finishByKey = true;
        const int unit = std::min(c.width, c.height) / 30;
        int touched = 0;
        in.hook = [&](Installer &i) {
            if (i.dlg.state() != GetTouch || touched == i.dlg.touchCount()) return false;
            touched = i.dlg.touchCount();
            i.dlg.targetPosition(c.width, c.height, unit, i.dlg.targetIndex());
            i.touch(i.dlg.targetX() * 4096 / c.width, i.dlg.targetY() * 4096 / c.height);
            i.touchedFor = touched;
            return true;
        };
        sim->clearLog();
        EXPECT_EQ(dlg.exec(), 1);
        EXPECT_EQ(dlg.state(), Finished);
        const BasicSetupValues &v = g_basicSetupValues;
        EXPECT_EQ(v.touches[3].xWire, c.lastX);
        EXPECT_EQ(v.touches[4].xWire, c.lastX);
        EXPECT_LT(v.touches[0].xWire, c.lastX);
        EXPECT_EQ(only(settingWrites(*sim), {"axis_"}),
                  (std::vector<std::string>{"axis_swap_xy=0000", "axis_flip_x=0000",
                                            "axis_flip_y=0000"}));
    }
}

TEST(SetupRun, ScreenMeasurementsTooHighKeepTheThresholds)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    in.hook = [&](Installer &i) {
        if (i.dlg.state() == FirstTouchMeasureW) {
            i.sim.param(200, SimParam::Status, 0xE4, 0xFFF8); // + 10 would wrap
            i.sim.param(200, SimParam::Status, 0xF9, 0xC000); // * 1.4 would wrap
        }
        if (i.dlg.state() == GetTouch) {
            sendKey(&i.dlg, Qt::Key_Escape);
            return true;
        }
        return false;
    };
    sim->clearLog();
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_EQ(g_basicSetupValues.newFtmOn, 0x00C8);
    EXPECT_EQ(g_basicSetupValues.newFtmOff, 0x0050);
    // Nothing written from the measurements; the restore puts back the
    // thresholds the controller had.
    EXPECT_EQ(settingWrites(*sim),
              (std::vector<std::string>{"restore_factory_settings=01", "config 08=000A",
                                        "config 09=0001", "config 09=0000",
                                        "touch_threshold_u=03E7", "restore_factory_settings=01",
                                        "config 08=000A", "config EE=00C8", "config ED=0050"}));
}

TEST(SetupRun, UnplaceableSamplesEndInNoTouch)
{
    // No wire count: samples above the threshold cannot be placed on a wire.
    auto sim = setuptest::startSim(100);
    sim->sensor(100, 0, 0);
    ControllerStats stats;
    sim->inject(kDev100 + "num_x_wires", EIO, 2, SimOp::Read);
    K2SetupSensDialog dlg(nullptr);
    dlg.setControllerStats(&stats);
    ASSERT_EQ(dlg.xWires(), 0);
    Installer in(*sim, dlg, 100);
    in.level = 60;
    bool failed = false;
    in.hook = [&](Installer &i) {
        if (i.dlg.state() == FailedNoTouch) {
            failed = true;
            sendKey(&i.dlg, Qt::Key_Space);
            return true;
        }
        return false;
    };
    EXPECT_EQ(dlg.exec(), 0);
    EXPECT_TRUE(failed);
    EXPECT_EQ(dlg.touchCount(), 1);
}

TEST(SetupRun, ShownFramelessAndFullScreenFromTheStart)
{
    struct FirstShow : QObject {
        bool seen = false, frameless = false, fullScreen = false, modal = false;
        bool eventFilter(QObject *o, QEvent *e) override
        {
            if (e->type() == QEvent::Show && !seen) {
                auto *w = static_cast<QWidget *>(o);
                seen = true;
                frameless = w->windowFlags().testFlag(Qt::FramelessWindowHint);
                fullScreen = w->windowState().testFlag(Qt::WindowFullScreen);
                modal = w->isModal();
            }
            return false;
        }
    } first;
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    dlg.installEventFilter(&first);
    Installer in(*sim, dlg, 200);
    in.hook = [&](Installer &i) {
        sendKey(&i.dlg, Qt::Key_Escape);
        return true;
    };
    EXPECT_EQ(dlg.exec(), 0);
    ASSERT_TRUE(first.seen);
    EXPECT_TRUE(first.frameless);
    EXPECT_TRUE(first.fullScreen);
    EXPECT_TRUE(first.modal);
}

TEST(SetupRun, ScreenShowsTargetAndText)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    Installer in(*sim, dlg, 200);
    QImage shot;
    QString text;
    in.hook = [&](Installer &i) {
        if (i.dlg.state() == GetTouch && i.dlg.touchCount() == 2 && shot.isNull()) {
            shot = i.dlg.grab().toImage();
            text = i.dlg.stateText();
            if (qEnvironmentVariableIsSet("SETUP_SHOT"))
                shot.save(qEnvironmentVariable("SETUP_SHOT"));
            sendKey(&i.dlg, Qt::Key_Escape);
            return true;
        }
        return false;
    };
    EXPECT_EQ(dlg.exec(), 0);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(text.startsWith("Move a finger along the arrow to \ntarget 2 and hold it"));
    // Touch 2 is the top-left target, one unit in from each edge.
    int unit = std::min(shot.width(), shot.height()) / 30;
    QColor at = shot.pixelColor(unit, unit + unit * 2 / 3); // below the number
    EXPECT_EQ(at, QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor(Qt::white));
}

} // namespace
