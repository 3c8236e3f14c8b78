// Waiting in the test's own event loop.
#pragma once

#include <QTest>

#include <functional>

// Runs the event loop until cond holds or ms pass; false if it never held.
inline bool spinUntil(const std::function<bool()> &cond, int ms)
{
    return QTest::qWaitFor(cond, ms);
}

// Runs the event loop for ms.
inline void pump(int ms)
{
    QTest::qWait(ms);
}
