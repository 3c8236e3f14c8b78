// Basic Setup's arithmetic: how a GetTouch window is judged, how a touch
// becomes a record, what the five records give, and where the targets lie.
#include "k2setupanalysis.h"

#include <algorithm>
#include <cstdio>

#include "familyprofile.h"
#include "processstate.h"

// Starts from the struct's member defaults (coarseLevel 1, zeroed arrays) before any code runs;
// the functions below take their values by reference, and the dialog hands them this one.
constinit BasicSetupValues g_basicSetupValues;

const char *sensorSizeName(int code)
{
    static const char *const names[] = {"Unset",  "22inch", "32inch", "46inch", "55inch",
                                        "65inch", "72inch", "84inch", "Error"};
    // Codes outside 0 to SizeError get "Error" rather than indexing past the nine names.
    if (code < 0 || code > SizeError) return "Error";
    return names[code];
}

namespace
{

// The inches of each size code; 0 for Unset and Error.
int sizeInches(int code)
{
    static const int inches[] = {0, 22, 32, 46, 55, 65, 72, 84, 0};
    if (code < 0 || code > SizeError) return 0;
    return inches[code];
}

// Only codes 22inch to 84inch are searched, so 0 or any inch count not in the table gives
// SizeUnset.
int sizeCode(int inches)
{
    for (int code = Size22inch; code <= Size84inch; ++code)
        if (sizeInches(code) == inches) return code;
    return SizeUnset;
}

} // namespace

int palmRejectTableEntry(int family, int size, int threshold)
{
    const MtSizeGuide *guide = familyProfile(family).sizes;
    if (!guide) return 0;
    // Column of the family's palm table: 50 gives 0, 75 gives 1, and 300 gives 12 - 2 = 10, held
    // to 9.
    const int i = std::clamp(threshold / 25 - 2, 0, 9);
    const int inches = sizeInches(size);
    // The size is looked up among the guide's four inch counts; an Unset or Error size (0 inches)
    // never matches, which falls through to 300.
    for (int s = 0; s < 4; ++s)
        if (inches != 0 && guide->inches[s] == inches) return guide->palmSetup[s][i];
    return 300;
}

GetTouchVerdict judgeGetTouch(BasicSetupValues &v, bool klv100, int peak, int &retryCount)
{
    // On the KLV100 every window counts an attempt. Any sample below the threshold makes it a
    // retry: a weak peak (under 24) after more than 12 attempts raises coarseLevel and ends in
    // NoTouch past 4. A peak between 24 and the threshold lowers the threshold to 4 under it
    // (threshold 60, peak 40 gives 36).
    if (klv100) {
        ++v.attemptCount;
        if (v.belowCount > 0) {
            ++retryCount;
            if (peak < 24) {
                if (v.attemptCount > 12) {
                    ++v.coarseLevel;
                    return v.coarseLevel > 4 ? GetTouchVerdict::NoTouch
                                             : GetTouchVerdict::RaiseSensitivity;
                }
            } else if (peak < v.touchThreshold) {
                v.touchThreshold = u16(peak - 4);
            }
            return GetTouchVerdict::Retry;
        }
        // No sample was below the threshold, but 29 or fewer were above it: the window is extended
        // instead of judged.
        if (v.aboveCount <= 29) {
            ++retryCount;
            return GetTouchVerdict::Extend;
        }
    } else if (v.aboveCount <= 9) {
        // MT windows with 9 or fewer samples above the threshold lower it by 10 each time, failing
        // after ten retries or once it reaches the noise level.
        v.touchThreshold = u16(v.touchThreshold - 10);
        ++retryCount;
        if (retryCount > 9 || v.touchThreshold <= v.noiseLevel) return GetTouchVerdict::NoTouch;
        return GetTouchVerdict::Retry;
    }
    return GetTouchVerdict::Accept;
}

bool recordSetupTouch(BasicSetupValues &v, bool klv100, int xWires, int yWires, int touchCount)
{
    int bestX = -1, bestY = -1, bestSumX = 0, bestSumY = 0;
    // The strongest wire on each axis is the one with the largest sum; the strict comparison keeps
    // the first of equal sums, and a wire whose sum is not above 0 is never chosen.
    for (int i = 0; i < xWires && i < SETUP_X_WIRES_MAX; ++i) {
        if (v.countX[i] != 0 && v.sumX[i] > bestSumX) {
            bestSumX = v.sumX[i];
            bestX = i;
        }
    }
    for (int i = 0; i < yWires && i < SETUP_Y_WIRES_MAX; ++i) {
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
    // The KLV100 takes the weaker of the two wires' smallest samples; MT averages the two averages
    // (120 and 80 give 100).
    int strength = klv100 ? std::min(v.minX[bestX], v.minY[bestY]) : (avgX + avgY) / 2;
    if (touchCount < 1 || touchCount > SETUP_TOUCHES) return false;
    v.touches[touchCount - 1] = {strength, bestX, bestY};
    return true;
}

void analyseSetupTouches(BasicSetupValues &v, bool klv100, int family, int sensorSize,
                         int &weakestTouch)
{
    // `weakestTouch` is also an input: the minimum includes the value passed in (2000 from the
    // dialog's reset).
    for (const TouchRecord &t : v.touches)
        weakestTouch = std::min(weakestTouch, t.strength);
    if (weakestTouch - v.noiseLevel > 0) {
        if (klv100) {
            // KLV100 threshold is 4 under the weakest touch, at least 10: a weakest of 12 gives 8,
            // raised to 10.
            int t = weakestTouch - 4;
            v.touchThreshold = u16(t <= 9 ? 10 : t);
        } else {
            v.touchThreshold = u16(setupTouchThreshold(weakestTouch, sensorSize));
            v.palmThreshold = u16(palmRejectTableEntry(family, sensorSize, v.touchThreshold));
            if (v.savedTouchCount > 10) v.palmThreshold = 0;
        }
    }

    // Touch 1 is aimed at the centre target, 2 at the top-left and 3 at the bottom-left, so their
    // wire positions give the axes. Centre (20,20), TL (5,5), BL (5,35) puts TL below the centre
    // on both wires and the centre above BL on y: no swap and no flips.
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
    if (klv100 && swap) flipX = !flipX;
    v.swapAxes = swap;
    v.flipX = flipX;
    v.flipY = flipY;
}

int setupTouchThreshold(int weakest, int size)
{
    // 62% of the weakest touch, at most 300 and at least 50 on 22 inch, 75 otherwise: 200 gives
    // 124, 100 gives 62 (75 above 22 inch), 600 gives 300.
    int t = weakest * 62 / 100;
    if (t > 300) t = 300;
    int floor = size == Size22inch ? 50 : 75;
    if (t < floor) t = floor;
    return t;
}

int sensorSizeFromWord(int family, int word)
{
    const MtSizeGuide *guide = familyProfile(family).sizes;
    if (!guide) return SizeUnset;
    int s = 0;
    // Each boundary the word exceeds moves one size up the guide, to at most the fourth; the inch
    // count found is turned back into a size code.
    while (s < 3 && word > guide->wordAbove[s])
        ++s;
    return sizeCode(guide->inches[s]);
}

SetupPoint setupTargetPosition(int width, int height, int c, int index)
{
    // Indices 0 to 7 go from the top-left corner down the left edge, across the bottom and up the
    // right edge; on 1920 x 1080 with a margin of 36, index 4 is (1884, 1044).
    switch (index) {
    case 0:
        return {c, c};
    case 1:
        return {c, height / 2};
    case 2:
        return {c, height - c};
    case 3:
        return {width / 2, height - c};
    case 4:
        return {width - c, height - c};
    case 5:
        return {width - c, height / 2};
    case 6:
        return {width - c, c};
    case 7:
        return {width / 2, c};
    default:
        return {width / 2, height / 2};
    }
}

void resetSetupOrientation(BasicSetupValues &v)
{
    // Thresholds and accumulators are left as they are; only the sensitivity step and the axis
    // mapping restart.
    v.coarseLevel = 1;
    v.swapAxes = v.flipX = v.flipY = false;
}
