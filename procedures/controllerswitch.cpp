#include "controllerswitch.h"

#include <algorithm>

ControllerSwitch::~ControllerSwitch()
{
    end();
}

void ControllerSwitch::start(std::function<void()> cancel)
{
    guard_.emplace(std::move(cancel));
}

bool ControllerSwitch::turn(Switched what, const std::function<bool()> &write,
                            std::vector<PutBack> putBacks, std::string failure)
{
    noteSwitched(what);
    const bool again = holds(what);
    const bool took = write();
    if (!took && !failure.empty()) reportRestoreFailure(failure.c_str());
    if (!again) held_.push_back({what, std::move(putBacks), took || failure.empty()});
    return took;
}

bool ControllerSwitch::holds(Switched what) const
{
    return std::any_of(held_.begin(), held_.end(),
                       [what](const Held &h) { return h.what == what; });
}

bool ControllerSwitch::putBackHeld(const Held &held)
{
    bool ok = true;
    for (const PutBack &write : held.putBacks) {
        const std::string failed = write();
        if (failed.empty() || !held.said) continue;
        reportRestoreFailure(failed.c_str());
        ok = false;
    }
    clearSwitched(held.what);
    return ok;
}

bool ControllerSwitch::putBack(Switched what)
{
    const auto it =
        std::find_if(held_.begin(), held_.end(), [what](const Held &h) { return h.what == what; });
    if (it == held_.end()) return true;
    // Off the list before the writes: a put back is tried once.
    const Held held = std::move(*it);
    held_.erase(it);
    return putBackHeld(held);
}

bool ControllerSwitch::putBack()
{
    bool ok = true;
    while (!held_.empty()) {
        const Held held = std::move(held_.back());
        held_.pop_back();
        ok &= putBackHeld(held);
    }
    return ok;
}

bool ControllerSwitch::putBackNow(const PutBack &putBack)
{
    const std::string failed = putBack();
    if (failed.empty()) return true;
    reportRestoreFailure(failed.c_str());
    return false;
}

void ControllerSwitch::forget(Switched what)
{
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [what](const Held &h) { return h.what == what; }),
                held_.end());
    clearSwitched(what);
}

void ControllerSwitch::end()
{
    putBack();
    // After the put backs: a held signal's end then has the right status.
    guard_.reset();
}
