// Waiting for a condition: the one wait the tests share. Header-only, so that
// a helper program built from the tests' headers needs no library for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// Looks at cond every `poll` until it holds or `limit` passes; false if it
// never held. `between`, when given, runs before each pause: the Qt form
// (spinUntil in qtwait.h) runs the event loop there, where the others must
// not (a child process or klvsim is what they wait for).
inline bool waitUntil(const std::function<bool()> &cond, std::chrono::milliseconds limit,
                      std::chrono::milliseconds poll = std::chrono::milliseconds(10),
                      const std::function<void()> &between = {})
{
    using Clock = std::chrono::steady_clock;
    // Already true: the loop is not run even once, as a spin might change it.
    if (cond()) return true;
    const auto end = Clock::now() + limit;
    do {
        if (between) between();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() > 0) std::this_thread::sleep_for(std::min(poll, left));
        if (cond()) return true;
    } while (Clock::now() < end);
    return false;
}
