// The Firmware Update page: instructions, Browse, a progress bar and a status
// line refreshed on the upload's poll while the worker runs.
#pragma once

#include "kelcontentframe.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;
class UploadFirmwareThread;

class FirmwareContent : public KelContentFrame
{
    Q_OBJECT
public:
    explicit FirmwareContent(QWidget *parent = nullptr);

    // Status "Status:", empty bar, Browse enabled; ignored while an upload
    // runs, so that no show or re-read enables Browse in the middle of one.
    void resetStatus();
    // Starts an upload of path, as an accepted file dialog does.
    void startUpload(const QString &path);
    bool uploadRunning() const;

    UploadFirmwareThread *uploadThread() const { return thread_; }
    QPushButton *browseButton() const { return browse_; }
    QProgressBar *progressBar() const { return progress_; }
    QLabel *statusLabel() const { return status_; }
    QTimer *pollTimer() const { return timer_; }
    // The file dialog's name filter for the current family.
    static QString nameFilter();

signals:
    void reReadRequired();
    void pauseConnectionCheck(bool pause);
    void signalFwXfrState(bool running);

public slots:
    void startUpdate();
    void checkProgress();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The constructor's steps, in the order the widgets are made.
    void makeTexts();
    void makeControls();
    void layOut();
    void endUpload();

    QLabel *info_;
    QLabel *instructions_;
    QLabel *warningTitle_;
    QLabel *warningText_;
    QProgressBar *progress_;
    QLabel *status_;
    QPushButton *browse_;
    QLabel *bottom_;
    QTimer *timer_;
    UploadFirmwareThread *thread_;
};
