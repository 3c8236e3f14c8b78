#include "startimages.h"

#include "quietthread.h"

#include <QImageReader>
#include <thread>
#include <utility>

namespace
{

std::thread g_decoder;
QImage g_arrow;
QList<QImage> g_icon;

void decode()
{
    // Each read names its format: a reader left to find it itself first
    // loads every image plugin to ask each.
    QImageReader arrow(QStringLiteral(":/images/prog_arrow.png"), "png");
    arrow.setAutoDetectImageFormat(false);
    g_arrow = arrow.read();
    QImageReader icon(QStringLiteral(":/images/Kelvane.ico"), "ico");
    icon.setAutoDetectImageFormat(false);
    const int count = icon.imageCount();
    for (int i = 0; i < count && icon.jumpToImage(i); ++i) {
        QImage image = icon.read();
        if (image.isNull()) break;
        g_icon.append(image);
    }
}

} // namespace

void startStartImageDecode()
{
    if (g_decoder.joinable()) return;
    g_decoder = threadTakingNoSignal(decode);
}

void awaitStartImageDecode()
{
    if (g_decoder.joinable()) g_decoder.join();
}

QImage takeDecodedArrow()
{
    awaitStartImageDecode();
    return std::exchange(g_arrow, QImage());
}

QList<QImage> takeDecodedWindowIcon()
{
    awaitStartImageDecode();
    return std::exchange(g_icon, {});
}
