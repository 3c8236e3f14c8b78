// Runs a modal view and looks at it from inside its loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "pagechecks.h"

namespace rawtest
{

// After `ms`, calls `inspect` with whether `view` is showing modally, then
// presses `key` on it. A second timer closes it if still open, so a failing
// test cannot hang. Both timers go with the returned guard: when the view
// never ran, the look cannot fire later into a caller's finished frame.
[[nodiscard]] inline std::unique_ptr<QObject>
atModal(int ms, QDialog *view, std::function<void(bool)> inspect, int key = Qt::Key_Escape)
{
    auto guard = std::make_unique<QObject>();
    QPointer<QDialog> d(view);
    QTimer::singleShot(ms, guard.get(), [d, inspect, key] {
        bool up = d && d->isVisible() && d->isModal();
        inspect(up);
        if (d && d->isVisible()) QTest::keyClick(d, Qt::Key(key));
    });
    QTimer::singleShot(ms + 5000, guard.get(), [d] {
        if (d && d->isVisible()) d->reject();
    });
    return guard;
}

} // namespace rawtest
