// Helpers for the widget tests and the screenshot program.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace widgettest
{

// Where screenshots go: <build>/shots/<name>.png.
QString shotPath(const QString &name);

// Saves a picture of `w`: on a real X server (xcb) the window as the server
// shows it, elsewhere the widget rendered by Qt. Shows `w` if needed.
bool saveShot(QWidget *w, const QString &name);

// The colour of one pixel of the widget as Qt renders it.
QColor pixelAt(QWidget *w, int x, int y);

// Runs the event loop for `ms`.
void pump(int ms);

} // namespace widgettest
