/*
 * Runs a private Xvfb with a chosen window manager and finds where that manager places a process's
 * top-level window. The constructor starts Xvfb, reads its display number and opens a connection
 * kept in the X helper. It then starts the manager and waits until it claims WM_S0 and reparents a
 * probe window. Any failure leaves a message in error_, which ready() tests. placement scans the
 * root's children topmost first for a WM_STATE client with the process's _NET_WM_PID.
 * waitForWindow polls placement until it holds still, and waitForCoverage repeats that until the
 * frame equals the screen.
 */
#include "xvfbwm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "procrun.h"
#include "waituntil.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Window id 0 is None in Xlib, used here for "not found".
constexpr Window kNoWindow = 0;

// The display number Xvfb writes on `fd` once it listens.
std::string readDisplayNumber(int fd)
{
    std::string number;
    pollfd p{fd, POLLIN, 0};
    // Each poll waits up to 10 s, and the loop ends on a newline, timeout, error or end of file.
    // "7\n" gives "7"; no newline gives "", which the constructor treats as failure.
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    size_t nl = number.find('\n');
    return nl == std::string::npos ? std::string() : number.substr(0, nl);
}

// Windows come and go while the tree is walked; a request about one that has
// just gone must not end the test (Xlib's default handler exits).
int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

struct XvfbSession::X {
    Display *d = nullptr;
    Atom pidAtom = 0, wmState = 0;

    ~X()
    {
        if (d) XCloseDisplay(d);
    }

    bool viewable(Window w)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    }

    // type stays None (0) when the window lacks the property, so presence is tested whatever the
    // value. Only one unit is fetched, since the content is not used.
    bool hasProperty(Window w, Atom name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        bool found = XGetWindowProperty(d, w, name, 0, 1, False, AnyPropertyType, &type, &format,
                                        &n, &after, &data) == Success &&
                     type != 0;
        if (data) XFree(data);
        return found;
    }

    // -1 means no usable pid: the property is missing, of another type, or not a single 32-bit
    // value. With format 32, Xlib stores the value in an unsigned long.
    long windowPid(Window w)
    {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char *data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                               &data) == Success &&
            data && n == 1 && format == 32)
            pid = long(*reinterpret_cast<unsigned long *>(data));
        if (data) XFree(data);
        return pid;
    }

    // A window that cannot be read gives all zeros. The origin is in root coordinates, so a client
    // inside a frame reports its place on the screen, not its offset in the frame.
    XRect rootRect(Window w)
    {
        Window root, child;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XRect r;
        if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return r;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &r.x, &r.y, &child);
        r.width = int(width);
        r.height = int(height);
        return r;
    }

    std::string title(Window w)
    {
        char *name = nullptr;
        std::string out;
        // A window with no WM_NAME gives "".
        if (XFetchName(d, w, &name) && name) {
            out = name;
            XFree(name);
        }
        return out;
    }

    // A managed client of `pid` below `w`.
    Window findClient(Window w, long pid)
    {
        // The search is depth first over children in stacking order. A window counts only if it
        // carries WM_STATE, which managers set on clients they manage, has the matching pid and is
        // viewable.
        if (hasProperty(w, wmState) && windowPid(w) == pid && viewable(w)) return w;
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        Window found = kNoWindow;
        if (XQueryTree(d, w, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && found == kNoWindow; ++i)
                found = findClient(children[i], pid);
            if (children) XFree(children);
        }
        return found;
    }

    bool placement(long pid, XPlacement &out)
    {
        Window rootWindow = DefaultRootWindow(d), root, parent, *frames = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d, rootWindow, &root, &parent, &frames, &n)) return false;
        bool found = false;
        // XQueryTree lists children bottom to top, so counting down visits the topmost frame
        // first, and the first frame holding a match wins.
        for (unsigned i = n; i-- > 0 && !found;) { // topmost first
            Window client = findClient(frames[i], pid);
            if (client == kNoWindow) continue;
            out.client = rootRect(client);
            // frames[i] is the root's child: the manager's frame when it reparents, otherwise the
            // client itself, so frame then equals client.
            out.frame = rootRect(frames[i]);
            out.title = title(client);
            found = true;
        }
        if (frames) XFree(frames);
        return found;
    }
};

XvfbSession::XvfbSession(int width, int height, std::vector<std::string> windowManager)
    : width_(width), height_(height)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error_ = "pipe failed";
        return;
    }
    ProcSpec xs;
    xs.argv = {
        "Xvfb",      "-displayfd", "3",
        "-screen",   "0",          std::to_string(width) + "x" + std::to_string(height) + "x24",
        "-nolisten", "tcp",        "-noreset"};
    xs.timeoutSeconds = 600;
    xs.fds = {{3, fds[1]}};
    xvfb_ = std::make_unique<Proc>(xs);
    close(fds[1]);
    // When Xvfb did not start the pipe is not read, and the empty number covers both that and a
    // missing display number.
    std::string number = xvfb_->started() ? readDisplayNumber(fds[0]) : std::string();
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb (package xvfb) did not start";
        return;
    }
    display_ = ":" + number;
    // The handler is process-wide and set before the connection opens.
    XSetErrorHandler(ignoreXErrors);
    x_ = std::make_unique<X>();
    x_->d = XOpenDisplay(display_.c_str());
    if (!x_->d) {
        error_ = "cannot open " + display_;
        return;
    }
    x_->pidAtom = XInternAtom(x_->d, "_NET_WM_PID", False);
    x_->wmState = XInternAtom(x_->d, "WM_STATE", False);

    // The manager's name is kept for messages before the command is moved away; an empty command
    // gives an empty name.
    const std::string wm = windowManager.empty() ? std::string() : windowManager[0];
    ProcSpec ws;
    ws.argv = std::move(windowManager);
    ws.env = {{"DISPLAY", display_}};
    ws.timeoutSeconds = 600;
    wm_ = std::make_unique<Proc>(ws);
    if (!wm_->started()) {
        error_ = wm + " (package " + wm + ") did not start";
        return;
    }
    // The manager owns the selection a little before it serves map
    // requests; it is ready once it manages a probe window of ours.
    Display *d = x_->d;
    Atom selection = XInternAtom(d, "WM_S0", False);
    if (!waitUntil([&] { return XGetSelectionOwner(d, selection) != kNoWindow; }, 10s)) {
        error_ = wm + " took no screen";
        return;
    }
    bool managed = false;
    // Up to 40 probes of 500 ms each, about 20 s in all.
    for (int attempt = 0; attempt < 40 && !managed; ++attempt) {
        Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, probe);
        XFlush(d);
        managed = waitUntil(
            [&] {
                Window root, parent, *children = nullptr;
                unsigned n = 0;
                // A probe counts as managed only once its parent is no longer the root, that is,
                // the manager has reparented it, and it is viewable.
                bool ok = XQueryTree(d, probe, &root, &parent, &children, &n) &&
                          parent != DefaultRootWindow(d) && x_->viewable(probe);
                if (children) XFree(children);
                return ok;
            },
            500ms);
        // Each probe is destroyed and synced before the next attempt or the end.
        XDestroyWindow(d, probe);
        XSync(d, False);
    }
    // error_ left empty makes ready() true.
    if (!managed) error_ = wm + " manages no window";
}

XvfbSession::~XvfbSession()
{
    // The connection closes first, then the manager and then Xvfb each get SIGTERM and up to 5 s
    // to finish.
    x_.reset();
    for (std::unique_ptr<Proc> *p : {&wm_, &xvfb_}) {
        if (*p && (*p)->running()) {
            (*p)->kill(SIGTERM);
            (*p)->finish(5);
        }
        p->reset();
    }
}

bool XvfbSession::waitForWindow(pid_t pid, XPlacement &out, int ms)
{
    if (!ready()) return false;
    XPlacement last;
    int still = 0;
    bool seen = false;
    return waitUntil(
        [&] {
            XPlacement now;
            if (!x_->placement(pid, now)) {
                still = 0;
                return false;
            }
            // A look counts as still only when both frame and client match the previous look; a
            // title change does not count. Losing the window resets the count, so ten unchanged
            // looks after the first sighting are needed, eleven in all. out always holds the
            // latest placement seen, even on failure.
            still = (seen && now.frame == last.frame && now.client == last.client) ? still + 1 : 0;
            seen = true;
            last = now;
            out = now;
            return still >= 10;
        },
        // Still for ten looks 20 ms apart: settled for 200 ms.
        std::chrono::milliseconds(ms), 20ms);
}

bool XvfbSession::waitForCoverage(pid_t pid, XPlacement &out, int ms)
{
    if (!ready()) return false;
    // Each round waits for a settled window with the remaining time, at least 1 ms, and then
    // compares its frame with {0, 0, width, height}. A settled frame that does not cover the
    // screen is looked at again after 50 ms. A failed wait ends at once, leaving out as last seen.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        int left =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (!waitForWindow(pid, out, std::max(left, 1))) return false;
        if (out.frame == screen()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

bool XvfbSession::screenshot(const std::string &path)
{
    // Fails when the session is not ready.
    if (!ready()) return false;
    ProcSpec s;
    s.argv = {"import", "-display", display_, "-window", "root", path};
    s.timeoutSeconds = 20;
    return runProcess(s).status == 0;
}
