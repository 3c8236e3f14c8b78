// Loads a state file (*.kls): checks its validation line and writes its
// configuration lines back to the controller.
#pragma once

#include "kelapiresult.h"
#include "kelctrl.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QProgressBar;

// What a state file holds for a load.
struct StateFileContent {
    QByteArray crcText;        // the data lines as the check sees them
    QByteArray validation;     // the code after "# Validation", empty if none
    QList<QByteArray> configs; // the CONFIG lines, in file order
    bool hasValidation = false;
    // "%04X" of the CRC-16 of crcText.
    QByteArray computedCode() const;
};
// Reads whole lines, however long, so that a file the save wrote checks.
StateFileContent parseStateFile(const QByteArray &bytes);
// A CONFIG line's id and value when they are exactly two and four hex digits.
bool parseConfigLine(const QByteArray &line, u8 *id, u16 *value);

class ConfigLoadDialog : public QDialog
{
    Q_OBJECT
public:
    // Far above what a save writes (a few kilobytes); a larger file is
    // refused before anything is written.
    static constexpr int kMaxStateFileBytes = 64 * 1024;

    explicit ConfigLoadDialog(QWidget *parent = nullptr);
    ~ConfigLoadDialog() override;

    void setFileName(const QString &path);
    QString fileName() const { return fileName_; }
    QLabel *statusLabel() const { return status_; }
    QProgressBar *progressBar() const { return progress_; }
    // Where no one can see a question (no display), it takes its safe
    // answer, Cancel, and says so on standard error.
    void setUnattended(bool on) { unattended_ = on; }
    // Whether the last exec() could not read the file, was stopped because
    // no one could answer, or could not write some of its lines.
    bool failed() const { return failed_; }
    int unwrittenLines() const { return unwritten_; }

public slots:
    // The whole load, synchronously: 1 when done (or stopped at the
    // validation question), 0 when cancelled or the file does not open.
    int exec() override;

signals:
    void APIResult(KelAPIResult::ResultState state);
    // The same with a text of its own for the banner (how many lines a load
    // could not write).
    void APIResultMessage(QString message, KelAPIResult::ResultState state);

private:
    bool askToProceed(const QString &question);

    QString fileName_;
    bool unattended_ = false;
    bool failed_ = false;
    int unwritten_ = 0;
    QLabel *status_;
    QProgressBar *progress_;
};
