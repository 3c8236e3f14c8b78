#include "paintnow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <QWindow>

void paintNow(QWidget *w)
{
    QElapsedTimer t;
    t.start();
    auto exposed = [w] { return w->windowHandle() && w->windowHandle()->isExposed(); };
    while (!exposed() && t.elapsed() < 500) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    }
    // The expose events of what a closed box uncovered come a moment later.
    QElapsedTimer settle;
    settle.start();
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QThread::msleep(5);
    } while (settle.elapsed() < 30);
    w->repaint();
}
