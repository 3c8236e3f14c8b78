/*
 * Reads one pixel from a fresh grab of the widget's rendering.
 */
#include "widgetpixel.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace widgettest
{

QColor pixelAt(QWidget *w, int x, int y)
{
    return w->grab().toImage().pixelColor(x, y);
}

} // namespace widgettest
