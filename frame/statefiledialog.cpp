/*
 * Provides the window the state-file dialogs share: a fixed-width progress bar above a status
 * label, a *.kls file chooser, and progress painting that is held back to a limited rate while
 * work holds the GUI thread. showWorking comes before the work. setProgress and pause then store
 * the wanted value and draw it through paintPending and sleepPainting instead of repainting at
 * once.
 */
#include "statefiledialog.h"

#include "paintingsleep.h"

#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

StateFileDialog::StateFileDialog(const QString &title, const QString &status, bool spaced,
                                 QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setMinimumWidth(500);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setFixedWidth(280);
    status_ = new QLabel(status, this);
    status_->setMinimumWidth(480);
    // Unspaced, the status line is centred. Spaced, three stretches split the spare height above
    // the bar, between bar and line, and below the line.
    if (!spaced) status_->setAlignment(Qt::AlignHCenter);
    auto *layout = new QVBoxLayout(this);
    if (spaced) layout->addStretch();
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    if (spaced) layout->addStretch();
    layout->addWidget(status_);
    if (spaced) layout->addStretch();
}

StateFileDialog::~StateFileDialog() = default;

QString StateFileDialog::chooseFile(const QString &caption, bool forSaving,
                                    const QString &suggested)
{
    QFileDialog dialog(this, caption);
    dialog.setDirectory(QDir::currentPath());
    if (forSaving) dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(tr("KLS Kelvane State Files (*.kls)"));
    if (!suggested.isEmpty()) dialog.selectFile(suggested);
    // A cancelled chooser, or one accepted with nothing selected, gives an empty string; otherwise
    // only the first selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

void StateFileDialog::showWorking(const QString &status)
{
    showNormal();
    raise();
    activateWindow();
    status_->setText(status);
    setModal(true);
    // Drawn while it sleeps, as soon as the window system has shown it.
    sleepPainting(100);
}

void StateFileDialog::setProgress(int value)
{
    wantedProgress_ = value;
    // The ends of the range are painted at once, so the bar never rests short of 0 or 100. For
    // example, 37 set 10 ms after the last paint is only stored and waits for a later due call.
    if (value == 0 || value == 100 || progressDue()) showProgress();
}

void StateFileDialog::pause(unsigned ms)
{
    // A sleep of at least kProgressPaintMs (40) shows a stored value even if the last paint was
    // recent, since the bar would otherwise sit stale for the whole sleep.
    if (ms >= unsigned(kProgressPaintMs) || progressDue()) showProgress();
    sleepPainting(ms);
}

bool StateFileDialog::progressDue() const
{
    // A bar never painted yet counts as due.
    return !progressShown_.isValid() || progressShown_.elapsed() >= kProgressPaintMs;
}

void StateFileDialog::showProgress()
{
    // An unchanged value costs no paint and does not restart the period.
    if (wantedProgress_ == progress_->value()) return;
    // The bar would repaint at once; its update waits for the event loop.
    progress_->setUpdatesEnabled(false);
    progress_->setValue(wantedProgress_);
    progress_->setUpdatesEnabled(true);
    // Stamped after the change, so the next 40 ms period starts from this paint.
    progressShown_.start();
    paintPending();
}
