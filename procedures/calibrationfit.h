// The exact affine fit of the touch calibration: three taps (top-left,
// middle-right and bottom-middle targets) and their targets give the six
// CalibrationCoefficients.
#pragma once

#include <QPoint>

// The taps must keep the targets' order on the screen: top-left above and
// left of the other two, middle-right above and right of bottom-middle (all
// strict). Any other set (an axis flipped or swapped, collinear or repeated
// taps) gives no fit.
bool calibrationTapsValid(QPoint tap0, QPoint tap5, QPoint tap7);

// out: x_for_x_grad, y_for_x_grad, x_intr, x_for_y_grad, y_for_y_grad, y_intr;
// the intercepts in controller units (4096 span width or height). False,
// with out untouched, when the taps are not valid or the size is empty.
bool fitCalibration(const QPoint taps[3], const QPoint targets[3], int width, int height,
                    float out[6]);
