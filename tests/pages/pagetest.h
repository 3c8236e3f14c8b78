// Shared by the page tests, the screenshot program and the poll benchmark: a
// klvsim for one family with the library pointed at it, and views of its log.
#pragma once

#include <QList>
#include <QSignalSpy>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "simmount.h"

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

// Mounts klvsim with one controller of `family` in application mode, exports
// the sysroot and selects the family.
std::unique_ptr<SimMount> startSim(int family);

// The device settings directory of `family`, relative to the mount point.
std::string settingsDir(int family);

// Bytes of every write to `path` (relative) in the log, failed ones included.
std::vector<std::string> writes(SimMount &sim, const std::string &path);
// Writes that succeeded.
std::vector<std::string> goodWrites(SimMount &sim, const std::string &path);
// Every write under the directory `dir` (relative, with its slash), failed
// ones included, as "name bytes".
std::vector<std::string> writesIn(SimMount &sim, const std::string &dir);
// Reads of `path` that returned bytes.
int reads(SimMount &sim, const std::string &path);

// The states of the APIResult(state) signals a spy caught, in order.
std::vector<int> states(const QSignalSpy &spy);
void pump(int ms);

// The picture a label shows and a picture file, in one format to compare.
QImage labelImage(const QLabel *label);
QImage imageFile(const QString &path);

// <build>/shots/<name>.png
QString shotPath(const QString &name);
bool saveShot(QWidget *w, const QString &name);

} // namespace pagetest
