// Saves the controller's versions, status words and configuration parameters
// to a state file (*.kls) with a CRC-16 validation line.
#pragma once

#include "failure.h"
#include "statefiledialog.h"

#include <QString>

#include <sys/types.h>

class QDateTime;

// How many ids of each range a save reads. The low and high ranges of one
// kind together never cover more than the 256 ids, whatever the controller
// reports.
struct StateFileCounts {
    int lowStatus = 0, highStatus = 0, lowConfig = 0, highConfig = 0;
};
StateFileCounts clampStateFileCounts(StateFileCounts counts);

// For tests: what reads the extended attributes of the file a save replaces
// (listxattr and getxattr; null for those).
using ListAttributesFn = ssize_t (*)(const char *path, char *list, size_t size);
using GetAttributeFn = ssize_t (*)(const char *path, const char *name, void *value, size_t size);
void setStateFileAttributeReaders(ListAttributesFn list, GetAttributeFn get);

class ConfigSaveDialog : public StateFileDialog
{
    Q_OBJECT
public:
    explicit ConfigSaveDialog(QWidget *parent = nullptr);
    ~ConfigSaveDialog() override;

    // failed(): the last exec() could not write the file or left values out.
    // How many versions, status words and parameters the last exec() could
    // not read.
    int unreadValues() const { return unread_; }

public slots:
    // The whole save, synchronously: 1 when done, 0 when the file dialog was
    // cancelled, the file could not be written or an incomplete save left the
    // old one.
    int exec() override;

private:
    // False with the reason in `why`, or with `kept` when values were left
    // unread and the file it would replace stays.
    bool writeFile(const QByteArray &path, const QString &name, const QDateTime &when, Failure *why,
                   bool *kept);

    int unread_ = 0;
};
