#include "xdisplay.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

void XCanvas::setForeground(unsigned long pixel)
{
    XSetForeground(c_.display, c_.gc, pixel);
}

void XCanvas::setLineWidth(int width)
{
    XSetLineAttributes(c_.display, c_.gc, static_cast<unsigned>(width), LineSolid, CapButt,
                       JoinMiter);
}

void XCanvas::fillRectangle(int x, int y, int width, int height)
{
    XFillRectangle(c_.display, c_.window, c_.gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
}

void XCanvas::drawRectangle(int x, int y, int width, int height)
{
    XDrawRectangle(c_.display, c_.window, c_.gc, x, y, static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
}

void XCanvas::drawLine(int x1, int y1, int x2, int y2)
{
    XDrawLine(c_.display, c_.window, c_.gc, x1, y1, x2, y2);
}

void XCanvas::drawPoint(int x, int y)
{
    XDrawPoint(c_.display, c_.window, c_.gc, x, y);
}

void XCanvas::fillCircle(int x, int y, int diameter)
{
    XFillArc(c_.display, c_.window, c_.gc, x, y, static_cast<unsigned>(diameter),
             static_cast<unsigned>(diameter), 0, 360 * 64);
}

void XCanvas::drawCircle(int x, int y, int diameter)
{
    XDrawArc(c_.display, c_.window, c_.gc, x, y, static_cast<unsigned>(diameter),
             static_cast<unsigned>(diameter), 0, 360 * 64);
}

void XCanvas::drawString(int x, int y, const char *text, int length)
{
    XDrawString(c_.display, c_.window, c_.gc, x, y, text, length);
}

int XCanvas::textWidth(const char *text, int length)
{
    return XTextWidth(c_.font, text, length);
}

int XCanvas::fontAscent()
{
    return c_.font->ascent;
}

int XCanvas::fontDescent()
{
    return c_.font->descent;
}

void XCanvas::flush()
{
    XFlush(c_.display);
}

namespace
{

// false: no usable display, the run ends at once. Other failures end the program.
bool setupWindow(const TapscopeOptions &options, DisplayContext &c)
{
    c = DisplayContext{};
    c.display = XOpenDisplay(nullptr);
    if (!c.display) return false;
    int opcode, event, error;
    if (!XQueryExtension(c.display, "XInputExtension", &opcode, &event, &error)) {
        XCloseDisplay(c.display);
        c.display = nullptr;
        return false;
    }

    c.root = DefaultRootWindow(c.display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(c.display, c.root, &attributes)) {
        fputs("XGetWindowAttributes error\n", stderr);
        exit(kExitRefused);
    }
    c.screen = DefaultScreen(c.display);
    DisplayGeometry &g = c.geometry;
    g.whitePixel = WhitePixel(c.display, c.screen);
    g.blackPixel = BlackPixel(c.display, c.screen);
    c.gc = DefaultGC(c.display, c.screen);
    g.screenWidth = DisplayWidth(c.display, c.screen);
    g.screenHeight = DisplayHeight(c.display, c.screen);
    g.rootWidth = attributes.width;
    g.rootHeight = attributes.height;

    XSizeHints hints{};
    if (options.fullScreen) {
        hints.width = g.rootWidth;
        hints.height = g.rootHeight;
        g.originX = 1;
        g.originY = 1;
    } else {
        hints.x = 2;
        hints.y = 30;
        hints.width = g.rootWidth - 4;
        hints.height = g.rootHeight - 60;
        g.originX = 2;
        g.originY = 30;
    }
    g.windowWidth = hints.width;
    g.windowHeight = hints.height;
    c.window = XCreateSimpleWindow(c.display, c.root, hints.x, hints.y, hints.width, hints.height,
                                   0, g.blackPixel, g.whitePixel);
    // The window asks for its place and size: without them a manager such as
    // twm has the user place it by hand. twm's default configuration heeds a
    // program's position (PPosition) only when told to, a user's always.
    hints.flags = USPosition | PPosition | PSize;
    XSetWMNormalHints(c.display, c.window, &hints);
    // Listen before mapping: a window manager that moves the window at once
    // must not leave us drawing at the first guess of its origin.
    XSelectInput(c.display, c.window, KeyPressMask | StructureNotifyMask | ExposureMask);
    XMapWindow(c.display, c.window);
    XFlush(c.display);

    c.font = XLoadQueryFont(c.display, "9x15");
    if (!c.font) {
        fputs("Cannot open '9x15' font\n", stderr);
        exit(kExitNoDevice);
    }
    XSetFont(c.display, c.gc, c.font->fid);
    XStoreName(c.display, c.window, windowTitle(options).c_str());
    return true;
}

// Where the window is now, in root coordinates, and its size.
void takePlacement(DisplayContext &c, int width, int height)
{
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(c.display, c.window, c.root, 0, 0, &x, &y, &child);
    c.geometry.originX = x;
    c.geometry.originY = y;
    c.geometry.windowWidth = width;
    c.geometry.windowHeight = height;
}

// An exposure's rectangles, gathered until its last one.
struct ExposedArea {
    ExposedArea() : region(XCreateRegion()) {}
    ~ExposedArea() { XDestroyRegion(region); }
    ExposedArea(const ExposedArea &) = delete;
    ExposedArea &operator=(const ExposedArea &) = delete;
    Region region;
};

// The contacts still down drawn again where the server lost the picture;
// the trails elsewhere are kept.
void redrawExposed(DisplayContext &c, TouchTracker &tracker, ExposedArea &area,
                   const XExposeEvent &ev)
{
    XRectangle r{static_cast<short>(ev.x), static_cast<short>(ev.y),
                 static_cast<unsigned short>(ev.width), static_cast<unsigned short>(ev.height)};
    XUnionRectWithRegion(&r, area.region, area.region);
    if (ev.count > 0) return;
    XSetRegion(c.display, c.gc, area.region);
    tracker.windowExposed();
    XSetClipMask(c.display, c.gc, None);
    XSubtractRegion(area.region, area.region, area.region);
}

void handleXEvents(DisplayContext &c, TouchTracker &tracker, ExposedArea &exposed)
{
    while (XPending(c.display)) {
        XEvent ev;
        XNextEvent(c.display, &ev);
        if (ev.type == KeyPress) {
            KeySym key = XLookupKeysym(&ev.xkey, 0);
            if (key == XK_Escape || key == XK_q) exit(kExitOk);
        } else if (ev.type == ConfigureNotify) {
            // A window manager may also resize it.
            takePlacement(c, ev.xconfigure.width, ev.xconfigure.height);
            tracker.redrawWindow();
        } else if (ev.type == Expose && !tracker.shown()) {
            // The first exposure: shown, and placed by now. A window manager
            // that moved it may tell so after mapping, or not at all.
            XWindowAttributes attributes;
            if (XGetWindowAttributes(c.display, c.window, &attributes))
                takePlacement(c, attributes.width, attributes.height);
            tracker.windowShown();
        } else if (ev.type == Expose) {
            redrawExposed(c, tracker, exposed, ev.xexpose);
        }
    }
}

// The records already waiting at the start, then the contacts found at the
// start that they left untold: logged at once, shown or not.
TouchTracker::Outcome readWaitingRecords(int fd, TouchTracker &tracker)
{
    // Bounded: a device that keeps reporting must not hold up the start.
    constexpr int kMaxReads = 64;
    for (int reads = 0; reads < kMaxReads; ++reads) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) break;
        const TouchTracker::Outcome outcome = tracker.readDevice(fd);
        if (outcome != TouchTracker::Outcome::Continue) return outcome;
    }
    tracker.logStartContacts();
    return TouchTracker::Outcome::Continue;
}

} // namespace

void runTouchTest(int fd, const TapscopeOptions &options, DisplayContext &c, TouchTracker &tracker)
{
    if (!setupWindow(options, c)) return;
    tracker.slotStateSource = [fd](SlotState &state) { return readSlotState(fd, state); };
    // Mapped, but not yet shown: a window manager places it first.
    if (tracker.startRun(false) == TouchTracker::Outcome::SlotLimit) exit(kExitSlotLimit);
    switch (readWaitingRecords(fd, tracker)) {
    case TouchTracker::Outcome::SlotLimit:
        exit(kExitSlotLimit);
    case TouchTracker::Outcome::ReadError:
        return;
    case TouchTracker::Outcome::Continue:
        break;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {ConnectionNumber(c.display), POLLIN, 0}};
    ExposedArea exposed;
    while (!tracker.exitFlag()) {
        handleXEvents(c, tracker, exposed);
        // One wait on the device and the X connection together, timed only
        // while the idle clear or the hold exit needs it. What was drawn goes
        // out first, and an event Xlib has already read must not wait.
        XFlush(c.display);
        const int timeout =
            XEventsQueued(c.display, QueuedAlready) > 0 ? 0 : tracker.waitTimeoutMs();
        const int ready = poll(fds, 2, timeout);
        if (ready < 0) {
            reportError(stderr, "select()", errno);
        } else if (ready > 0 && fds[0].revents != 0) {
            switch (tracker.readDevice(fd)) {
            case TouchTracker::Outcome::SlotLimit:
                exit(kExitSlotLimit);
            case TouchTracker::Outcome::ReadError:
                return; // the window stays; the caller cleans up
            case TouchTracker::Outcome::Continue:
                break;
            }
        }
        tracker.checkIdleAndHold();
    }
    // XCloseDisplay frees the server's side of the font, not Xlib's copy.
    XFreeFont(c.display, c.font);
    c.font = nullptr;
    XDestroyWindow(c.display, c.window);
    XCloseDisplay(c.display);
}
