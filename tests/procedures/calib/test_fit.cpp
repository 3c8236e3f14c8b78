// The exact affine fit through the top-left, middle-right and bottom-middle
// taps, and the taps it refuses.
#include "calibrationfit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Targets of a w x h dialog at indexes 0, 5 and 7 (r = max(w, h) / 20).
void targetsFor(int w, int h, QPoint out[3])
{
    const int r = std::max(w, h) / 20;
    out[0] = QPoint(r, r);
    out[1] = QPoint(w - r, h / 2);
    out[2] = QPoint(w / 2, h - r);
}

// Raw taps that a controller with the mapping target = A * tap + b would send.
QPoint inverse(QPoint t, double a, double b, double c, double d, double e, double f)
{
    // t.x = a x + b y + c, t.y = d x + e y + f
    const double det = a * e - b * d;
    const double x = (e * (t.x() - c) - b * (t.y() - f)) / det;
    const double y = (a * (t.y() - f) - d * (t.x() - c)) / det;
    return QPoint(int(std::lround(x)), int(std::lround(y)));
}

} // namespace

TEST(CalibrationFit, Table)
{
    struct Case {
        const char *name;
        int w, h;
        double a, b, c, d, e, f; // target = (a x + b y + c, d x + e y + f), pixels
    } cases[] = {
        {"identity", 800, 600, 1, 0, 0, 0, 1, 0},
        {"shift", 800, 600, 1, 0, 40, 0, 1, -30},
        {"scale", 1024, 768, 2, 0, 0, 0, 0.5, 0},
        {"shear", 800, 600, 1, 0.25, 0, 0, 1, 0},
        // Products of three co-ordinates leave 32 bits here.
        {"4k shift", 3840, 2160, 1, 0, 100, 0, 1, 50},
        {"4k scaled", 3840, 2160, 4, 0, -7680, 0, 4, -4320},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        QPoint targets[3], taps[3];
        targetsFor(k.w, k.h, targets);
        for (int i = 0; i < 3; ++i)
            taps[i] = inverse(targets[i], k.a, k.b, k.c, k.d, k.e, k.f);
        float out[6];
        ASSERT_TRUE(fitCalibration(taps, targets, k.w, k.h, out));
        // Exact through the three taps (up to the rounding of the taps).
        for (int i = 0; i < 3; ++i) {
            const double X = out[0] * taps[i].x() + out[1] * taps[i].y() + out[2] * k.w / 4096.0;
            const double Y = out[3] * taps[i].x() + out[4] * taps[i].y() + out[5] * k.h / 4096.0;
            EXPECT_NEAR(X, targets[i].x(), 0.01) << i;
            EXPECT_NEAR(Y, targets[i].y(), 0.01) << i;
        }
        EXPECT_NEAR(out[0], k.a, 0.01);
        EXPECT_NEAR(out[1], k.b, 0.01);
        EXPECT_NEAR(out[3], k.d, 0.01);
        EXPECT_NEAR(out[4], k.e, 0.01);
        EXPECT_NEAR(out[2], k.c * 4096 / k.w, 2.0 * 4096 / k.w); // two pixels
        EXPECT_NEAR(out[5], k.f * 4096 / k.h, 2.0 * 4096 / k.h);
    }
}

TEST(CalibrationFit, PerfectTapsGiveTheIdentityExactly)
{
    QPoint t[3];
    targetsFor(1920, 1080, t);
    float out[6];
    ASSERT_TRUE(fitCalibration(t, t, 1920, 1080, out));
    const float want[6] = {1, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i], want[i]) << i;
        EXPECT_FALSE(std::signbit(out[i])) << i; // no "-0.000000" in the file
    }
}

TEST(CalibrationFit, KnownCoefficients)
{
    // X = x + 10, Y = y - 20 on an 800 x 600 dialog: intercepts 10 * 4096 / 800
    // and -20 * 4096 / 600.
    QPoint targets[3];
    targetsFor(800, 600, targets);
    QPoint taps[3];
    for (int i = 0; i < 3; ++i)
        taps[i] = targets[i] - QPoint(10, -20);
    float out[6];
    ASSERT_TRUE(fitCalibration(taps, targets, 800, 600, out));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 51.2f);
    EXPECT_EQ(out[3], 0.0f);
    EXPECT_EQ(out[4], 1.0f);
    EXPECT_FLOAT_EQ(out[5], float(-20.0 * 4096 / 600));
}

TEST(CalibrationFit, RefusedTaps)
{
    QPoint targets[3];
    targetsFor(800, 600, targets);
    const QPoint good0(40, 40), good5(760, 300), good7(400, 560);
    struct Case {
        const char *name;
        QPoint t0, t5, t7;
    } cases[] = {
        {"x0 equal to x5", {760, 40}, good5, good7},
        {"x0 equal to x7", {400, 40}, good5, good7},
        {"y0 equal to y5", {40, 300}, good5, good7},
        {"y5 equal to y7", good0, {760, 560}, good7},
        {"x7 equal to x5", good0, good5, {760, 560}},
        {"all the same", good0, good0, good0},
        {"collinear", {100, 100}, {300, 300}, {200, 200}},
        {"x axis flipped", {760, 40}, {40, 300}, {400, 560}},
        {"y axis flipped", {40, 560}, {760, 300}, {400, 40}},
        {"axes swapped", {40, 40}, {300, 760}, {560, 400}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const QPoint taps[3] = {k.t0, k.t5, k.t7};
        float out[6] = {7, 7, 7, 7, 7, 7};
        EXPECT_FALSE(calibrationTapsValid(k.t0, k.t5, k.t7));
        EXPECT_FALSE(fitCalibration(taps, targets, 800, 600, out));
        EXPECT_EQ(out[0], 7.0f);
    }
    const QPoint taps[3] = {good0, good5, good7};
    float out[6];
    EXPECT_TRUE(fitCalibration(taps, targets, 800, 600, out));
    EXPECT_FALSE(fitCalibration(taps, targets, 0, 600, out));
}
