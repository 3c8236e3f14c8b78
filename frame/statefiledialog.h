// The shell the state-file save and load dialogs share: a progress bar over
// a status line, the file's name, the outcome, the banner signals, the file
// chooser and the showing of the dialog while it works.
#pragma once

#include "kelapiresult.h"
#include "namedfile.h"

#include <QDialog>
#include <QElapsedTimer>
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

    // How often at most the bar's progress is painted while it moves.
    static constexpr int kProgressPaintMs = 40;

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
    // The bar's value, painted through the event loop: 0 and 100 at once,
    // the others at most every kProgressPaintMs (a paint for every id or
    // line would cost more than the accesses it shows).
    void setProgress(int value);
    // The work's sleep, with the window drawn meanwhile; a value that waits
    // is shown in it when due, or when the sleep is longer than the period.
    void pause(unsigned ms);

    bool failed_ = false;
    QLabel *status_;
    QProgressBar *progress_;

private:
    bool progressDue() const;
    void showProgress();

    int wantedProgress_ = 0;
    QElapsedTimer progressShown_;
};
