/*
 * Runs Basic Setup as a full-screen modal dialog stepped by a timer. Each tick samples through the
 * family's flow (KLV100 when controller stats are given, MT otherwise), counts samples against the
 * thresholds in g_basicSetupValues, and calls changeState when the state's ticks run out or enough
 * samples arrived. changeState asks leaveState, which can refuse and set a state itself, then
 * takes the next state from the flow's step table, its tick count, and runs enterState. Touches
 * are judged and recorded by the k2setupanalysis functions; after the fifth release analyseTouches
 * sets thresholds and orientation. The defaults written on entering RestoreDefaults are handed to
 * switch_, so reject or a terminating signal puts the settings back until Finished forgets them.
 */
#include "k2setupsensdialog.h"

#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "familyprofile.h"
#include "k2setupsteps.h"
#include "processstate.h"

namespace
{

// What an end that cannot wait says is left switched.
Switched setupSwitched()
{
    // Built once and returned by value, so every turn and forget names the same Switched.
    static const Switched s_switched =
        bindSwitched("Basic Setup: the settings it changed are not restored");
    return s_switched;
}

} // namespace

namespace
{

// Target index by touchCount_: 1 is the centre (8), then top-left (0), bottom-left (2),
// bottom-right (4) and top-right (6); before any touch, 3.
const int kTargetOrder[6] = {3, 8, 0, 2, 4, 6};

// GetTouch windows in a row whose samples could not be placed on a wire.
constexpr int kMaxUnmeasuredWindows = 9;

bool fits16(long v)
{
    return v >= 0 && v <= 0xFFFF;
}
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
    // Names are indexed by state value; anything past NotfyChgSen100 or below 0 is "Undefined
    // State".
    if (state < 0 || state > NotfyChgSen100) return "Undefined State";
    return names[state];
}

K2SetupSensDialog::K2SetupSensDialog(QWidget *parent)
    : QDialog(parent), flow_(&SetupMtSteps::flow())
{
    // pause goes through this hook, and does nothing when it is empty.
    sleep_ = [](unsigned ms) { sleep_ms(ms); };
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &K2SetupSensDialog::tick);
    readWireCounts();
}

K2SetupSensDialog::~K2SetupSensDialog() = default;

void K2SetupSensDialog::readWireCounts()
{
    u8 w;
    // Held to the accumulators' size so a strange count cannot index past them.
    if (get_num_x_wires(&w) == 0) xWires_ = std::min<int>(w, SETUP_X_WIRES_MAX);
    if (get_num_y_wires(&w) == 0) yWires_ = std::min<int>(w, SETUP_Y_WIRES_MAX);
}

void K2SetupSensDialog::setControllerStats(ControllerStats *stats)
{
    readWireCounts();
    stats_ = stats;
    // Non-null stats select the KLV100 flow, null the MT flow; wire counts are read again first.
    flow_ = stats ? &SetupKlvSteps::flow() : &SetupMtSteps::flow();
}

void K2SetupSensDialog::reset()
{
    BasicSetupValues &v = g_basicSetupValues;
    v.noiseLevel = 50;
    firstTick_ = true;
    restoreFailed_ = false;
    state_ = SaveSettings;
    // One tick: the first tick's decrement reaches 0 and leaves SaveSettings at once.
    ticksLeft_ = 1;
    touchCount_ = 0;
    targetIndex_ = 3;
    unmeasuredWindows_ = 0;
    deviceModeRead_ = touchCountRead_ = false;
    updateFailed_ = false;
    // Ceiling for the minimum analyseSetupTouches takes over the five strengths.
    weakestTouch_ = 2000;
    sensorSize_ = 0;
    resetSetupOrientation(v);
    timer_->setInterval(tickInterval_);
    timer_->setSingleShot(false);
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
    // A terminating signal ends the run as Escape does.
    switch_.start([this] { escape(); });
    timer_->start();
    update();
    QDialog::exec();
    // 1 only when the run ended in Finished; the timer stops before switch_ ends so no tick writes
    // after it.
    bool finished = state_ == Finished;
    timer_->stop();
    switch_.end();
    return finished ? 1 : 0;
}

int K2SetupSensDialog::execNoChecks()
{
    reset();
    // Sixty ticks in the first state, with no signal handling and no Finished check on the result.
    ticksLeft_ = 60;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Modal before it is shown: exec() finds it shown and would not make it so.
    setModal(true);
    activateWindow();
    showFullScreen();
    timer_->start();
    return QDialog::exec();
}

void K2SetupSensDialog::pause(unsigned ms)
{
    if (sleep_) sleep_(ms);
}

u16 K2SetupSensDialog::status(u8 id)
{
    u16 v = 0;
    // A failed read counts as 0.
    if (get_status_param(id, &v) != 0) return 0;
    return v;
}

u16 K2SetupSensDialog::config(u8 id, u16 fallback)
{
    // Starts from `fallback` and ignores the call's result.
    u16 v = fallback;
    get_config_param(id, &v);
    return v;
}

// ---------------------------------------------------------------------------
// The tick
// ---------------------------------------------------------------------------

void K2SetupSensDialog::tick()
{
    BasicSetupValues &v = g_basicSetupValues;
    if (firstTick_) {
        update();
        firstTick_ = false;
    }

    int sample = 0;
    // The states up to GetNoiseProfile only repaint; the later ones take a sample through the
    // flow.
    if (state_ <= GetNoiseProfile) {
        update();
    } else {
        sample = flow_->sample(*this);
    }

    // A zero sample counts neither way; one under the threshold is counted, one at or above is
    // also placed on its wires.
    if (state_ == GetTouch && sample != 0) {
        if (sample < v.touchThreshold) {
            ++v.belowCount;
        } else {
            ++v.aboveCount;
            accumulate(sample);
        }
    }
    // Release counts samples at or below the noise level, zero ones included.
    if (state_ == ReleaseTouch && sample <= v.noiseLevel) ++v.belowCount;

    --ticksLeft_;

    if (state_ == Finished) {
        // At Finished a touch ends the run after a second's pause, the touch-and-hold exit the
        // text offers.
        if (touchPresent()) {
            pause(1000);
            accept();
            return;
        }
    } else if (ticksLeft_ <= 0 || (state_ == GetTouch && v.aboveCount > 30) ||
               (state_ == ReleaseTouch && v.belowCount > 4)) {
        changeState();
    }

    if (state_ == Finished) {
        // Repaints every other tick at Finished, otherwise every tenth.
        if (ticksLeft_ % 2 == 1) update();
    } else if (ticksLeft_ % 10 == 1) {
        update();
    }
}

void K2SetupSensDialog::accumulate(int sample)
{
    BasicSetupValues &v = g_basicSetupValues;
    int xi = 0, yi = 0;
    if (!flow_->sampleWires(*this, xi, yi)) return;
    // Positions near the top of the range map past the last wire (the right
    // and bottom targets of a 16:9 screen on 160 wires): they count on the
    // last wire, which is where the finger is.
    if (xWires_ <= 0 || yWires_ <= 0) return;
    // Held to the last wire, so a position past the wire range counts there.
    xi = std::clamp(xi, 0, xWires_ - 1);
    yi = std::clamp(yi, 0, yWires_ - 1);
    v.sumX[xi] += sample;
    ++v.countX[xi];
    v.minX[xi] = std::min(v.minX[xi], sample);
    v.sumY[yi] += sample;
    ++v.countY[yi];
    v.minY[yi] = std::min(v.minY[yi], sample);
}

void K2SetupSensDialog::clearAccumulators()
{
    BasicSetupValues &v = g_basicSetupValues;
    v.aboveCount = v.belowCount = 0;
    for (int i = 0; i < xWires_ && i < SETUP_X_WIRES_MAX; ++i) {
        v.sumX[i] = v.countX[i] = 0;
        // Minima restart at 2000 so the first sample lowers them; only the wires in use are
        // cleared.
        v.minX[i] = 2000;
    }
    for (int i = 0; i < yWires_ && i < SETUP_Y_WIRES_MAX; ++i) {
        v.sumY[i] = v.countY[i] = 0;
        v.minY[i] = 2000;
    }
}

bool K2SetupSensDialog::touchPresent()
{
    return flow_->touchPresent(*this);
}

u16 K2SetupSensDialog::readOffMax()
{
    u16 v = status(STATUS_FTM_OFF_MAX);
    // Up to three more reads, 50 ms apart, while the value is above 300; the last read is returned
    // either way.
    for (int i = 0; i < 3 && v > 300; ++i) {
        pause(50);
        v = status(STATUS_FTM_OFF_MAX);
    }
    return v;
}

void K2SetupSensDialog::stopOnFailure()
{
    // A failed state freezes the screen on its error; keys then leave.
    if (state_ == FailedNoTouch || state_ == FailedNoRelease || state_ == FailedCommsError) {
        timer_->stop();
        update();
    }
}

void K2SetupSensDialog::changeState()
{
    // Finished is never left by a tick; a refused leave keeps the state, or the one leaveState
    // set.
    if (state_ == Finished || !leaveState()) return;
    const int next = nextState(state_);
    state_ = next;
    ticksLeft_ = stateTicks(next);
    enterState(next);
    // After enterState, which counts the new touch on entering GetTouch.
    targetIndex_ = kTargetOrder[std::clamp(touchCount_, 0, 5)];
    stopOnFailure();
}

bool K2SetupSensDialog::leaveState()
{
    switch (state_) {
    case GetTouch:
        return leaveGetTouch();
    case ReleaseTouch:
        return leaveReleaseTouch();
    case FirstTouchMeasureW:
        measureWhiteScreen();
        break;
    case FirstTouchMeasureB:
        measureBlackScreen();
        setFtmThresholds();
        break;
    case EqualizeSensor:
        flow_->leaveEqualize(*this);
        break;
    default:
        break;
    }
    return true;
}

bool K2SetupSensDialog::leaveGetTouch()
{
    const int before = state_;
    if (evaluateGetTouch()) return true;
    // A failure verdict stops the run; ChangeSens100 and Retry keep it going.
    if (state_ != before) stopOnFailure();
    return false;
}

bool K2SetupSensDialog::leaveReleaseTouch()
{
    BasicSetupValues &v = g_basicSetupValues;
    v.attemptCount = 0;
    // More than 3 quiet samples; a release ended by the tick's count of 5 always passes, one ended
    // by the ticks running out may fail.
    if (v.belowCount > 3) return true;
    state_ = FailedNoRelease;
    update();
    stopOnFailure();
    return false;
}

void K2SetupSensDialog::measureWhiteScreen()
{
    offMaxWhite_ = readOffMax();
    pause(50);
    ftmOnThreshold_ = config(CONFIG_FTM_ON_THRESHOLD, ftmOnThreshold_);
    ftmOffThreshold_ = config(CONFIG_FTM_OFF_THRESHOLD, ftmOffThreshold_);
}

void K2SetupSensDialog::measureBlackScreen()
{
    offMaxBlack_ = readOffMax();
    // The larger of the white and black readings is kept for the off threshold.
    offMaxWhite_ = std::max(offMaxWhite_, offMaxBlack_);
    ftmOnMax_ = status(STATUS_FTM_ON_MAX);
    set_config_param(CONFIG_FTM_MODE, savedFtmMode_);
}

void K2SetupSensDialog::setFtmThresholds()
{
    BasicSetupValues &v = g_basicSetupValues;
    // A measurement so high that the new threshold would not fit in 16 bits
    // (it would wrap to a small, far too sensitive one) keeps the current
    // threshold.
    const long on = long(ftmOnMax_) + 10;
    // Thresholds are only raised: on-max plus 10, written when above the current one.
    if (fits16(on) && u16(on) > ftmOnThreshold_) {
        v.newFtmOn = u16(on);
        set_config_param(CONFIG_FTM_ON_THRESHOLD, v.newFtmOn);
    } else {
        v.newFtmOn = ftmOnThreshold_;
    }
    // 1.4 times the off-max: 200 gives 280, written only if above the current off threshold.
    const long off = long(1.4f * float(offMaxWhite_));
    if (fits16(off) && u16(off) > ftmOffThreshold_) {
        v.newFtmOff = u16(off);
        set_config_param(CONFIG_FTM_OFF_THRESHOLD, v.newFtmOff);
    } else {
        v.newFtmOff = ftmOffThreshold_;
    }
}

void K2SetupSensDialog::enterState(int state)
{
    BasicSetupValues &v = g_basicSetupValues;
    switch (state) {
    case RestoreDefaults:
        // A failed switch or a failed undo marks the run so runSetupVerb reports it.
        if (!switch_.turn(
                setupSwitched(), [this] { return switchToDefaults(); }, {[this] {
                    return libraryFailure(restoreSettings() ? 0 : -1)
                        .prefixed("the settings could not be restored");
                }},
                "the factory settings could not be set"))
            restoreFailed_ = true;
        break;
    case EqualizeSensor:
        flow_->enterEqualize(*this);
        clearAccumulators();
        v.attemptCount = 0;
        break;
    case GetTouch:
        ++touchCount_;
        clearAccumulators();
        break;
    case ReleaseTouch:
        clearAccumulators();
        v.aboveCount = v.belowCount = 0;
        break;
    case Finished:
        writeResults();
        // After the results are written, reject no longer restores the earlier settings.
        switch_.forget(setupSwitched());
        break;
    case NotfyChgSen100:
        flow_->enterNotifyChange(*this);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The family's flow
// ---------------------------------------------------------------------------

int K2SetupSensDialog::nextState(int state)
{
    if (state == EqualizeSensor) {
        // Leaving EqualizeSensor starts the touches with the retry count cleared.
        retryCount_ = 0;
        flow_->startTouches(*this);
    }
    // The fifth release ends the run: thresholds and orientation are derived, then Finished.
    if (state == ReleaseTouch && touchCount_ > 4) {
        analyseTouches();
        return Finished;
    }
    // States outside the flow's table go to the next number, and last 60 ticks.
    if (state < 0 || state >= int(std::size(flow_->steps))) return state + 1;
    return flow_->steps[state].next;
}

int K2SetupSensDialog::stateTicks(int state) const
{
    if (state < 0 || state >= int(std::size(flow_->steps))) return 60;
    return flow_->ticks(*flow_, state);
}

// ---------------------------------------------------------------------------
// The analysis, on this run's members
// ---------------------------------------------------------------------------

bool K2SetupSensDialog::evaluateGetTouch()
{
    // The last frame's peak, which the tick has read already.
    const int peak = flow_->lastPeak(*this);
    const GetTouchVerdict verdict =
        judgeGetTouch(g_basicSetupValues, flow_->klv100, peak, retryCount_);
    if (verdict == GetTouchVerdict::Extend) {
        // Ten more ticks of the same window, accumulators kept.
        ticksLeft_ = 10;
        return false;
    }
    if (verdict != GetTouchVerdict::Accept) {
        if (verdict == GetTouchVerdict::RaiseSensitivity) {
            // The new state is set here because changeState will not advance: enterState is not
            // run for ChangeSens100 or FailedNoTouch, and Retry stays in GetTouch.
            state_ = ChangeSens100;
            set_controller_sensitivity(g_basicSetupValues.coarseLevel);
        } else if (verdict == GetTouchVerdict::NoTouch) {
            state_ = FailedNoTouch;
        }
        clearAccumulators();
        ticksLeft_ = stateTicks(state_);
        return false;
    }
    if (processPseudoTouch()) {
        unmeasuredWindows_ = 0;
        return true;
    }
    // Nothing measurable (no wire count to place the samples): the window is
    // tried again rather than keeping the previous run's record, but not for
    // ever.
    clearAccumulators();
    ++retryCount_;
    ticksLeft_ = stateTicks(state_);
    // Ten unmeasured windows in a row end the run as no touch.
    if (++unmeasuredWindows_ > kMaxUnmeasuredWindows) state_ = FailedNoTouch;
    return false;
}

bool K2SetupSensDialog::processPseudoTouch()
{
    return recordSetupTouch(g_basicSetupValues, flow_->klv100, xWires_, yWires_, touchCount_);
}

void K2SetupSensDialog::analyseTouches()
{
    analyseSetupTouches(g_basicSetupValues, flow_->klv100, familyProfile().family, sensorSize_,
                        weakestTouch_);
}

int K2SetupSensDialog::touchThresholdFor(int weakest, int size) const
{
    return setupTouchThreshold(weakest, size);
}

int K2SetupSensDialog::palmThresholdFor(int threshold, int size) const
{
    return palmRejectTableEntry(familyProfile().family, size, threshold);
}

int K2SetupSensDialog::sensorSizeFromStatus()
{
    sensorSize_ = sensorSizeFromWord(familyProfile().family, status(STATUS_SENSOR_SIZE));
    return sensorSize_;
}

void K2SetupSensDialog::targetPosition(int width, int height, int margin, int index)
{
    const SetupPoint p = setupTargetPosition(width, height, margin, index);
    targetX_ = p.x;
    targetY_ = p.y;
}

void K2SetupSensDialog::selfTestOrientation()
{
    // Centre, TL and BL wire positions for the eight layouts A to H.
    static const int layouts[8][6] = {
        {20, 20, 5, 5, 5, 35},   {20, 20, 5, 5, 35, 5},    {20, 20, 5, 35, 5, 5},
        {20, 20, 5, 35, 35, 35}, {20, 20, 35, 5, 5, 35},   {20, 20, 35, 5, 35, 5},
        {20, 20, 35, 35, 5, 5},  {20, 20, 35, 35, 35, 35},
    };
    BasicSetupValues &v = g_basicSetupValues;
    for (int s = 0; s < 8; ++s) {
        fprintf(stderr, "TEST for Select Axes Style %c\n", 'A' + s);
        const int *l = layouts[s];
        // Touches 4 and 5 repeat BL; analyseTouches also takes strength 100 as weakest and may
        // change the thresholds.
        v.touches[0] = {100, l[0], l[1]};
        v.touches[1] = {100, l[2], l[3]};
        v.touches[2] = {100, l[4], l[5]};
        v.touches[3] = {100, l[4], l[5]};
        v.touches[4] = {100, l[4], l[5]};
        analyseTouches();
    }
}

void K2SetupSensDialog::resetOrientation()
{
    resetSetupOrientation(g_basicSetupValues);
}

// ---------------------------------------------------------------------------
// Keys and the ways out
// ---------------------------------------------------------------------------

void K2SetupSensDialog::keyPressEvent(QKeyEvent *event)
{
    // In Finished or a failed state any key leaves; otherwise only Escape.
    if (state_ == Finished || state_ == FailedNoTouch || state_ == FailedNoRelease ||
        state_ == FailedCommsError || event->key() == Qt::Key_Escape)
        escape();
}

void K2SetupSensDialog::escape()
{
    if (state_ == Finished) {
        timer_->stop();
        // Accepting in Finished makes exec return 1.
        accept();
        return;
    }
    reject();
}

void K2SetupSensDialog::reject()
{
    // A tick already due would otherwise run after the restore and keep
    // its writes.
    timer_->stop();
    // A failed put-back marks the run, so runSetupVerb returns -1.
    if (!switch_.putBack()) restoreFailed_ = true;
    QDialog::reject();
}

// Releases are swallowed, none reaching QDialog.
void K2SetupSensDialog::keyReleaseEvent(QKeyEvent *) {}

// ---------------------------------------------------------------------------
// SETUP verb
// ---------------------------------------------------------------------------

int runSetupVerb(const QStringList &)
{
    K2SetupSensDialog dialog(nullptr);
    dialog.setControllerStats(g_controllerStats);
    if (g_stayOnTop) dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.exec();
    // 0 whether or not the setup finished; -1 only when settings could not be restored.
    return dialog.restoreFailed() ? -1 : 0;
}
