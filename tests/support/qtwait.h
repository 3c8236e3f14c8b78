// Waiting in the test's own event loop.
#pragma once

#include <QCoreApplication>
#include <QTest>

#include <functional>

#include "waituntil.h"

// Runs the event loop until cond holds or ms pass; false if it never held.
// As QTest::qWaitFor: events (deferred deletes too) between looks, 10 ms apart.
inline bool spinUntil(const std::function<bool()> &cond, int ms)
{
    return waitUntil(cond, std::chrono::milliseconds(ms), std::chrono::milliseconds(10), [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
}

// Runs the event loop for ms.
inline void pump(int ms)
{
    QTest::qWait(ms);
}
