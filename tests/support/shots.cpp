/*
 * Saves test screenshots as PNG files under KELSET_SHOT_DIR, creating that directory on demand.
 * Under xcb it grabs the widget's rectangle from the window as the server shows it, after the
 * window is exposed; elsewhere Qt renders the widget itself.
 */
#include "shots.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

QString shotPath(const QString &name)
{
    QDir().mkpath(KELSET_SHOT_DIR);
    return QString(KELSET_SHOT_DIR) + "/" + name + ".png";
}

bool saveShot(QWidget *w, const QString &name)
{
    QPixmap shot;
    QWidget *window = w->window();
    if (!window->isVisible()) window->show();
    if (QGuiApplication::platformName() == "xcb") {
        if (!QTest::qWaitForWindowExposed(window)) return false;
        QTest::qWait(200); // let the server finish painting
        // The widget's offset inside its window, since grabWindow takes coordinates in the window.
        QPoint at = w->mapTo(window, QPoint(0, 0));
        shot =
            window->screen()->grabWindow(window->winId(), at.x(), at.y(), w->width(), w->height());
    } else {
        shot = w->grab();
    }
    return !shot.isNull() && shot.save(shotPath(name));
}
