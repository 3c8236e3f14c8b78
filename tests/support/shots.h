// Screenshots for review: <build>/shots/<name>.png.
#pragma once

#include <QString>

class QWidget;

QString shotPath(const QString &name);

// Saves a picture of `w`: on a real X server (xcb) the widget's part of its
// window as the server shows it, elsewhere the widget rendered by Qt. Shows
// the window if needed.
bool saveShot(QWidget *w, const QString &name);
