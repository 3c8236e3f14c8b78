// Shared by the page tests, the screenshot program and the poll benchmark: a
// klvsim for one family with the library pointed at it.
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
