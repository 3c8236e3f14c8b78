// Saves the controller's versions, status words and configuration parameters
// to a state file (*.kls) with a CRC-16 validation line.
#pragma once

#include "kelapiresult.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

// How many ids of each range a save reads. The low and high ranges of one
// kind together never cover more than the 256 ids, whatever the controller
// reports.
struct StateFileCounts {
    int lowStatus = 0, highStatus = 0, lowConfig = 0, highConfig = 0;
};
StateFileCounts clampStateFileCounts(StateFileCounts counts);

class ConfigSaveDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ConfigSaveDialog(QWidget *parent = nullptr);
    ~ConfigSaveDialog() override;

    void setFileName(const QString &path);
    QString fileName() const { return fileName_; }
    QLabel *statusLabel() const { return status_; }
    QProgressBar *progressBar() const { return progress_; }
    // Whether the last exec() could not write the file or left values out.
    bool failed() const { return failed_; }
    // How many status words and parameters the last exec() could not read.
    int unreadValues() const { return unread_; }

public slots:
    // The whole save, synchronously: 1 when done, 0 when the file dialog was
    // cancelled or the file could not be written.
    int exec() override;

signals:
    void APIResult(KelAPIResult::ResultState state);
    // The same with a text of its own for the banner (how many values a
    // save could not read).
    void APIResultMessage(QString message, KelAPIResult::ResultState state);

private:
    bool writeFile(const QString &path, const QDateTime &when);

    QString fileName_;
    bool failed_ = false;
    int unread_ = 0;
    QLabel *status_;
    QProgressBar *progress_;
};
