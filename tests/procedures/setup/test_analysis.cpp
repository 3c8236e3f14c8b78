// The arithmetic of Basic Setup: thresholds, sensor size class, palm tables,
// orientation from the touch records, target positions.
#include <gtest/gtest.h>

#include "controllerstats.h"
#include "k2setupsensdialog.h"
#include "processstate.h"
#include "setupsim.h"

namespace
{

// Stores the strengths as touches 0, 1, 2 and on in order, each at wire 10, 10, so only the
// strengths differ.
void setStrengths(std::initializer_list<int> strengths)
{
    int i = 0;
    for (int s : strengths)
        g_basicSetupValues.touches[i++] = {s, 10, 10};
}

// One MT case: the size status word and what GetTouch would have left, with the touch and palm
// thresholds analyseTouches must produce.
struct ThresholdCase {
    const char *name;
    int family;
    int sizeStatus; // status word 231
    std::initializer_list<int> strengths;
    int noiseLevel;
    u16 savedTouchCount;
    u16 runningThreshold; // the threshold GetTouch left
    int wantThreshold;
    int wantPalm;
};

TEST(SetupAnalysis, MtThresholdsTable)
{
    // Read by case: a weakest equal to the noise level keeps the running threshold and zeroes
    // palm; a weakest of 600 is capped at 300; a saved touch count of 11 instead of 10 zeroes
    // palm; on 22inch a weakest of 70 gives the floor 50.
    const ThresholdCase cases[] = {
        {"32inch weakest 120", 200, 1300, {150, 120, 130, 140, 160}, 50, 10, 120, 75, 280},
        {"cap at 300", 200, 1300, {600, 700, 800, 900, 650}, 50, 10, 120, 300, 125},
        {"weakest at noise", 200, 1300, {50, 120, 130, 140, 160}, 50, 10, 90, 90, 0},
        {"many touches: palm off", 200, 1300, {150, 120, 130, 140, 160}, 50, 11, 120, 75, 0},
        {"22inch floor 50", 200, 1200, {70, 80, 90, 90, 90}, 50, 10, 120, 50, 375},
        {"22inch above floor", 200, 1200, {200, 210, 220, 230, 240}, 50, 10, 120, 124, 255},
        {"55inch on 200", 200, 1800, {300, 300, 300, 300, 300}, 50, 10, 120, 186, 100},
        {"300 family 84inch", 300, 1200, {250, 260, 270, 280, 290}, 50, 10, 120, 155, 145},
        {"300 family 55inch", 300, 900, {100, 260, 270, 280, 290}, 50, 10, 120, 75, 410},
    };
    for (const ThresholdCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = setuptest::startSim(c.family);
        sim->param(c.family, SimParam::Status, 0xE7, unsigned(c.sizeStatus));
        K2SetupSensDialog dlg(nullptr);
        // resetForTest comes first; the g_basicSetupValues fields are then set by hand as GetTouch
        // would have left them.
        dlg.resetForTest();
        dlg.sensorSizeFromStatus();
        BasicSetupValues &v = g_basicSetupValues;
        v.noiseLevel = c.noiseLevel;
        v.savedTouchCount = c.savedTouchCount;
        v.touchThreshold = c.runningThreshold;
        v.palmThreshold = 0;
        setStrengths(c.strengths);
        dlg.analyseTouches();
        EXPECT_EQ(v.touchThreshold, c.wantThreshold);
        EXPECT_EQ(v.palmThreshold, c.wantPalm);
    }
}

TEST(SetupAnalysis, Klv100Thresholds)
{
    auto sim = setuptest::startSim(100);
    ControllerStats stats;
    K2SetupSensDialog dlg(nullptr);
    // The KLV100 analysis is given a ControllerStats; no size class is read for this family.
    dlg.setControllerStats(&stats);
    struct {
        std::initializer_list<int> strengths;
        int noise;
        u16 running;
        int want;
    } cases[] = {
        {{12, 40, 40, 40, 40}, 10, 50, 10}, // 8 raised to 10
        {{13, 40, 40, 40, 40}, 10, 50, 10}, // 9 raised to 10
        {{60, 70, 80, 90, 65}, 10, 50, 56}, // weakest - 4
        {{10, 70, 80, 90, 65}, 10, 44, 44}, // at the noise level: kept
        {{14, 70, 80, 90, 65}, 10, 50, 10}, // 10 exactly
    };
    // One dialog serves every case, reset before each and fed the noise level, running threshold
    // and strengths.
    for (auto &c : cases) {
        dlg.resetForTest();
        BasicSetupValues &v = g_basicSetupValues;
        v.noiseLevel = c.noise;
        v.touchThreshold = c.running;
        setStrengths(c.strengths);
        dlg.analyseTouches();
        EXPECT_EQ(v.touchThreshold, c.want);
    }
}

TEST(SetupAnalysis, SensorSizeFromStatus)
{
    // Each pair straddles a boundary: on 200, above 1740 is 55inch, 1591 to 1740 46inch, 1271 to
    // 1590 32inch, below that 22inch; on 300, above 1170 84inch, 1081 to 1170 72inch, 1011 to 1080
    // 65inch, below that 55inch.
    struct {
        int family, value, want;
    } cases[] = {
        {200, 1741, Size55inch}, {200, 1740, Size46inch}, {200, 1591, Size46inch},
        {200, 1590, Size32inch}, {200, 1271, Size32inch}, {200, 1270, Size22inch},
        {200, 0, Size22inch},    {300, 1171, Size84inch}, {300, 1170, Size72inch},
        {300, 1081, Size72inch}, {300, 1080, Size65inch}, {300, 1011, Size65inch},
        {300, 1010, Size55inch}, {300, 0, Size55inch},
    };
    for (int family : {200, 300}) {
        auto sim = setuptest::startSim(family);
        K2SetupSensDialog dlg(nullptr);
        for (auto &c : cases) {
            if (c.family != family) continue;
            SCOPED_TRACE(c.value);
            sim->param(family, SimParam::Status, 0xE7, unsigned(c.value));
            EXPECT_EQ(dlg.sensorSizeFromStatus(), c.want);
            EXPECT_EQ(dlg.sensorSize(), c.want);
        }
    }
    // The KLV100 family has no size class.
    auto sim = setuptest::startSim(100);
    K2SetupSensDialog dlg(nullptr);
    EXPECT_EQ(dlg.sensorSizeFromStatus(), SizeUnset);
}

TEST(SetupAnalysis, PalmTableEdges)
{
    EXPECT_EQ(palmRejectTableEntry(200, Size22inch, 49), 375); // quotient 1 -> index 0
    EXPECT_EQ(palmRejectTableEntry(200, Size22inch, 75), 285);
    EXPECT_EQ(palmRejectTableEntry(200, Size46inch, 299), 125); // 11 - 2 = 9
    EXPECT_EQ(palmRejectTableEntry(300, Size72inch, 300), 95);  // held at 9
    EXPECT_EQ(palmRejectTableEntry(300, Size65inch, 125), 225);
    EXPECT_EQ(palmRejectTableEntry(200, Size65inch, 100), 300); // size not in the 200 table
    EXPECT_EQ(palmRejectTableEntry(300, Size22inch, 100), 300);
    // An unset size gives 300 like a size the table lacks; family 100 gives 0 for any size.
    EXPECT_EQ(palmRejectTableEntry(200, SizeUnset, 100), 300);
    EXPECT_EQ(palmRejectTableEntry(100, Size55inch, 100), 0);
    // Indexes past the known ones give fallback names: 9 gives Error for sizes, 17 Undefined State
    // for setup states.
    EXPECT_STREQ(sensorSizeName(7), "84inch");
    EXPECT_STREQ(sensorSizeName(9), "Error");
    EXPECT_STREQ(basicSetupStateName(15), "ChangeSens(100)");
    EXPECT_STREQ(basicSetupStateName(17), "Undefined State");
}

// Wire positions of the centre, top-left and bottom-left touches.
struct OrientCase {
    // bly is only the Y of the bottom-left touch; its X is fixed at wire 1.
    int cx, cy, tlx, tly, bly;
    bool swap, flipXMt, flipX100, flipY;
};

TEST(SetupAnalysis, OrientationTable)
{
    // The MT columns cover all eight combinations of swap, flipX and flipY; the KLV100 flipX
    // equals the MT one where swap is 0 and is its inverse where swap is 1.
    const OrientCase cases[] = {
        {20, 20, 5, 5, 35, 0, 0, 0, 0},   {20, 20, 5, 5, 20, 1, 0, 1, 0},
        {20, 20, 5, 20, 5, 0, 0, 0, 1},   {20, 20, 5, 35, 20, 1, 1, 0, 0},
        {20, 20, 20, 5, 35, 0, 1, 1, 0},  {20, 20, 35, 5, 5, 1, 0, 1, 1},
        {20, 20, 35, 35, 20, 0, 1, 1, 1}, {20, 20, 20, 20, 35, 1, 1, 0, 1},
    };
    for (int family : {200, 100}) {
        auto sim = setuptest::startSim(family);
        // Only the KLV100 run gets ControllerStats, created here and deleted after its rows; the
        // MT run passes nullptr.
        ControllerStats *stats = family == 100 ? new ControllerStats : nullptr;
        K2SetupSensDialog dlg(nullptr);
        dlg.setControllerStats(stats);
        int row = 0;
        for (const OrientCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "family " << family << " row " << ++row);
            dlg.resetForTest();
            BasicSetupValues &v = g_basicSetupValues;
            v.touches[0] = {100, c.cx, c.cy};
            v.touches[1] = {100, c.tlx, c.tly};
            v.touches[2] = {100, 1, c.bly};
            // Touches 4 and 5 only count for the strengths.
            v.touches[3] = {100, 0, 0};
            v.touches[4] = {100, 40, 40};
            dlg.analyseTouches();
            EXPECT_EQ(v.swapAxes, c.swap);
            EXPECT_EQ(v.flipX, family == 100 ? c.flipX100 : c.flipXMt);
            EXPECT_EQ(v.flipY, c.flipY);
        }
        delete stats;
    }
}

TEST(SetupAnalysis, PseudoTouchPicksLowestOfEqualSums)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    ASSERT_EQ(dlg.xWires(), 80);
    dlg.resetForTest();
    // State GetTouch with touch count 2 makes the pseudo touch land in touches[1].
    dlg.setStateForTest(GetTouch, 2);
    BasicSetupValues &v = g_basicSetupValues;
    for (int i = 0; i < 80; ++i)
        v.sumX[i] = v.countX[i] = 0;
    for (int i = 0; i < 48; ++i)
        v.sumY[i] = v.countY[i] = 0;
    // Wires 7 and 12 tie on the highest sum 300 though their means are 100 and 150; wire 7 wins as
    // the lower index, and 299 on wire 79 loses.
    v.sumX[7] = 300;
    v.countX[7] = 3;
    v.sumX[12] = 300;
    v.countX[12] = 2;
    v.sumX[79] = 299;
    v.countX[79] = 1;
    v.sumY[40] = 240;
    v.countY[40] = 2;
    ASSERT_TRUE(dlg.processPseudoTouch());
    EXPECT_EQ(v.touches[1].xWire, 7);
    EXPECT_EQ(v.touches[1].yWire, 40);
    // The strength is the mean of the chosen wires' averages: X wire 7 gives 300 / 3 = 100, Y wire
    // 40 gives 240 / 2 = 120, so 110.
    EXPECT_EQ(v.touches[1].strength, (100 + 120) / 2);

    // No Y data: nothing stored, the earlier record is left alone, no crash.
    v.touches[2] = {77, 1, 2};
    // Count 3 targets touches[2]; with every Y sum zero there is no Y wire to pick.
    dlg.setStateForTest(GetTouch, 3);
    v.sumY[40] = v.countY[40] = 0;
    EXPECT_FALSE(dlg.processPseudoTouch());
    EXPECT_EQ(v.touches[2].strength, 77);
}

TEST(SetupAnalysis, TargetPositions)
{
    auto sim = setuptest::startSim(200);
    K2SetupSensDialog dlg(nullptr);
    const int w = 1001, h = 601, c = 20;
    // Indexes 0 to 7 step round the border: (20, 20), (20, 300), (20, 581), (500, 581), (981,
    // 581), (981, 300), (981, 20), (500, 20); 8 is the centre (500, 300), and an index past 8
    // falls back to it. Halves truncate (1001 / 2 = 500) and far edges sit c inside (1001 - 20 =
    // 981).
    const int want[9][2] = {{c, c},         {c, h / 2}, {c, h - c}, {w / 2, h - c}, {w - c, h - c},
                            {w - c, h / 2}, {w - c, c}, {w / 2, c}, {w / 2, h / 2}};
    for (int i = 0; i < 9; ++i) {
        dlg.targetPosition(w, h, c, i);
        EXPECT_EQ(dlg.targetX(), want[i][0]) << i;
        EXPECT_EQ(dlg.targetY(), want[i][1]) << i;
    }
    dlg.targetPosition(w, h, c, 42);
    EXPECT_EQ(dlg.targetX(), w / 2);
    EXPECT_EQ(dlg.targetY(), h / 2);
}

} // namespace
