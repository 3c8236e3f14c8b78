#pragma once
// The start's images (the Install Wizard's arrow, the window's icon) decoded
// on a thread of their own while the window is made. A page that finds none
// decoded reads its image itself, as before.
#include <QImage>
#include <QList>

// Starts the decoding on a thread that takes no signal; call on the GUI
// thread once the application object exists.
void startStartImageDecode();
// Waits for the thread, if one runs; safe without one and twice.
void awaitStartImageDecode();
// The image of the Install Wizard's arrow, decoded; null if none was. Each
// is given once.
QImage takeDecodedArrow();
// Every image of the window icon's file in its order; empty if none was.
QList<QImage> takeDecodedWindowIcon();
