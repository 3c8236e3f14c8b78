#include "calibrationfit.h"

#include <cstdint>

bool calibrationTapsValid(QPoint t0, QPoint t5, QPoint t7)
{
    return t0.y() < t5.y() && t0.y() < t7.y() && t0.x() < t5.x() && t0.x() < t7.x() &&
           t5.y() < t7.y() && t7.x() < t5.x();
}

namespace
{

// The determinant is negative, so a zero numerator would give -0, which the
// calibration file would print as "-0.000000".
float quotient(int64_t num, int64_t den)
{
    const float q = float(double(num) / double(den));
    return q == 0.0f ? 0.0f : q;
}

} // namespace

bool fitCalibration(const QPoint taps[3], const QPoint targets[3], int width, int height,
                    float out[6])
{
    if (width <= 0 || height <= 0 || !calibrationTapsValid(taps[0], taps[1], taps[2])) return false;
    // 64-bit: the intercept numerators are products of three screen
    // co-ordinates and leave 32 bits on a full-HD screen.
    const int64_t x0 = taps[0].x(), y0 = taps[0].y();
    const int64_t x5 = taps[1].x(), y5 = taps[1].y();
    const int64_t x7 = taps[2].x(), y7 = taps[2].y();
    const int64_t X0 = targets[0].x(), Y0 = targets[0].y();
    const int64_t X5 = targets[1].x(), Y5 = targets[1].y();
    const int64_t X7 = targets[2].x(), Y7 = targets[2].y();

    // Negative for every valid set of taps, so never 0.
    const int64_t d = (y5 - y0) * (x7 - x5) + (x0 - x5) * (y7 - y5);

    out[0] = quotient((y5 - y0) * (X7 - X5) + (y7 - y5) * (X0 - X5), d);
    out[1] = quotient((x5 - x7) * (X0 - X5) + (X7 - X5) * (x0 - x5), d);
    float xi =
        quotient((x0 * X5 - x5 * X0) * y7 + (x5 * X7 - x7 * X5) * y0 + (x7 * X0 - x0 * X7) * y5, d);
    out[2] = float(double(xi) * 4096.0 / double(width));
    out[3] = quotient((y5 - y0) * (Y7 - Y5) + (y7 - y5) * (Y0 - Y5), d);
    out[4] = quotient((x5 - x7) * (Y0 - Y5) + (Y7 - Y5) * (x0 - x5), d);
    float yi =
        quotient((x0 * Y5 - x5 * Y0) * y7 + (x5 * Y7 - x7 * Y5) * y0 + (x7 * Y0 - x0 * Y7) * y5, d);
    out[5] = float(double(yi) * 4096.0 / double(height));
    return true;
}
