// Basic Setup: factory reset, noise and screen measurements, equalization,
// five guided touches, then thresholds and axis orientation written back.
#pragma once

#include <QDialog>
#include <QRect>

#include <functional>

#include "k2setupanalysis.h"
#include "kelapiresult.h"
#include "kelctrl.h"

class QTimer;
class ControllerStats;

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

enum { SETUP_X_WIRES_MAX = 160, SETUP_Y_WIRES_MAX = 96, SETUP_TOUCHES = 5 };

// The values one run leaves behind (g_basicSetupValues).
struct BasicSetupValues {
    u16 touchThreshold = 0;
    int noiseLevel = 0;
    int aboveCount = 0;
    int belowCount = 0;
    int attemptCount = 0;
    u8 coarseLevel = 1;
    u16 savedTouchCount = 0;
    u16 newFtmOn = 0;
    u16 newFtmOff = 0;
    u16 palmThreshold = 0;
    bool swapAxes = false;
    bool flipX = false;
    bool flipY = false;
    int sumX[SETUP_X_WIRES_MAX] = {};
    int countX[SETUP_X_WIRES_MAX] = {};
    int minX[SETUP_X_WIRES_MAX] = {};
    int sumY[SETUP_Y_WIRES_MAX] = {};
    int countY[SETUP_Y_WIRES_MAX] = {};
    int minY[SETUP_Y_WIRES_MAX] = {};
    TouchRecord touches[SETUP_TOUCHES]; // touch n at n - 1
};

class K2SetupSensDialog : public QDialog
{
    Q_OBJECT

public:
    explicit K2SetupSensDialog(QWidget *parent);
    ~K2SetupSensDialog() override;

    void setControllerStats(ControllerStats *stats);

    // Timer period of the next run (50 ms unless a test asks for less), and
    // the blocking waits (sleep_ms unless replaced); both for tests.
    void setTickInterval(int ms) { m_tickInterval = ms; }
    void setSleepFunction(std::function<void(unsigned)> fn) { m_sleep = std::move(fn); }

    int state() const { return m_state; }
    int ticksLeft() const { return m_ticksLeft; }
    int touchCount() const { return m_touchCount; }
    int targetIndex() const { return m_targetIndex; }
    int targetX() const { return m_targetX; }
    int targetY() const { return m_targetY; }
    int retryCount() const { return m_retryCount; }
    int weakestTouch() const { return m_weakestTouch; }
    int sensorSize() const { return m_sensorSize; }
    u16 savedFtmMode() const { return m_savedFtmMode; }
    u16 ftmOnMax() const { return m_ftmOnMax; }
    u16 offMaxWhite() const { return m_offMaxWhite; }
    u16 offMaxBlack() const { return m_offMaxBlack; }
    int xWires() const { return m_xWires; }
    int yWires() const { return m_yWires; }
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
        m_state = state;
        m_touchCount = touchCount;
        if (ticksLeft >= 0) m_ticksLeft = ticksLeft;
    }
    void resetForTest() { reset(); }

    // Never called by the program.
    int execNoChecks();
    void selfTestOrientation();
    QRect textRectFromUnit() const;
    void resetOrientation();

public slots:
    int exec() override;

signals:
    void APIResult(KelAPIResult::ResultState state);

private slots:
    void tick();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void reset();
    void changeState();
    void enterState(int state);
    void clearAccumulators();
    void accumulate(int sample);
    void restoreSettings();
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

    // Status words and configuration parameters the procedure uses.
    enum : u8 {
        StatActiveTouches = 2,
        StatPeak = 224,
        StatPeak2 = 225,
        StatTouchY = 226,
        StatTouchX = 227,
        StatFtmOnMax = 228,
        StatSensorSize = 231,
        StatFtmOffMax = 249,
        CfgTouchCount = 8,
        CfgFtmMode = 9,
        CfgParam13 = 13,
        CfgFtmOff = 237,
        CfgFtmOn = 238,
    };

    int m_state = SaveSettings;
    int m_ticksLeft = 0;
    int m_touchCount = 0;
    int m_targetIndex = 3;
    int m_targetX = 0;
    int m_targetY = 0;
    int m_retryCount = 0;
    int m_unmeasuredWindows = 0;
    bool m_firstTick = false;
    int m_weakestTouch = 2000;
    u8 m_savedDeviceMode = 0;
    int m_sensorSize = 0;
    u16 m_savedFtmMode = 0;
    u16 m_ftmOnMax = 0;
    u16 m_ftmOnThreshold = 0;
    u16 m_ftmOffThreshold = 0;
    u16 m_offMaxWhite = 0;
    u16 m_offMaxBlack = 0;
    ControllerStats *m_stats = nullptr; // non-null: the KLV100 flow
    int m_xWires = 0;
    int m_yWires = 0;
    QTimer *m_timer = nullptr;
    QRect m_textRect;
    QRect m_infoRect;
    int m_unit = 0;
    int m_tickInterval = 50;
    std::function<void(unsigned)> m_sleep;
};

// The SETUP verb: Basic Setup on the family found at start-up; always 0.
int runSetupVerb(const QStringList &args);
