/*
 * Drives the firmware page: instructions, a progress bar, a status label and a Browse button that
 * picks a file and uploads it through an UploadFirmwareThread. timer_ calls checkProgress while an
 * upload runs, and uploadRunning is simply whether that timer is active. That test keeps a second
 * upload from starting and stops a page show from resetting the status mid-upload. checkProgress
 * turns the worker's state into status text and bar values. On a terminal state, endUpload stops
 * the poll, enables Browse again, signals the main window and clears g_firmwareTransferRunning.
 */
#include "firmwarecontent.h"

#include "familyprofile.h"
#include "kelctrl.h"
#include "processstate.h"
#include "uploadfirmwarethread.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

FirmwareContent::FirmwareContent(QWidget *parent) : KelContentFrame(parent)
{
    makeTexts();
    makeControls();
    layOut();

    timer_ = new QTimer(this);
    timer_->setInterval(UploadFirmwareThread::kPollMs);
    thread_ = new UploadFirmwareThread(this);

    connect(browse_, &QPushButton::clicked, this, &FirmwareContent::startUpdate);
    connect(timer_, &QTimer::timeout, this, &FirmwareContent::checkProgress);
    connect(thread_, &UploadFirmwareThread::reReadRequired, this, &FirmwareContent::reReadRequired);
    connect(thread_, &UploadFirmwareThread::pauseConnectionCheck, this,
            &FirmwareContent::pauseConnectionCheck);
}

void FirmwareContent::makeTexts()
{
    info_ = new QLabel(tr("Controller firmware updates may be provided to you directly from "
                          "Kelvane. ") +
                           tr("Firmware update files all have the \".klf\" extension."),
                       this);
    info_->setWordWrap(true);

    instructions_ = new QLabel(
        tr("To update the controller firmware, please follow the steps below:\n\n") +
            tr("    1.  Click the 'Browse' button.\n") +
            tr("    2.  Navigate to the folder containing the required \".klf\" firmware "
               "update file.\n") +
            tr("    3.  Double click on the \".klf\" file.\n") +
            tr("    4.  The firmware update will then start automatically with progress "
               "shown onscreen.\n") +
            tr("    5.  If any faults occur, please repeat the above procedure."),
        this);
    instructions_->setMargin(20);
    instructions_->setIndent(60);

    warningTitle_ = new QLabel(tr("WARNING:"), this);
    warningTitle_->setStyleSheet("QLabel { background-color : white; color : red; }");
    warningTitle_->setAlignment(Qt::AlignTop);

    warningText_ = new QLabel(tr("During the update process DO NOT unplug the controller ") +
                                  tr("or navigate away from this page until the process is "
                                     "complete."),
                              this);
    warningText_->setWordWrap(true);
    warningText_->setMinimumWidth(580);
}

void FirmwareContent::makeControls()
{
    progress_ = new QProgressBar(this);
    progress_->setMinimumWidth(400);
    status_ = new QLabel(tr("Status:"), this);
    status_->setWordWrap(true);
    browse_ = new QPushButton(tr("&Browse"), this);
    browse_->setMinimumSize(100, 50);
    bottom_ = new QLabel(this);
    bottom_->setWordWrap(true);
}

void FirmwareContent::layOut()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(info_);
    layout->addStretch();
    layout->addWidget(instructions_);
    layout->addStretch();
    auto *warningRow = new QHBoxLayout;
    warningRow->addWidget(warningTitle_);
    warningRow->addWidget(warningText_);
    warningRow->addStretch();
    layout->addLayout(warningRow);
    layout->addStretch();
    auto *progressRow = new QHBoxLayout;
    progressRow->addStretch();
    auto *barColumn = new QVBoxLayout;
    barColumn->addWidget(progress_);
    barColumn->addWidget(status_);
    barColumn->addStretch();
    progressRow->addLayout(barColumn);
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->addWidget(browse_);
    buttonColumn->addStretch();
    progressRow->addLayout(buttonColumn);
    progressRow->addStretch();
    layout->addLayout(progressRow);
    layout->addStretch();
    layout->addWidget(bottom_);
}

bool FirmwareContent::uploadRunning() const
{
    return timer_->isActive();
}

void FirmwareContent::resetStatus()
{
    // A running upload keeps its status and disabled button when the page is shown again.
    if (uploadRunning()) return;
    status_->setText(tr("Status:"));
    progress_->setValue(0);
    browse_->setEnabled(true);
}

void FirmwareContent::showEvent(QShowEvent *event)
{
    KelContentFrame::showEvent(event);
    resetStatus();
}

QString FirmwareContent::nameFilter()
{
    // The file pattern comes from the family profile and is appended in parentheses after the
    // description.
    return tr("KLF Kelvane Firmware files") +
           QString("  (%1)").arg(familyProfile().firmwarePattern);
}

void FirmwareContent::startUpdate()
{
    if (uploadRunning()) return;
    QFileDialog dialog(this, tr("Select Firmware File to Upload"));
    dialog.setNameFilter(nameFilter());
    dialog.setModal(true);
    // A cancelled dialog or an empty selection starts nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    startUpload(dialog.selectedFiles().first());
}

void FirmwareContent::startUpload(const QString &path)
{
    if (uploadRunning()) return;
    browse_->setEnabled(false);
    // The main window locks its tabs only once the worker has its file and
    // state 2; the poll and the worker start after that.
    thread_->readyUpload(path);
    emit signalFwXfrState(true);
    thread_->launchUpload(timer_);
    // The first state is shown at once, instead of after the first poll interval.
    checkProgress();
}

void FirmwareContent::checkProgress()
{
    int state = thread_->state();
    int total = 0, remaining = 0;
    // The return value is ignored: both counts stay 0 if the call fails, so sent is 0. For
    // example, total 2048 with 512 remaining gives sent 1536 on a 0 to 2048 bar.
    get_firmware_progress(&total, &remaining);
    int sent = total - remaining;
    QString text;
    bool showSent = false;
    bool failed = false;
    switch (state) {
    case UploadFirmwareThread::CheckingFile:
        text = tr("Checking file ... ");
        break;
    case UploadFirmwareThread::FileCheckFailed:
        text = tr("KLF file has failed the CRC check. Either it is not") +
               tr(" in correct format or it has become corrupted.");
        failed = true;
        break;
    case UploadFirmwareThread::EnteringBootloader:
        text = tr("Switching to Bootloader mode");
        // The flag is set once the bootloader stage is reached; endUpload clears it.
        g_firmwareTransferRunning = true;
        break;
    case UploadFirmwareThread::SendingData:
        text =
            QString("Sending data ... ") + QString::number(sent) + " / " + QString::number(total);
        showSent = true;
        break;
    case UploadFirmwareThread::EnteringApplication:
        text = tr("Switching to Application mode");
        showSent = true;
        break;
    case UploadFirmwareThread::UploadFailed:
        text = tr("FAILED!");
        showSent = true;
        failed = true;
        break;
    default:
        text = tr("Firmware Update Complete");
        showSent = true;
        break;
    }
    status_->setText(tr("Status:") + text);
    if (showSent) {
        progress_->setRange(0, total);
        progress_->setValue(sent);
    } else {
        // States before sending show an empty bar but keep the range the bar already had.
        progress_->setValue(0);
    }
    if (failed)
        emit APIResult(tr("FAILED to update firmware"), KelAPIResult::ControllerUpdateFailed);
    if (UploadFirmwareThread::isTerminal(state)) {
        endUpload();
        // The page is reset before the worker is told the upload ended, so Browse is usable again
        // by then.
        UploadFirmwareThread::uploadEnded(state);
    }
}

void FirmwareContent::endUpload()
{
    timer_->stop();
    browse_->setEnabled(true);
    emit signalFwXfrState(false);
    g_firmwareTransferRunning = false;
}
