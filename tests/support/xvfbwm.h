// A private X server with a window manager, for tests of windows that must
// cover the screen (full screen or maximised) and for screenshots: Xvfb on a
// display it picks itself (-displayfd), openbox (or another manager that
// takes the screen's WM_S0 selection) managing it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

class Proc;

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const XRect &o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
};

// The placement of a managed top-level window: its own area and that of the
// window manager's frame around it (the same when it has no decorations).
struct XPlacement {
    XRect client, frame;
    std::string title;
};

class XvfbSession
{
public:
    // `width` x `height` at 24 bits. Check ready() before use.
    XvfbSession(int width, int height,
                std::vector<std::string> windowManager = {"openbox", "--sm-disable"});
    ~XvfbSession(); // stops the manager and Xvfb
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    bool ready() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    const std::string &display() const { return display_; } // ":N"
    int width() const { return width_; }
    int height() const { return height_; }
    XRect screen() const { return {0, 0, width_, height_}; }

    // The shown top-level window of process `pid` (_NET_WM_PID), once the
    // window manager has placed it and it has kept its place for a moment;
    // false when none settles within `ms`.
    bool waitForWindow(pid_t pid, XPlacement &out, int ms = 10000);
    // The same for a window whose frame must come to cover the screen; gives
    // the last placement seen when it never does.
    bool waitForCoverage(pid_t pid, XPlacement &out, int ms = 10000);
    // The whole screen as a PNG (imagemagick's import).
    bool screenshot(const std::string &path);

private:
    struct X;
    std::unique_ptr<X> x_;
    std::unique_ptr<Proc> xvfb_, wm_;
    std::string display_, error_;
    int width_, height_;
};
