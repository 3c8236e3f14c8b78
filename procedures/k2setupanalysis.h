// What Basic Setup derives from its touches, and the values a run leaves
// behind: plain arithmetic on those values, with no controller access and no
// Qt, so that the dialog builds on it.
#pragma once

#include "kelctrl.h"

enum SensorSize : int {
    SizeUnset = 0,
    Size22inch = 1,
    Size32inch = 2,
    Size46inch = 3,
    Size55inch = 4,
    Size65inch = 5,
    Size72inch = 6,
    Size84inch = 7,
    SizeError = 8,
};
const char *sensorSizeName(int code);

enum { SETUP_X_WIRES_MAX = 160, SETUP_Y_WIRES_MAX = 96, SETUP_TOUCHES = 5 };

struct TouchRecord {
    int strength = 0;
    int xWire = 0;
    int yWire = 0;
};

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

// What the last Basic Setup run left behind, shared by every dialog.
extern BasicSetupValues g_basicSetupValues;

// How a GetTouch window ends. All but Accept and Extend start the window
// again with the accumulators cleared.
enum class GetTouchVerdict {
    Accept,           // enough contact: the touch is to be recorded
    Extend,           // KLV100: contact, not yet enough; the window goes on
    Retry,            // too weak; on the MT families with a lower threshold
    RaiseSensitivity, // KLV100: coarseLevel was raised and is to be written
    NoTouch,          // no touch to be found
};
// Counts the window in `retryCount` unless it is accepted; `peak` is the last
// frame's peak (KLV100 only).
GetTouchVerdict judgeGetTouch(BasicSetupValues &v, bool klv100, int peak, int &retryCount);

// The record of touch `touchCount` (1 to 5) from the accumulators of the
// first `xWires` and `yWires` wires; false when they hold nothing measurable.
bool recordSetupTouch(BasicSetupValues &v, bool klv100, int xWires, int yWires, int touchCount);

// From the five records: `weakestTouch`, the thresholds and the orientation.
void analyseSetupTouches(BasicSetupValues &v, bool klv100, int family, int sensorSize,
                         int &weakestTouch);

// The MT touch threshold for the weakest touch on a sensor of `size`.
int setupTouchThreshold(int weakest, int size);

// Palm-rejection threshold for the family, size code and touch threshold:
// 300 for a size the family's table lacks, 0 for other families.
int palmRejectTableEntry(int family, int size, int threshold);

// The size code from the sensor-size status word.
int sensorSizeFromWord(int family, int word);

// Pixel position of target `index` on a width x height screen, `margin` in
// from its edges; the centre for any index but 0 to 7.
struct SetupPoint {
    int x = 0;
    int y = 0;
};
SetupPoint setupTargetPosition(int width, int height, int margin, int index);

// The orientation each run starts from, at the first coarse sensitivity.
void resetSetupOrientation(BasicSetupValues &v);
