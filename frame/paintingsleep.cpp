#include "paintingsleep.h"

#include "kelctrl.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

namespace
{

constexpr QEventLoop::ProcessEventsFlags kWindowSystemOnly =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers;

} // namespace

void sleepPainting(unsigned ms)
{
    // The end of the sleep cannot be a Qt timer, since timers stay out: a
    // timer file wakes the loop instead.
    const int fd = QCoreApplication::instance()
                       ? timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)
                       : -1;
    itimerspec at{};
    at.it_value.tv_sec = ms / 1000;
    at.it_value.tv_nsec = long(ms % 1000) * 1000000L + (ms == 0); // 0 would disarm it
    if (fd < 0 || timerfd_settime(fd, 0, &at, nullptr) != 0) {
        if (fd >= 0) close(fd);
        if (QCoreApplication::instance()) paintPending();
        sleep_ms(ms);
        return;
    }
    bool over = false;
    {
        QSocketNotifier end(fd, QSocketNotifier::Read);
        QObject::connect(&end, &QSocketNotifier::activated, [&over] { over = true; });
        while (!over)
            QCoreApplication::processEvents(kWindowSystemOnly | QEventLoop::WaitForMoreEvents);
    }
    close(fd);
}

void paintPending()
{
    QCoreApplication::processEvents(kWindowSystemOnly);
}
