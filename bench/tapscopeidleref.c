/* The reference for bench/tapscope-idle: a minimal Xlib program with a window
 * like Tapscope's that blocks on its connection and does nothing else. */
#include <X11/Xlib.h>
#include <stdio.h>

int main(void)
{
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fputs("no display\n", stderr);
        return 1;
    }
    int s = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 2, 30, DisplayWidth(d, s) - 4,
                                   DisplayHeight(d, s) - 60, 0, BlackPixel(d, s), WhitePixel(d, s));
    XSelectInput(d, w, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
    }
}
