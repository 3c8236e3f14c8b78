// Drawing a dialog that works on the GUI thread without returning to the
// event loop.
#pragma once

class QWidget;

// Waits (up to half a second) until the window system has exposed the
// window, lets it handle what is pending, then paints w at once. A repaint
// alone does nothing on X11 before the window is exposed, and leaves
// whatever a closed message box uncovered until the next event loop.
void paintNow(QWidget *w);
