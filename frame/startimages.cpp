#include "startimages.h"

#include "quietthread.h"

#include <QImageReader>
#include <utility>

namespace
{

QuietThread g_decoder;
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
    g_decoder.start(decode);
}

void awaitStartImageDecode()
{
    g_decoder.await();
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
