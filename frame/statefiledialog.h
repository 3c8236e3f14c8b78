// The shell the state-file save and load dialogs share: a progress bar over
// a status line, the file's name, the outcome, the banner signals, the file
// chooser and the showing of the dialog while it works.
#pragma once

#include "kelapiresult.h"
#include "namedfile.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

// The file: setFileName (a name typed on the command line as its bytes), or
// the chooser.
class StateFileDialog : public QDialog, public NamedFile
{
    Q_OBJECT
public:
    ~StateFileDialog() override;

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

    bool failed_ = false;
    QLabel *status_;
    QProgressBar *progress_;
};
