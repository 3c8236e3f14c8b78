#include "pagechecks.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace pagetest
{

std::vector<int> states(const QSignalSpy &spy)
{
    std::vector<int> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(args.at(0).toInt());
    return out;
}

QImage labelImage(const QLabel *label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageFile(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

} // namespace pagetest
