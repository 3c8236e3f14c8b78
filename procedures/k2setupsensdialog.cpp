#include "k2setupsensdialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controllerstats.h"
#include "familyprep.h"
#include "startup.h"

namespace
{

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

const int kTargetOrder[6] = {3, 8, 0, 2, 4, 6};

bool fits16(long v)
{
    return v >= 0 && v <= 0xFFFF;
}

// GetTouch windows in a row whose samples could not be placed on a wire.
constexpr int kMaxUnmeasuredWindows = 9;

} // namespace

const char *basicSetupStateName(int state)
{
    static const char *const names[] = {
        "SaveSettings",      "RestoreDefaults", "FirstTouchMeasureW", "FirstTouchMeasureB",
        "EqualizeSensor",    "GetNoiseProfile", "GetTouch",           "ReleaseTouch",
        "Confirm",           "Finished",        "Failed:NoTouch",     "Failed:NoRelease",
        "Failed:CommsError", "RestoreSettings", "Tapscope",           "ChangeSens(100)",
        "NotfyChgSen(100)",
    };
    if (state < 0 || state > NotfyChgSen100) return "Undefined State";
    return names[state];
}

const char *sensorSizeName(int code)
{
    static const char *const names[] = {"Unset",  "22inch", "32inch", "46inch", "55inch",
                                        "65inch", "72inch", "84inch", "Error"};
    if (code < 0 || code > SizeError) return "Error";
    return names[code];
}

BasicSetupValues &basicSetupValues()
{
    static BasicSetupValues values;
    return values;
}

int palmRejectTableEntry(int family, int size, int threshold)
{
    static const int t200[4][10] = {
        {375, 285, 255, 205, 180, 180, 135, 135, 130, 130},
        {315, 280, 245, 225, 190, 190, 155, 155, 125, 125},
        {225, 210, 185, 155, 150, 150, 130, 130, 125, 125},
        {200, 160, 150, 120, 100, 100, 90, 90, 85, 85},
    };
    static const int t300[4][10] = {
        {460, 410, 310, 280, 220, 220, 180, 180, 145, 145},
        {315, 280, 245, 225, 190, 190, 155, 155, 125, 125},
        {300, 240, 210, 155, 145, 145, 105, 105, 95, 95},
        {240, 195, 180, 155, 145, 145, 105, 105, 90, 90},
    };
    int i = std::clamp(threshold / 25 - 2, 0, 9);
    if (family == FAMILY_200) {
        if (size < Size22inch || size > Size55inch) return 300;
        return t200[size - Size22inch][i];
    }
    if (family == FAMILY_300) {
        if (size < Size55inch || size > Size84inch) return 300;
        return t300[size - Size55inch][i];
    }
    return 0;
}

K2SetupSensDialog::K2SetupSensDialog(QWidget *parent) : QDialog(parent)
{
    m_sleep = [](unsigned ms) { sleep_ms(ms); };
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &K2SetupSensDialog::tick);
    m_nextState = &K2SetupSensDialog::nextStateMT;
    m_stateTicks = &K2SetupSensDialog::stateTicksMT;
    readWireCounts();
}

K2SetupSensDialog::~K2SetupSensDialog() = default;

void K2SetupSensDialog::readWireCounts()
{
    u8 w;
    // Held to the accumulators' size so a strange count cannot index past them.
    if (get_num_x_wires(&w) == 0) m_xWires = std::min<int>(w, SETUP_X_WIRES_MAX);
    if (get_num_y_wires(&w) == 0) m_yWires = std::min<int>(w, SETUP_Y_WIRES_MAX);
}

void K2SetupSensDialog::setControllerStats(ControllerStats *stats)
{
    readWireCounts();
    m_stats = stats;
    if (stats) {
        m_nextState = &K2SetupSensDialog::nextState100;
        m_stateTicks = &K2SetupSensDialog::stateTicks100;
    } else {
        m_nextState = &K2SetupSensDialog::nextStateMT;
        m_stateTicks = &K2SetupSensDialog::stateTicksMT;
    }
}

void K2SetupSensDialog::reset()
{
    BasicSetupValues &v = basicSetupValues();
    v.noiseLevel = 50;
    m_firstTick = true;
    m_state = SaveSettings;
    m_ticksLeft = 1;
    m_touchCount = 0;
    m_targetIndex = 3;
    m_unmeasuredWindows = 0;
    m_weakestTouch = 2000;
    m_sensorSize = 0;
    v.coarseLevel = 1;
    v.swapAxes = v.flipX = v.flipY = false;
    m_timer->setInterval(m_tickInterval);
    m_timer->setSingleShot(false);
}

int K2SetupSensDialog::exec()
{
    reset();
    emit APIResult(KelAPIResult::UpdateInProgress);
    emit APIResult(KelAPIResult::ControllerUpdated);
    // The flags first: setting them re-creates the window, which would then
    // come back as a plain window instead of full screen.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Modal before it is shown: exec() finds it shown and would not make it so.
    setModal(true);
    activateWindow();
    showFullScreen();
    m_timer->start();
    update();
    QDialog::exec();
    bool finished = m_state == Finished;
    m_timer->stop();
    return finished ? 1 : 0;
}

int K2SetupSensDialog::execNoChecks()
{
    reset();
    m_ticksLeft = 60;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Modal before it is shown: exec() finds it shown and would not make it so.
    setModal(true);
    activateWindow();
    showFullScreen();
    m_timer->start();
    return QDialog::exec();
}

void K2SetupSensDialog::pause(unsigned ms)
{
    if (m_sleep) m_sleep(ms);
}

u16 K2SetupSensDialog::status(u8 id)
{
    u16 v = 0;
    if (get_status_param(id, &v) != 0) return 0;
    return v;
}

u16 K2SetupSensDialog::config(u8 id, u16 fallback)
{
    u16 v = fallback;
    get_config_param(id, &v);
    return v;
}

// ---------------------------------------------------------------------------
// The tick
// ---------------------------------------------------------------------------

void K2SetupSensDialog::tick()
{
    BasicSetupValues &v = basicSetupValues();
    if (m_firstTick) {
        update();
        m_firstTick = false;
    }

    int sample = 0;
    if (m_state <= GetNoiseProfile) {
        update();
    } else if (m_stats) {
        m_stats->readRawFrame();
        sample = m_stats->peakValue();
    } else {
        sample = status(StatPeak);
    }

    if (m_state == GetTouch && sample != 0) {
        if (sample < v.touchThreshold) {
            ++v.belowCount;
        } else {
            ++v.aboveCount;
            accumulate(sample);
        }
    }
    if (m_state == ReleaseTouch && sample <= v.noiseLevel) ++v.belowCount;

    --m_ticksLeft;

    if (m_state == Finished) {
        if (touchPresent()) {
            pause(1000);
            accept();
            return;
        }
    } else if (m_ticksLeft <= 0 || (m_state == GetTouch && v.aboveCount > 30) ||
               (m_state == ReleaseTouch && v.belowCount > 4)) {
        changeState();
    }

    if (m_state == Finished) {
        if (m_ticksLeft % 2 == 1) update();
    } else if (m_ticksLeft % 10 == 1) {
        update();
    }
}

void K2SetupSensDialog::accumulate(int sample)
{
    BasicSetupValues &v = basicSetupValues();
    int xi, yi;
    if (m_stats) {
        xi = m_stats->peakXIndex();
        yi = m_stats->peakYIndex();
    } else {
        int x = status(StatTouchX);
        int y = status(StatTouchY);
        // Without a wire count the position cannot be mapped to a wire.
        if (m_xWires <= 0 || m_yWires <= 0) return;
        xi = x / (4096 / m_xWires);
        yi = y / (4096 / m_yWires);
    }
    // Positions near the top of the range map past the last wire (the right
    // and bottom targets of a 16:9 screen on 160 wires): they count on the
    // last wire, which is where the finger is.
    if (m_xWires <= 0 || m_yWires <= 0) return;
    xi = std::clamp(xi, 0, m_xWires - 1);
    yi = std::clamp(yi, 0, m_yWires - 1);
    v.sumX[xi] += sample;
    ++v.countX[xi];
    v.minX[xi] = std::min(v.minX[xi], sample);
    v.sumY[yi] += sample;
    ++v.countY[yi];
    v.minY[yi] = std::min(v.minY[yi], sample);
}

void K2SetupSensDialog::clearAccumulators()
{
    BasicSetupValues &v = basicSetupValues();
    v.aboveCount = v.belowCount = 0;
    for (int i = 0; i < m_xWires && i < SETUP_X_WIRES_MAX; ++i) {
        v.sumX[i] = v.countX[i] = 0;
        v.minX[i] = 2000;
    }
    for (int i = 0; i < m_yWires && i < SETUP_Y_WIRES_MAX; ++i) {
        v.sumY[i] = v.countY[i] = 0;
        v.minY[i] = 2000;
    }
}

bool K2SetupSensDialog::touchPresent()
{
    if (m_stats) {
        SingleTouchData t{};
        if (get_single_touch_data(reinterpret_cast<u8 *>(&t)) != 0) return false;
        return t.status == 7;
    }
    u16 n = 0;
    if (get_status_param(StatActiveTouches, &n) != 0) return false;
    return n != 0;
}

u16 K2SetupSensDialog::readOffMax()
{
    u16 v = status(StatFtmOffMax);
    for (int i = 0; i < 3 && v > 300; ++i) {
        pause(50);
        v = status(StatFtmOffMax);
    }
    return v;
}

void K2SetupSensDialog::stopOnFailure()
{
    if (m_state == FailedNoTouch || m_state == FailedNoRelease || m_state == FailedCommsError) {
        m_timer->stop();
        update();
    }
}

void K2SetupSensDialog::changeState()
{
    BasicSetupValues &v = basicSetupValues();
    switch (m_state) {
    case Finished:
        return;
    case GetTouch: {
        int before = m_state;
        bool accepted = evaluateGetTouch();
        if (!accepted) {
            if (m_state != before) stopOnFailure();
            return;
        }
        break;
    }
    case ReleaseTouch:
        v.attemptCount = 0;
        if (v.belowCount <= 3) {
            m_state = FailedNoRelease;
            update();
            stopOnFailure();
            return;
        }
        break;
    case FirstTouchMeasureW:
        m_offMaxWhite = readOffMax();
        pause(50);
        m_ftmOnThreshold = config(CfgFtmOn, m_ftmOnThreshold);
        m_ftmOffThreshold = config(CfgFtmOff, m_ftmOffThreshold);
        break;
    case FirstTouchMeasureB: {
        m_offMaxBlack = readOffMax();
        m_offMaxWhite = std::max(m_offMaxWhite, m_offMaxBlack);
        m_ftmOnMax = status(StatFtmOnMax);
        set_config_param(CfgFtmMode, m_savedFtmMode);
        // A measurement so high that the new threshold would not fit in 16
        // bits (it would wrap to a small, far too sensitive one) keeps the
        // current threshold.
        const long on = long(m_ftmOnMax) + 10;
        if (fits16(on) && u16(on) > m_ftmOnThreshold) {
            v.newFtmOn = u16(on);
            set_config_param(CfgFtmOn, v.newFtmOn);
        } else {
            v.newFtmOn = m_ftmOnThreshold;
        }
        const long off = long(1.4f * float(m_offMaxWhite));
        if (fits16(off) && u16(off) > m_ftmOffThreshold) {
            v.newFtmOff = u16(off);
            set_config_param(CfgFtmOff, v.newFtmOff);
        } else {
            v.newFtmOff = m_ftmOffThreshold;
        }
        break;
    }
    case EqualizeSensor:
        if (!m_stats) {
            status(StatPeak2);
            status(StatPeak);
            sensorSizeFromStatus();
        }
        break;
    default:
        break;
    }

    int next = (this->*m_nextState)(m_state);
    m_state = next;
    m_ticksLeft = (this->*m_stateTicks)(next);
    enterState(next);
    m_targetIndex = kTargetOrder[std::clamp(m_touchCount, 0, 5)];
    stopOnFailure();
}

void K2SetupSensDialog::enterState(int state)
{
    BasicSetupValues &v = basicSetupValues();
    switch (state) {
    case RestoreDefaults:
        if (m_stats) {
            get_device_mode(&m_savedDeviceMode);
            restoreSettings();
            set_controller_sensitivity(v.coarseLevel);
            v.aboveCount = v.belowCount = 0;
        } else {
            v.savedTouchCount = config(CfgTouchCount, v.savedTouchCount);
            v.newFtmOn = v.newFtmOff = 0;
            restoreSettings();
            m_savedFtmMode = config(CfgFtmMode, m_savedFtmMode);
            set_config_param(CfgFtmMode, 1);
        }
        break;
    case EqualizeSensor:
        if (m_stats) {
            set_controller_sensitivity(v.coarseLevel);
            set_touch_thresholds(10, 100);
            v.touchThreshold = 50;
            set_config_param(CfgParam13, 0);
            v.aboveCount = v.belowCount = 0;
            force_equalization();
        } else {
            set_touch_threshold_upper(999);
        }
        clearAccumulators();
        v.attemptCount = 0;
        break;
    case GetTouch:
        ++m_touchCount;
        clearAccumulators();
        break;
    case ReleaseTouch:
        clearAccumulators();
        v.aboveCount = v.belowCount = 0;
        break;
    case Finished:
        writeResults();
        break;
    case NotfyChgSen100:
        if (m_stats) m_touchCount = 0;
        break;
    default:
        break;
    }
}

void K2SetupSensDialog::restoreSettings()
{
    BasicSetupValues &v = basicSetupValues();
    restore_factory_settings();
    if (m_stats) {
        set_device_mode(m_savedDeviceMode);
    } else {
        if (v.savedTouchCount != 0) set_config_param(CfgTouchCount, v.savedTouchCount);
        if (v.newFtmOn != 0) set_config_param(CfgFtmOn, v.newFtmOn);
        if (v.newFtmOff != 0) set_config_param(CfgFtmOff, v.newFtmOff);
    }
}

int K2SetupSensDialog::nextState100(int state)
{
    BasicSetupValues &v = basicSetupValues();
    switch (state) {
    case SaveSettings:
        return RestoreDefaults;
    case RestoreDefaults:
        return EqualizeSensor;
    case EqualizeSensor:
        v.touchThreshold = 50;
        v.noiseLevel = 10;
        m_retryCount = 0;
        return GetTouch;
    case GetTouch:
        return ReleaseTouch;
    case ReleaseTouch:
        if (m_touchCount > 4) {
            analyseTouches();
            return Finished;
        }
        return GetTouch;
    case ChangeSens100:
        return NotfyChgSen100;
    case NotfyChgSen100:
        return EqualizeSensor;
    case RestoreSettings:
        return RestoreSettings;
    default:
        return state + 1;
    }
}

int K2SetupSensDialog::nextStateMT(int state)
{
    BasicSetupValues &v = basicSetupValues();
    switch (state) {
    case EqualizeSensor:
        v.noiseLevel = 50;
        v.touchThreshold = 120;
        m_retryCount = 0;
        v.palmThreshold = 0;
        sensorSizeFromStatus();
        return GetTouch;
    case GetTouch:
        return ReleaseTouch;
    case ReleaseTouch:
        if (m_touchCount > 4) {
            analyseTouches();
            return Finished;
        }
        return GetTouch;
    case RestoreSettings:
        return RestoreSettings;
    default:
        return state + 1;
    }
}

int K2SetupSensDialog::stateTicksMT(int state) const
{
    switch (state) {
    case SaveSettings:
        return 60;
    case RestoreDefaults:
        return get_device_family() == FAMILY_300 ? 240 : 40;
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
        return 40;
    case EqualizeSensor:
        return 20;
    case GetNoiseProfile:
        return 60;
    case GetTouch:
        return 80;
    case ReleaseTouch:
        return 200;
    case Confirm:
        return 20;
    case Finished:
        return 12000;
    case FailedNoTouch:
        return 80;
    case FailedNoRelease:
        return 200;
    default:
        return 60;
    }
}

int K2SetupSensDialog::stateTicks100(int state) const
{
    switch (state) {
    case SaveSettings:
        return 60;
    case RestoreDefaults:
        return 40;
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
        return 60;
    case EqualizeSensor:
        return 40;
    case GetNoiseProfile:
        return 60;
    case GetTouch:
        return 10;
    case ReleaseTouch:
        return 200;
    case Confirm:
        return 20;
    case Finished:
        return 12000;
    case FailedNoTouch:
        return 80;
    case FailedNoRelease:
        return 200;
    case NotfyChgSen100:
        return 20;
    default:
        return 60;
    }
}

// ---------------------------------------------------------------------------
// Analysis
// ---------------------------------------------------------------------------

bool K2SetupSensDialog::evaluateGetTouch()
{
    BasicSetupValues &v = basicSetupValues();
    if (m_stats) {
        ++v.attemptCount;
        if (v.belowCount > 0) {
            int p = m_stats->peakValue();
            if (p < 24) {
                if (v.attemptCount > 12) {
                    ++v.coarseLevel;
                    if (v.coarseLevel > 4) {
                        m_state = FailedNoTouch;
                    } else {
                        m_state = ChangeSens100;
                        set_controller_sensitivity(v.coarseLevel);
                    }
                }
            } else if (p < v.touchThreshold) {
                v.touchThreshold = u16(p - 4);
            }
            clearAccumulators();
            ++m_retryCount;
            m_ticksLeft = (this->*m_stateTicks)(m_state);
            return false;
        }
        if (v.aboveCount <= 29) {
            ++m_retryCount;
            m_ticksLeft = 10;
            return false;
        }
    } else if (v.aboveCount <= 9) {
        v.touchThreshold = u16(v.touchThreshold - 10);
        clearAccumulators();
        m_ticksLeft = 80;
        ++m_retryCount;
        if (m_retryCount > 9 || v.touchThreshold <= v.noiseLevel) m_state = FailedNoTouch;
        return false;
    }
    if (processPseudoTouch()) {
        m_unmeasuredWindows = 0;
        return true;
    }
    // Nothing measurable (no wire count to place the samples): the window is
    // tried again rather than keeping the previous run's record, but not for
    // ever.
    clearAccumulators();
    ++m_retryCount;
    m_ticksLeft = (this->*m_stateTicks)(m_state);
    if (++m_unmeasuredWindows > kMaxUnmeasuredWindows) m_state = FailedNoTouch;
    return false;
}

bool K2SetupSensDialog::processPseudoTouch()
{
    BasicSetupValues &v = basicSetupValues();
    int bestX = -1, bestY = -1, bestSumX = 0, bestSumY = 0;
    for (int i = 0; i < m_xWires && i < SETUP_X_WIRES_MAX; ++i) {
        if (v.countX[i] != 0 && v.sumX[i] > bestSumX) {
            bestSumX = v.sumX[i];
            bestX = i;
        }
    }
    for (int i = 0; i < m_yWires && i < SETUP_Y_WIRES_MAX; ++i) {
        if (v.countY[i] != 0 && v.sumY[i] > bestSumY) {
            bestSumY = v.sumY[i];
            bestY = i;
        }
    }
    if (bestY < 0) fputs("processPseudoTouch - ZERO raw data! \n", stderr);
    if (bestX < 0 || bestY < 0) return false;
    int avgX = v.sumX[bestX] / v.countX[bestX];
    int avgY = v.sumY[bestY] / v.countY[bestY];
    if (avgX < 1 || avgY < 1) return false;
    int strength = m_stats ? std::min(v.minX[bestX], v.minY[bestY]) : (avgX + avgY) / 2;
    if (m_touchCount < 1 || m_touchCount > SETUP_TOUCHES) return false;
    v.touches[m_touchCount - 1] = {strength, bestX, bestY};
    return true;
}

void K2SetupSensDialog::analyseTouches()
{
    BasicSetupValues &v = basicSetupValues();
    for (const TouchRecord &t : v.touches)
        m_weakestTouch = std::min(m_weakestTouch, t.strength);
    if (m_weakestTouch - v.noiseLevel > 0) {
        if (m_stats) {
            int t = m_weakestTouch - 4;
            v.touchThreshold = u16(t <= 9 ? 10 : t);
        } else {
            v.touchThreshold = u16(touchThresholdFor(m_weakestTouch, m_sensorSize));
            v.palmThreshold = u16(palmThresholdFor(v.touchThreshold, m_sensorSize));
            if (v.savedTouchCount > 10) v.palmThreshold = 0;
        }
    }

    const TouchRecord &centre = v.touches[0];
    const TouchRecord &tl = v.touches[1];
    const TouchRecord &bl = v.touches[2];
    bool xLess = tl.xWire < centre.xWire;
    bool yLess = tl.yWire < centre.yWire;
    bool swap, flipX, flipY;
    if (xLess && yLess) {
        bool cLess = centre.yWire < bl.yWire;
        swap = !cLess;
        flipX = false;
        flipY = false;
    } else if (xLess) {
        bool cGreater = centre.yWire > bl.yWire;
        swap = !cGreater;
        flipX = !cGreater;
        flipY = cGreater;
    } else if (yLess) {
        bool cLess = centre.yWire < bl.yWire;
        swap = !cLess;
        flipX = cLess;
        flipY = !cLess;
    } else {
        bool cLess = centre.yWire < bl.yWire;
        swap = cLess;
        flipX = true;
        flipY = true;
    }
    if (m_stats && swap) flipX = !flipX;
    v.swapAxes = swap;
    v.flipX = flipX;
    v.flipY = flipY;
}

int K2SetupSensDialog::touchThresholdFor(int weakest, int size) const
{
    int t = weakest * 62 / 100;
    if (t > 300) t = 300;
    int floor = size == Size22inch ? 50 : 75;
    if (t < floor) t = floor;
    return t;
}

int K2SetupSensDialog::palmThresholdFor(int threshold, int size) const
{
    return palmRejectTableEntry(get_device_family(), size, threshold);
}

int K2SetupSensDialog::sensorSizeFromStatus()
{
    int v = status(StatSensorSize);
    int family = get_device_family();
    int size = SizeUnset;
    if (family == FAMILY_200) {
        if (v > 1740)
            size = Size55inch;
        else if (v > 1590)
            size = Size46inch;
        else if (v <= 1270)
            size = Size22inch;
        else
            size = Size32inch;
    } else if (family == FAMILY_300) {
        if (v > 1170)
            size = Size84inch;
        else if (v > 1080)
            size = Size72inch;
        else if (v > 1010)
            size = Size65inch;
        else
            size = Size55inch;
    }
    m_sensorSize = size;
    return size;
}

void K2SetupSensDialog::targetPosition(int width, int height, int c, int index)
{
    int x, y;
    switch (index) {
    case 0:
        x = c;
        y = c;
        break;
    case 1:
        x = c;
        y = height / 2;
        break;
    case 2:
        x = c;
        y = height - c;
        break;
    case 3:
        x = width / 2;
        y = height - c;
        break;
    case 4:
        x = width - c;
        y = height - c;
        break;
    case 5:
        x = width - c;
        y = height / 2;
        break;
    case 6:
        x = width - c;
        y = c;
        break;
    case 7:
        x = width / 2;
        y = c;
        break;
    default:
        x = width / 2;
        y = height / 2;
        break;
    }
    m_targetX = x;
    m_targetY = y;
}

void K2SetupSensDialog::writeResults()
{
    BasicSetupValues &v = basicSetupValues();
    bool failed = false;
    if (m_stats) {
        if (v.touchThreshold > 98) {
            emit APIResult(KelAPIResult::ControllerUpdateFailed);
            return;
        }
        failed |= set_touch_thresholds(u8(v.touchThreshold - 2), u8(v.touchThreshold)) == -1;
        failed |= set_axis_swap(v.swapAxes) == -1;
        failed |= set_axis_flip(v.flipX, v.flipY) == -1;
    } else {
        failed |= set_touch_threshold_upper(v.touchThreshold) == -1;
        failed |= set_palm_reject_threshold(v.palmThreshold) == -1;
        failed |= set_axis_swap(v.swapAxes) == -1;
        failed |= set_axis_flip(v.flipX, v.flipY) == -1;
    }
    emit APIResult(failed ? KelAPIResult::ControllerUpdateFailed : KelAPIResult::ControllerUpdated);
}

void K2SetupSensDialog::selfTestOrientation()
{
    // Centre, TL and BL wire positions for the eight layouts A to H.
    static const int layouts[8][6] = {
        {20, 20, 5, 5, 5, 35},   {20, 20, 5, 5, 35, 5},    {20, 20, 5, 35, 5, 5},
        {20, 20, 5, 35, 35, 35}, {20, 20, 35, 5, 5, 35},   {20, 20, 35, 5, 35, 5},
        {20, 20, 35, 35, 5, 5},  {20, 20, 35, 35, 35, 35},
    };
    BasicSetupValues &v = basicSetupValues();
    for (int s = 0; s < 8; ++s) {
        fprintf(stderr, "TEST for Select Axes Style %c\n", 'A' + s);
        const int *l = layouts[s];
        v.touches[0] = {100, l[0], l[1]};
        v.touches[1] = {100, l[2], l[3]};
        v.touches[2] = {100, l[4], l[5]};
        v.touches[3] = {100, l[4], l[5]};
        v.touches[4] = {100, l[4], l[5]};
        analyseTouches();
    }
}

QRect K2SetupSensDialog::textRectFromUnit() const
{
    return QRect(QPoint(7 * m_unit, m_unit), QPoint(width() - 7 * m_unit, height() / 3 - m_unit));
}

void K2SetupSensDialog::resetOrientation()
{
    BasicSetupValues &v = basicSetupValues();
    v.coarseLevel = 1;
    v.swapAxes = v.flipX = v.flipY = false;
}

// ---------------------------------------------------------------------------
// Keys and screen
// ---------------------------------------------------------------------------

void K2SetupSensDialog::keyPressEvent(QKeyEvent *event)
{
    if (m_state == Finished) {
        accept();
        return;
    }
    if (m_state == FailedNoTouch || m_state == FailedNoRelease || m_state == FailedCommsError ||
        event->key() == Qt::Key_Escape) {
        restoreSettings();
        reject();
    }
}

void K2SetupSensDialog::keyReleaseEvent(QKeyEvent *) {}

QString K2SetupSensDialog::stateText() const
{
    switch (m_state) {
    case RestoreDefaults:
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
    case EqualizeSensor: {
        QString s = tr("Setting factory defaults") + "\n" + tr("and equalizing sensor");
        if (m_state == RestoreDefaults && get_device_family() == FAMILY_300)
            s += QString(" (%1)").arg(m_ticksLeft / 20 + 4);
        return s + "\n\n" + tr("DO NOT TOUCH THE SENSOR") + "\n" + "\n";
    }
    case GetTouch:
        if (m_touchCount <= 1)
            return (tr("Place your finger on target ") + QString(" %1 \n") +
                    tr("and do not remove it") + "\n\n" + tr("Only one finger should be in") +
                    "\n" + tr("contact with the sensor") + "\n")
                       .arg(1) +
                   "\n";
        return (tr("Move a finger along the arrow to") + " \n" +
                tr("target %1 and hold it on the number") + "\n\n" +
                tr("Only one finger should be in ") + "\n" + tr("contact with the sensor") + "\n")
                   .arg(m_touchCount) +
               "\n";
    case ReleaseTouch:
        return QString("REMOVE FINGER FROM SENSOR\n") + "\n";
    case Finished:
        return tr("Basic Setup Complete") + "\n\n" + tr("Controller has been updated") + "\n\n" +
               tr("Press") + " \"ESC\" " + tr("key or touch and hold to exit");
    case FailedNoTouch:
        return tr("ERROR. Unable to detect touch") + "\n" + tr("Please see Integration Manual") +
               "\n" + tr("Press any key to exit") + "\n";
    case FailedNoRelease:
        return tr("ERROR. Unable to confirm finger removal") + "\n" + tr("Press any key to exit") +
               "\n";
    case ChangeSens100:
    case NotfyChgSen100:
        return tr("TOUCH SEQUENCE RESTART") + "\n" + tr("Changing coarse sensitivity") + "\n\n" +
               tr("DO NOT TOUCH THE SENSOR") + "\n" + "\n";
    default:
        return QString();
    }
}

QString K2SetupSensDialog::infoText()
{
    if (m_state != GetTouch || !m_stats) return QString();
    BasicSetupValues &v = basicSetupValues();
    m_stats->peakValue();
    return QString("\nCoarse Sensitivity: %1  Activation Threshold: %2  Deactivation Threshold: "
                   "%3\n")
        .arg(v.coarseLevel)
        .arg(int(v.touchThreshold) - 4)
        .arg(int(v.touchThreshold) - 6);
}

void K2SetupSensDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_state == FirstTouchMeasureB ? Qt::black : Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (m_state == SaveSettings) return;

    int w = width(), h = height();
    m_unit = std::min(w, h) / 30;
    targetPosition(w, h, m_unit, m_targetIndex);
    if (m_state == GetTouch) drawTarget(p);

    m_textRect = QRect(QPoint(7 * m_unit, m_unit), QPoint(w - 7 * m_unit, h / 3 - m_unit));
    m_infoRect =
        QRect(QPoint(7 * m_unit, h / 3 - m_unit + 1), QPoint(w - 7 * m_unit, h / 3 - m_unit + 40));

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_textRect);
    QFont f = font();
    f.setPointSize(std::max(1, std::min(w, h) / 75));
    setFont(f);
    p.setFont(f);

    QColor colour = Qt::darkBlue;
    switch (m_state) {
    case RestoreDefaults:
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
    case EqualizeSensor:
    case ReleaseTouch:
    case ChangeSens100:
    case NotfyChgSen100:
        colour = Qt::red;
        break;
    default:
        break;
    }
    p.setPen(colour);
    p.drawText(m_textRect, Qt::AlignCenter | Qt::TextWordWrap, stateText());
    p.setPen(Qt::red);
    p.drawText(m_infoRect, Qt::AlignCenter | Qt::TextWordWrap, infoText());
}

void K2SetupSensDialog::drawTarget(QPainter &p)
{
    const int x = m_targetX, y = m_targetY;
    const int r = m_unit - 1;
    const int cx = width() / 2, cy = height() / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(Qt::blue, Qt::SolidPattern));
    p.drawEllipse(QPoint(x, y), r, r);

    if (y != cy) {
        int dx = x - cx, dy = y - cy;
        QPoint tip(x - dx / 25, y - dy / 25);
        QPoint tail(cx + dx * 85 / 100, cy + dy * 85 / 100);
        double angle = (dx != 0 ? std::atan(double(dy) / double(dx)) : M_PI / 2) + M_PI;
        if (tip.x() < tail.x()) angle += M_PI;
        int s = std::max(std::abs(dx / 25), std::abs(dy / 25)) / 2;
        QPolygon head;
        head << QPoint(int(tip.x() + s * std::cos(angle + M_PI / 7)),
                       int(tip.y() + s * std::sin(angle + M_PI / 7)))
             << QPoint(int(tip.x() + s * std::cos(angle - M_PI / 7)),
                       int(tip.y() + s * std::sin(angle - M_PI / 7)))
             << tip << tip;
        p.setPen(QPen(Qt::blue, r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(tail, QPoint(x, y));
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(tail, tip);
        p.drawEllipse(QRect(tail - QPoint(r / 8, r / 8), QSize(r / 4, r / 4)));
        p.drawPolygon(head);
    }

    QFont f = p.font();
    f.setPointSize(18);
    f.setWeight(QFont::DemiBold); // Qt 4's weight 63
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(QPoint(x - 10, y - 10), QPoint(x + 10, y + 10)), Qt::AlignCenter,
               QString::number(m_touchCount));
    p.restore();
}

// ---------------------------------------------------------------------------
// SETUP verb
// ---------------------------------------------------------------------------

int runSetupVerb(const QStringList &)
{
    K2SetupSensDialog dialog(nullptr);
    dialog.setControllerStats(g_controllerStats);
    if (g_stayOnTop) dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.exec();
    return 0;
}
