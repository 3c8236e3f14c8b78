// Basic Setup's arithmetic: how a GetTouch window is judged, how a touch
// becomes a record, what the five records give, and where the targets lie.
#include <algorithm>
#include <cstdio>

#include "controllerstats.h"
#include "k2setupsensdialog.h"
#include "processstate.h"

namespace
{
// GetTouch windows in a row whose samples could not be placed on a wire.
constexpr int kMaxUnmeasuredWindows = 9;
} // namespace

const char *sensorSizeName(int code)
{
    static const char *const names[] = {"Unset",  "22inch", "32inch", "46inch", "55inch",
                                        "65inch", "72inch", "84inch", "Error"};
    if (code < 0 || code > SizeError) return "Error";
    return names[code];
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

bool K2SetupSensDialog::evaluateGetTouch()
{
    BasicSetupValues &v = g_basicSetupValues;
    if (stats_) {
        ++v.attemptCount;
        if (v.belowCount > 0) {
            int p = stats_->peakValue();
            if (p < 24) {
                if (v.attemptCount > 12) {
                    ++v.coarseLevel;
                    if (v.coarseLevel > 4) {
                        state_ = FailedNoTouch;
                    } else {
                        state_ = ChangeSens100;
                        set_controller_sensitivity(v.coarseLevel);
                    }
                }
            } else if (p < v.touchThreshold) {
                v.touchThreshold = u16(p - 4);
            }
            clearAccumulators();
            ++retryCount_;
            ticksLeft_ = stateTicks(state_);
            return false;
        }
        if (v.aboveCount <= 29) {
            ++retryCount_;
            ticksLeft_ = 10;
            return false;
        }
    } else if (v.aboveCount <= 9) {
        v.touchThreshold = u16(v.touchThreshold - 10);
        clearAccumulators();
        ticksLeft_ = 80;
        ++retryCount_;
        if (retryCount_ > 9 || v.touchThreshold <= v.noiseLevel) state_ = FailedNoTouch;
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
    if (++unmeasuredWindows_ > kMaxUnmeasuredWindows) state_ = FailedNoTouch;
    return false;
}

bool K2SetupSensDialog::processPseudoTouch()
{
    BasicSetupValues &v = g_basicSetupValues;
    int bestX = -1, bestY = -1, bestSumX = 0, bestSumY = 0;
    for (int i = 0; i < xWires_ && i < SETUP_X_WIRES_MAX; ++i) {
        if (v.countX[i] != 0 && v.sumX[i] > bestSumX) {
            bestSumX = v.sumX[i];
            bestX = i;
        }
    }
    for (int i = 0; i < yWires_ && i < SETUP_Y_WIRES_MAX; ++i) {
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
    int strength = stats_ ? std::min(v.minX[bestX], v.minY[bestY]) : (avgX + avgY) / 2;
    if (touchCount_ < 1 || touchCount_ > SETUP_TOUCHES) return false;
    v.touches[touchCount_ - 1] = {strength, bestX, bestY};
    return true;
}

void K2SetupSensDialog::analyseTouches()
{
    BasicSetupValues &v = g_basicSetupValues;
    for (const TouchRecord &t : v.touches)
        weakestTouch_ = std::min(weakestTouch_, t.strength);
    if (weakestTouch_ - v.noiseLevel > 0) {
        if (stats_) {
            int t = weakestTouch_ - 4;
            v.touchThreshold = u16(t <= 9 ? 10 : t);
        } else {
            v.touchThreshold = u16(touchThresholdFor(weakestTouch_, sensorSize_));
            v.palmThreshold = u16(palmThresholdFor(v.touchThreshold, sensorSize_));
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
    if (stats_ && swap) flipX = !flipX;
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
    int v = status(STATUS_SENSOR_SIZE);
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
    sensorSize_ = size;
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
    targetX_ = x;
    targetY_ = y;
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
    BasicSetupValues &v = g_basicSetupValues;
    v.coarseLevel = 1;
    v.swapAxes = v.flipX = v.flipY = false;
}
