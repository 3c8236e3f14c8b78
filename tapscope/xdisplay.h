// Tapscope's X side: the window, an Xlib Canvas and the run's loop.
#pragma once

#include <X11/Xlib.h>

#include "tapscopecore.h"

struct DisplayContext {
    Display *display = nullptr;
    Window window = 0;
    Window root = 0;
    GC gc = nullptr;
    int screen = 0;
    DisplayGeometry geometry; // root and screen sizes, window origin, white and black
    XFontStruct *font = nullptr;
};

class XCanvas : public Canvas
{
public:
    explicit XCanvas(DisplayContext &context) : c_(context) {}
    void setForeground(unsigned long pixel) override;
    void setLineWidth(int width) override;
    void fillRectangle(int x, int y, int width, int height) override;
    void drawRectangle(int x, int y, int width, int height) override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    void drawPoint(int x, int y) override;
    void fillCircle(int x, int y, int diameter) override;
    void drawCircle(int x, int y, int diameter) override;
    void drawString(int x, int y, const char *text, int length) override;
    int textWidth(const char *text, int length) override;
    int fontAscent() override;
    int fontDescent() override;
    void flush() override;

private:
    DisplayContext &c_;
};

// The run: window set-up, then the loop until the hold exit or a read error.
// Escape, Q and the slot limit end the process from inside.
void runTouchTest(int fd, const TapscopeOptions &options, DisplayContext &context,
                  TouchTracker &tracker);
