// The sleeps and paints of a dialog that works on the GUI thread without
// returning to the event loop.
#pragma once

// Sleeps `ms` while the window system's events are handled: the window's
// expose, its paints and what a closed message box uncovered are drawn as
// they come, without lengthening the sleep. Neither the user's input nor
// timers are handled, so nothing else runs between the work's accesses.
void sleepPainting(unsigned ms);
// The same handling once, without waiting: what is pending is drawn now.
void paintPending();
