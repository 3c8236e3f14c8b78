// A private X display for tests of full-screen and maximised windows: Xvfb
// on a display number it picks itself (-displayfd), managed by openbox, which
// gives full-screen windows the screen's size.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

class Proc;

class XSession
{
public:
    // Starts Xvfb with one screen of width x height and openbox on it, and
    // waits until openbox manages windows. Check ok() (and error()).
    XSession(int width, int height);
    ~XSession(); // stops openbox and Xvfb
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }
    const std::string &display() const { return display_; } // ":N"

    // The top-level window openbox manages for process pid (its _NET_WM_PID),
    // 0 when there is none yet.
    unsigned long windowOf(pid_t pid);
    // The window's position on the screen and its size; false when it is gone.
    bool geometry(unsigned long window, int &x, int &y, int &width, int &height);
    bool viewable(unsigned long window);
    // The whole screen as a PNG (imagemagick's import); false when that failed.
    bool screenshot(const std::string &path);

    // Polls condition every 20 ms for up to seconds.
    static bool waitFor(const std::function<bool()> &condition, double seconds);

private:
    bool start(int width, int height);

    bool ok_ = false;
    std::string error_, display_;
    void *x_ = nullptr; // Display*
    std::unique_ptr<Proc> xvfb_, wm_;
};
