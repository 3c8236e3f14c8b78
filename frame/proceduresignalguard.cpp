#include "proceduresignalguard.h"

#include "endnotes.h"
#include "errorreason.h"
#include "signalholds.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

// The self-pipe lives as long as the process: the handler may write to it at
// any moment.
int s_wakeRead = -1;
QSocketNotifier *s_notifier = nullptr;
std::vector<ProcedureSignalGuard *> s_guards; // innermost last

void openWakePipe()
{
    if (s_wakeRead >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    s_wakeRead = fds[0];
    setHeldSignalWakeFd(fds[1]);
}

void drainWakePipe()
{
    char bytes[16];
    while (read(s_wakeRead, bytes, sizeof bytes) > 0) {
    }
}

} // namespace

void reportRestoreFailure(const char *what)
{
    const int err = errno;
    fprintf(stderr, "kelset: %s: %s\n", what, errorReason(err));
    fflush(stderr);
    noteRestoreFailed();
}

ProcedureSignalGuard::ProcedureSignalGuard(std::function<void()> cancel)
    : cancel_(std::move(cancel))
{
    openWakePipe();
    if (s_guards.empty() && s_wakeRead >= 0 && QCoreApplication::instance()) {
        // A byte left from a hold that ended without a signal's end is stale.
        drainWakePipe();
        s_notifier = new QSocketNotifier(s_wakeRead, QSocketNotifier::Read);
        QObject::connect(s_notifier, &QSocketNotifier::activated, &ProcedureSignalGuard::cancelAll);
    }
    s_guards.push_back(this);
    holdSignalsForProcedure();
}

ProcedureSignalGuard::~ProcedureSignalGuard()
{
    end();
}

void ProcedureSignalGuard::end()
{
    if (ended_) return;
    ended_ = true;
    s_guards.erase(std::remove(s_guards.begin(), s_guards.end(), this), s_guards.end());
    if (s_guards.empty()) {
        delete s_notifier;
        s_notifier = nullptr;
    }
    releaseSignalsForProcedure();
}

void ProcedureSignalGuard::cancelAll()
{
    drainWakePipe();
    // Innermost first; an outer procedure's cancel takes effect once the
    // inner one has returned. A cancel may end guards: work on a copy.
    const std::vector<ProcedureSignalGuard *> guards(s_guards.rbegin(), s_guards.rend());
    for (ProcedureSignalGuard *g : guards) {
        if (std::find(s_guards.begin(), s_guards.end(), g) == s_guards.end() || g->cancelled_)
            continue;
        g->cancelled_ = true;
        if (g->cancel_) g->cancel_();
    }
}
