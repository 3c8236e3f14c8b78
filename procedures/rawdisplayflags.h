// The display flags of the raw views (setDisplayFlags).
#pragma once

// MT view: short marks at the corner of every 8th column and row.
constexpr int kDisplayGridMarks = 1;
// Both views: a white background rather than a dark grey one.
constexpr int kDisplayLightBackground = 8;
// What the command line and the Test Sensor page ask for.
constexpr int kDisplayGridOnLight = kDisplayGridMarks | kDisplayLightBackground;
