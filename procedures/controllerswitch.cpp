/*
 * Keeps a list of what a procedure switched on the controller, each entry with the writes that put
 * it back, and writes those when the run or the procedure asks. turn records an entry on its first
 * switch and then makes the write. putBack(what) undoes one entry during the run and keeps it if
 * that fails. putBack() empties the list, last switched first. end() runs that final pass and only
 * then drops the signal guard set up by start(). Whether a failed put back is reported depends on
 * failures_ and on the entry's said flag.
 */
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

bool ControllerSwitch::turn(Switched what, const std::function<int()> &write,
                            std::vector<PutBack> putBacks, std::string failure)
{
    noteSwitched(what);
    const auto it =
        std::find_if(held_.begin(), held_.end(), [what](const Held &h) { return h.what == what; });
    const bool took = write() == 0;
    // Kept here because reportRestoreFailure and push_back may change errno; it is restored before
    // returning, so the caller sees the write's own errno.
    const int err = errno;
    if (!took && !failure.empty() && failures_ == Failures::Said)
        reportRestoreFailure(failure.c_str());
    // Only the first switch of `what` stores its put backs. An entry is marked said when the write
    // took or when no failure text was given. A later switch that takes marks an existing entry
    // said but adds no put backs.
    if (it == held_.end())
        held_.push_back({what, std::move(putBacks), took || failure.empty()});
    else if (took)
        it->said = true; // it took now: what its put backs leave is news
    errno = err;
    return took;
}

bool ControllerSwitch::holds(Switched what) const
{
    return std::any_of(held_.begin(), held_.end(),
                       [what](const Held &h) { return h.what == what; });
}

bool ControllerSwitch::writePutBacks(const Held &held, bool *said)
{
    bool took = true;
    for (const PutBack &write : held.putBacks) {
        const std::string failed = write();
        if (failed.empty()) continue;
        took = false;
        if (failures_ == Failures::ToOwner) {
            *said = true;
            continue;
        }
        // The switch never took and its failure text was already reported, so a put back that
        // fails too is not reported a second time.
        if (!held.said) continue;
        reportRestoreFailure(failed.c_str());
        *said = true;
    }
    return took;
}

bool ControllerSwitch::putBack(Switched what)
{
    const auto it =
        std::find_if(held_.begin(), held_.end(), [what](const Held &h) { return h.what == what; });
    if (it == held_.end()) return true;
    bool said = false;
    // Left switched when it did not take: the end tries again.
    if (!writePutBacks(*it, &said)) return !said;
    held_.erase(it);
    clearSwitched(what);
    return true;
}

bool ControllerSwitch::putBack()
{
    bool said = false;
    while (!held_.empty()) {
        // Taken off the list before its writes run, so each entry is tried exactly once, even if
        // writes fail.
        const Held held = std::move(held_.back());
        held_.pop_back();
        // Tried once: what is not back by now is said and stays so.
        writePutBacks(held, &said);
        clearSwitched(held.what);
    }
    return !said;
}

bool ControllerSwitch::putBackNow(const PutBack &putBack)
{
    const std::string failed = putBack();
    if (failed.empty()) return true;
    // With ToOwner nothing is reported here, but the result is still false, so the owner can show
    // the failure.
    if (failures_ == Failures::Said) reportRestoreFailure(failed.c_str());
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
