/*
 * Converts a label's pixmap and an image file to ARGB32 so that tests can compare them pixel by
 * pixel.
 */
#include "pagechecks.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace pagetest
{

QImage labelImage(const QLabel *label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageFile(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

} // namespace pagetest
