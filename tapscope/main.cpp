// Tapscope: shows every contact of a multi-touch evdev device in an X window.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "tapscopecore.h"
#include "xdisplay.h"

namespace
{

// A closed standard descriptor would be taken by the device or the X
// connection, and the log or a message written into it.
void openClosedStandardStreams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free descriptor, so fd itself: those below it are open.
        if (open("/dev/null", O_RDWR) < 0) return;
    }
}

} // namespace

int main(int argc, char **argv)
{
    openClosedStandardStreams();
    // A log read by a pipe that closes (Tapscope -l | head) must not end the
    // test: the write fails instead, and the logging stops.
    signal(SIGPIPE, SIG_IGN);
    TapscopeOptions options;
    DisplayContext context;
    XCanvas canvas(context);
    SystemClock clock;
    TouchTracker tracker(options, context.geometry, canvas, clock, stdout, stderr);

    const char *device = nullptr;
    const int status = parseOptions(argc, argv, options, &device, stderr);
    if (status >= 0) return status;

    if (getuid() != 0) {
        fputs("Not running as root.\n", stderr);
        return kExitRefused;
    }
    const int fd = device ? open(device, O_RDONLY | O_NONBLOCK) : -1;
    if (fd < 0) {
        fputs("error: could not open device\n", stderr);
        return kExitNoDevice;
    }
    if (grabDevice(fd, 1) < 0) {
        fputs("error: could not grab the device\n", stderr);
        return kExitNoDevice;
    }
    if (queryDevice(fd, options.report, stdout, stderr) < 0) {
        // The grab goes with the process.
        printf("%s is not a Kelvane device\n", device);
        return kExitRefused;
    }

    runTouchTest(fd, options, context, tracker);

    grabDevice(fd, 0);
    close(fd);
    return kExitOk;
}
