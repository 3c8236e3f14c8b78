/*
 * Runs a private Xvfb with openbox for tests and answers questions about its windows over one Xlib
 * connection. The constructor calls start, which launches Xvfb and reads the display number Xvfb
 * writes on an inherited descriptor. start then opens the display, launches openbox and waits
 * until openbox owns WM_S0 and shows a probe window. ok_ keeps the outcome and error_ the reason
 * for a failure. windowOf, geometry and viewable share the connection x_, which the destructor
 * closes before stopping openbox and then Xvfb.
 */
#include "xsession.h"

#include "procrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

// x_ is kept as void* so the header needs no Xlib; this casts it back.
Display *dpy(void *p)
{
    return static_cast<Display *>(p);
}

// A window may go away between two requests; that is no reason to exit.
int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

// The condition is checked before the deadline, so one already true succeeds even with zero
// seconds. Otherwise it sleeps 20 ms between looks and gives up once the deadline has passed.
bool XSession::waitFor(const std::function<bool()> &condition, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

XSession::XSession(int width, int height)
{
    ok_ = start(width, height);
}

bool XSession::start(int width, int height)
{
    int fds[2];
    // Xvfb writes its display number on the pipe's write end, given to it as descriptor 3
    // (-displayfd 3). O_CLOEXEC keeps both ends out of any other child.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return false;
    }
    ProcSpec xs;
    xs.argv = {
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    // A long limit, as the server must last for the whole session.
    xs.timeoutSeconds = 3600;
    xs.fds = {{3, fds[1]}};
    xvfb_ = std::make_unique<Proc>(xs);
    // The parent drops its copy of the write end, so if Xvfb ends the read below sees end of file
    // instead of waiting out the poll.
    close(fds[1]);
    if (!xvfb_->started()) {
        close(fds[0]);
        error_ = "Xvfb (package xvfb) is needed";
        return false;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reading continues until a newline arrives, and each poll waits up to 15 s. A timeout, error
    // or end of file ends the loop without a newline, which is reported below.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 15000) == 1) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb gave no display number";
        return false;
    }
    // "1\n" from Xvfb gives the display ":1".
    display_ = ":" + number.substr(0, number.find('\n'));
    // The handler is installed process-wide before the connection opens, so it covers every
    // request made from here on.
    XSetErrorHandler(ignoreErrors);
    x_ = XOpenDisplay(display_.c_str());
    if (!x_) {
        error_ = "cannot open " + display_;
        return false;
    }

    ProcSpec wm;
    wm.argv = {"openbox", "--sm-disable"};
    wm.env = {{"DISPLAY", display_}};
    wm.timeoutSeconds = 3600;
    wm_ = std::make_unique<Proc>(wm);
    if (!wm_->started()) {
        error_ = "openbox is needed";
        return false;
    }
    // openbox owns the window-manager selection a little before it serves map
    // requests, and a window mapped in between is never managed: it is ready
    // once a probe window of ours is shown.
    Display *d = dpy(x_);
    // WM_S0 is the window-manager selection of screen 0; a nonzero owner means openbox has claimed
    // the screen.
    Atom selection = XInternAtom(d, "WM_S0", False);
    if (!waitFor([&] { return XGetSelectionOwner(d, selection) != 0; }, 15)) {
        error_ = "openbox did not start";
        return false;
    }
    // Up to 40 probes of 0.5 s each, about 20 s in all. Each probe is destroyed, and the
    // destruction synced, before the next one or the return, so none is left behind.
    for (int attempt = 0; attempt < 40; ++attempt) {
        Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XFlush(d);
        const bool managed = waitFor([&] { return viewable(probe); }, 0.5);
        XDestroyWindow(d, probe);
        XSync(d, False);
        if (managed) return true;
    }
    error_ = "openbox manages no window";
    return false;
}

XSession::~XSession()
{
    // The connection closes while Xvfb is still up. openbox is stopped before Xvfb, whose display
    // it is attached to.
    if (x_) XCloseDisplay(dpy(x_));
    for (std::unique_ptr<Proc> *p : {&wm_, &xvfb_}) {
        // A running process gets SIGTERM and up to 5 s to finish; reset then destroys the Proc
        // whether or not it ran.
        if (*p && (*p)->running()) {
            (*p)->kill(SIGTERM);
            (*p)->finish(5);
        }
        p->reset();
    }
}

unsigned long XSession::windowOf(pid_t pid)
{
    Display *d = dpy(x_);
    if (!d) return 0;
    // The managed clients are listed in _NET_CLIENT_LIST on the root window. The length argument
    // counts 32-bit units, so at most 1024 windows are read.
    Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False);
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 1024, False, XA_WINDOW, &type, &format,
                           &n, &after, &data) != Success ||
        !data)
        return 0;
    // With format 32 Xlib hands back each item as a C long, so the buffer reads as an array of
    // Window.
    const Window *windows = reinterpret_cast<Window *>(data);
    Window found = 0;
    for (unsigned long i = 0; i < n && !found; ++i) {
        unsigned char *p = nullptr;
        unsigned long m = 0;
        if (XGetWindowProperty(d, windows[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &m,
                               &after, &p) == Success &&
            p) {
            // Only a single-value property counts, and the loop stops at the first matching client
            // in list order.
            if (m == 1 && pid_t(*reinterpret_cast<unsigned long *>(p)) == pid) found = windows[i];
            XFree(p);
        }
    }
    XFree(data);
    return found;
}

bool XSession::geometry(unsigned long window, int &x, int &y, int &width, int &height)
{
    Display *d = dpy(x_);
    XWindowAttributes a;
    if (!d || !XGetWindowAttributes(d, window, &a)) return false;
    Window child;
    // The origin is translated to root coordinates, so x and y are the window's place on the
    // screen, frame offset included. width and height exclude the border.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    width = a.width;
    height = a.height;
    return true;
}

bool XSession::viewable(unsigned long window)
{
    XWindowAttributes a;
    // x_ is checked first. An unknown or destroyed window makes XGetWindowAttributes return 0, so
    // the result is false.
    return x_ && XGetWindowAttributes(dpy(x_), window, &a) && a.map_state == IsViewable;
}

bool XSession::screenshot(const std::string &path)
{
    ProcSpec s;
    // ImageMagick's import grabs this display's root window. Exit status 0 is success, and 20 s
    // bounds a capture that hangs.
    s.argv = {"import", "-display", display_, "-window", "root", path};
    s.timeoutSeconds = 20;
    return runProcess(s).status == 0;
}
