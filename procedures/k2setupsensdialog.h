// Basic Setup: factory reset, noise and screen measurements, equalization,
// five guided touches, then thresholds and axis orientation written back.
#pragma once

#include <QDialog>
#include <QRect>

#include <functional>

#include "controllerswitch.h"
#include "k2setupanalysis.h"
#include "kelapiresult.h"
#include "kelctrl.h"

class QTimer;
class ControllerStats;
struct SetupFlow;

enum BasicSetupState : int {
    SaveSettings = 0,
    RestoreDefaults = 1,
    FirstTouchMeasureW = 2,
    FirstTouchMeasureB = 3,
    EqualizeSensor = 4,
    GetNoiseProfile = 5,
    GetTouch = 6,
    ReleaseTouch = 7,
    Confirm = 8,
    Finished = 9,
    FailedNoTouch = 10,
    FailedNoRelease = 11,
    FailedCommsError = 12,
    RestoreSettings = 13,
    Tapscope = 14,
    ChangeSens100 = 15,
    NotfyChgSen100 = 16,
};
// "State: " texts; "Undefined State" for any other id.
const char *basicSetupStateName(int state);

class K2SetupSensDialog : public QDialog
{
    Q_OBJECT

public:
    explicit K2SetupSensDialog(QWidget *parent);
    ~K2SetupSensDialog() override;

    void setControllerStats(ControllerStats *stats);

    // Timer period of the next run (50 ms unless a test asks for less), and
    // the blocking waits (sleep_ms unless replaced); both for tests.
    void setTickInterval(int ms) { tickInterval_ = ms; }
    void setSleepFunction(std::function<void(unsigned)> fn) { sleep_ = std::move(fn); }

    int state() const { return state_; }
    int ticksLeft() const { return ticksLeft_; }
    int touchCount() const { return touchCount_; }
    int targetIndex() const { return targetIndex_; }
    int targetX() const { return targetX_; }
    int targetY() const { return targetY_; }
    int retryCount() const { return retryCount_; }
    int weakestTouch() const { return weakestTouch_; }
    int sensorSize() const { return sensorSize_; }
    u16 savedFtmMode() const { return savedFtmMode_; }
    u16 ftmOnMax() const { return ftmOnMax_; }
    u16 offMaxWhite() const { return offMaxWhite_; }
    u16 offMaxBlack() const { return offMaxBlack_; }
    int xWires() const { return xWires_; }
    int yWires() const { return yWires_; }
    QString stateText() const;
    QString infoText();

    // Analysis (the procedure calls these itself; public for the tests).
    bool evaluateGetTouch();   // true: touch accepted
    bool processPseudoTouch(); // true: a record was stored
    void analyseTouches();
    int touchThresholdFor(int weakest, int size) const;
    int palmThresholdFor(int threshold, int size) const;
    int sensorSizeFromStatus();
    void targetPosition(int width, int height, int margin, int index);
    void writeResults();
    // Test-only entry points: put the state machine where a test needs it.
    void setStateForTest(int state, int touchCount, int ticksLeft = -1)
    {
        state_ = state;
        touchCount_ = touchCount;
        if (ticksLeft >= 0) ticksLeft_ = ticksLeft;
    }
    void resetForTest() { reset(); }

    // Never called by the program.
    int execNoChecks();
    void selfTestOrientation();
    QRect textRectFromUnit() const;
    void resetOrientation();

    // The last run's cancel could not restore the settings (said on stderr).
    bool restoreFailed() const { return restoreFailed_; }
    // The last run's final writes did not all succeed (or were refused).
    bool updateFailed() const { return updateFailed_; }

public slots:
    int exec() override;
    // Every way out before Finished (Escape, a failure's key, a signal, the
    // window manager's close) ends here: the timer stops first, then the
    // controller is put back.
    void reject() override;

signals:
    void APIResult(KelAPIResult::ResultState state);

private slots:
    void tick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend struct SetupMtSteps;
    friend struct SetupKlvSteps;

    void reset();
    void changeState();
    // What ending the current state measures, sets or judges; false when the
    // run stays (a touch tried again) or has failed instead of moving on.
    bool leaveState();
    bool leaveGetTouch();
    bool leaveReleaseTouch();
    void measureWhiteScreen();
    void measureBlackScreen();
    void setFtmThresholds();
    void enterState(int state);
    // The factory settings, with what the run keeps (the switch of a run):
    // 0, or -1 with the errno of the first write that failed.
    int switchToDefaults();
    void clearAccumulators();
    void accumulate(int sample);
    bool restoreSettings(); // false when a write failed
    // Escape (and a terminating signal): in Finished the dialog is accepted,
    // otherwise the settings are restored and it is rejected.
    void escape();
    void stopOnFailure();
    bool touchPresent();
    u16 readOffMax();
    u16 status(u8 id);
    u16 config(u8 id, u16 fallback);
    void pause(unsigned ms);
    void readWireCounts();
    void drawTarget(class QPainter &p);

    // The family's flow: the state after this one, and a state's length.
    int nextState(int state);
    int stateTicks(int state) const;

    int state_ = SaveSettings;
    int ticksLeft_ = 0;
    int touchCount_ = 0;
    int targetIndex_ = 3;
    int targetX_ = 0;
    int targetY_ = 0;
    int retryCount_ = 0;
    int unmeasuredWindows_ = 0;
    bool firstTick_ = false;
    bool restoreFailed_ = false;
    int weakestTouch_ = 2000;
    u8 savedDeviceMode_ = 0;
    // What a cancel has to put back: only values that were really read.
    bool deviceModeRead_ = false;
    bool touchCountRead_ = false;
    bool updateFailed_ = false; // the final writes did not all succeed
    int sensorSize_ = 0;
    u16 savedFtmMode_ = 0;
    u16 ftmOnMax_ = 0;
    u16 ftmOnThreshold_ = 0;
    u16 ftmOffThreshold_ = 0;
    u16 offMaxWhite_ = 0;
    u16 offMaxBlack_ = 0;
    ControllerStats *stats_ = nullptr;
    // The KLV100's flow with a statistics object, else the MT families'.
    const SetupFlow *flow_;
    int xWires_ = 0;
    int yWires_ = 0;
    QTimer *timer_ = nullptr;
    QRect textRect_;
    QRect infoRect_;
    int unit_ = 0;
    int tickInterval_ = 50;
    std::function<void(unsigned)> sleep_;
    // Set from RestoreDefaults on; restored by a cancel, kept once Finished.
    ControllerSwitch switch_;
};

// The SETUP verb: Basic Setup on the family found at start-up; 0, or -1 when
// its cancel could not restore the settings.
int runSetupVerb(const QStringList &args);
