// What the page, raw-view and main-window tests, the screenshot programs and
// the poll benchmark check: readable QStrings, the result states a spy
// caught, pictures; and the klvsim for one family that they start.
#pragma once

#include <QList>
#include <QSignalSpy>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "qtwait.h"
#include "shots.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

#include <ostream>

class QImage;
class QLabel;
class QWidget;

// Readable QStrings in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace pagetest
{

using ::settingsDir;
using ::startSim;

// The picture a label shows and a picture file, in one format to compare.
QImage labelImage(const QLabel *label);
QImage imageFile(const QString &path);

} // namespace pagetest
