// The firmware upload worker: checks the file, puts the controller into its
// bootloader, sends the image and waits for the application to come back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>

#include "failure.h"
#include "namedfile.h"

class QTimer;

// The file is named (setFileName) only before start(): the worker reads the
// name without a lock.
class UploadFirmwareThread : public QThread, public NamedFile
{
    Q_OBJECT
public:
    enum UploadState : int {
        CheckingFile = 0,
        FileCheckFailed = 1,
        EnteringBootloader = 2,
        SendingData = 3,
        EnteringApplication = 4,
        UploadFailed = 5,
        UploadComplete = 6,
    };

    explicit UploadFirmwareThread(QObject *parent = nullptr);
    // Waits for a worker that is still finishing: a running QThread must
    // never be destroyed.
    ~UploadFirmwareThread() override;

    void prepareUpload();
    int state() const { return state_.load(); }
    // After a failed upload, the step that failed and why ("chunk 3 of 16:
    // Input/output error"); empty after a complete one. Written by the worker
    // before its terminal state, so a poller that saw that state may read it.
    Failure failure() const { return failure_; }
    static bool isTerminal(int state);
    // The poller's call once it has shown a terminal state: a terminating
    // signal held during the upload now ends the program, with status 0
    // after a complete upload and -1 after a failed one.
    static void uploadEnded(int state);

    // How often the pollers (the Firmware page, the console) look at the
    // worker's state.
    static constexpr int kPollMs = 200;

    // Starts an upload in the order the pollers rely on: file name, state 2,
    // the starter's poll timer, then the worker (readyUpload, then
    // launchUpload, for a starter that acts in between).
    void startUpload(const QString &path, QTimer *poll);
    void startUpload(const QByteArray &path, QTimer *poll);
    // Waits for a worker of the last upload that is still returning from
    // run(), or start() would do nothing and the state would stay at 2; then
    // sets the file name and state 2.
    void readyUpload(const QString &path);
    void readyUpload(const QByteArray &path);
    // Holds the terminating signals until the poller calls uploadEnded,
    // starts the poll timer, then the worker.
    void launchUpload(QTimer *poll);

    // Each mode change is given `sleeps` sleeps of `sleepMs` (200 of 100 ms).
    // Tests shorten the sleeps; KELSET_UPLOAD_SLEEP_MS (1 to 100) does the
    // same for a whole program under test.
    void setModeWait(int sleeps, int sleepMs);
    int modeWaitSleeps() const { return waitSleeps_; }
    int modeWaitSleepMs() const { return waitSleepMs_; }

    // The first entry of a connected-screens list (the text after "1,").
    static bool isBootloaderEntry(const QString &list);
    static bool isApplicationEntry(const QString &list);

signals:
    void reReadRequired();
    void pauseConnectionCheck(bool pause);

protected:
    void run() override;

private:
    bool bootloaderConnected() const;
    bool applicationConnected() const;
    bool waitFor(bool (UploadFirmwareThread::*test)() const);
    void finish(int state, Failure failure = {});
    Failure fileRefusal(int err) const;
    Failure waitFailure(const char *what) const;

    Failure failure_;
    mutable QString lastScreens_; // the worker's last look at the list
    std::atomic<int> state_{UploadComplete};
    std::atomic<int> waitSleeps_{200};
    std::atomic<int> waitSleepMs_{100};
};
