// The shell the state-file save and load dialogs share: a progress bar over
// a status line, the file's name, the outcome, the banner signals, the file
// chooser and the showing of the dialog while it works.
#pragma once

#include "kelapiresult.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

class StateFileDialog : public QDialog
{
    Q_OBJECT
public:
    ~StateFileDialog() override;

    void setFileName(const QString &path);
    // A name typed on the command line, as its bytes: the file opened is
    // exactly that one, whether or not the bytes are text.
    void setFileName(const QByteArray &path);
    QString fileName() const { return fileName_; }
    QLabel *statusLabel() const { return status_; }
    QProgressBar *progressBar() const { return progress_; }
    // Whether the last exec() failed; each dialog says what that covers.
    bool failed() const { return failed_; }

signals:
    void APIResult(KelAPIResult::ResultState state);
    // The same with a text of its own for the banner.
    void APIResultMessage(QString message, KelAPIResult::ResultState state);

protected:
    // `spaced`: the bar and the line spread over the dialog's height, the
    // line left-aligned; otherwise packed, the line centred.
    StateFileDialog(const QString &title, const QString &status, bool spaced, QWidget *parent);

    // A *.kls file from the current directory on; empty when cancelled.
    QString chooseFile(const QString &caption, bool forSaving, const QString &suggested = {});
    // Shown, raised, modal and drawn with `status`, before the work holds
    // the thread.
    void showWorking(const QString &status);

    QString fileName_;
    QByteArray filePath_; // fileName_ as the file system spells it
    bool failed_ = false;
    QLabel *status_;
    QProgressBar *progress_;
};
