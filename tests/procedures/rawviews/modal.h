// Runs a modal view and looks at it from inside its loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "pagetest.h"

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

// From inside the modal loop: keeps the events flowing until `ready` holds
// (at most 4 s, under atModal's 5 s close), so a loaded machine's late first
// frames are waited for rather than judged.
inline bool waitUntil(const std::function<bool()> &ready)
{
    return QTest::qWaitFor(ready, 4000);
}

// Paths of the log's writes ending in `name`, with their bytes.
inline std::vector<std::string> writesTo(SimMount &sim, const std::string &name)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path.size() >= name.size() &&
            e.path.compare(e.path.size() - name.size(), name.size(), name) == 0)
            out.push_back(e.bytes);
    return out;
}

} // namespace rawtest
