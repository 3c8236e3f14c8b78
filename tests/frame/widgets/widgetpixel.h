// A widget's pixels as Qt renders them, for the widget tests and the
// screenshot program.
#pragma once

#include <QColor>

#include "qtwait.h"
#include "shots.h"

class QWidget;

namespace widgettest
{

// The colour of one pixel of the widget as Qt renders it.
QColor pixelAt(QWidget *w, int x, int y);

} // namespace widgettest
