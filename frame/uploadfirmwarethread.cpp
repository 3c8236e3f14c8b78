#include "uploadfirmwarethread.h"

#include "endnotes.h"
#include "errorreason.h"
#include "kelctrl.h"
#include "signalholds.h"

#include <QFile>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace
{

// What an end that cannot wait says is left switched.
Switched transferSwitched()
{
    static const Switched s_switched =
        bindSwitched("the firmware transfer: the controller is left in its bootloader");
    return s_switched;
}

} // namespace

namespace
{

// USB100-BL too: the KLV100 bootloader's own token, which the main window
// counts as the bootloader; without it no KLV100 update could pass the wait.
const QStringList kBootloaderTokens = {"USB-BL", "USB100-BL", "USB200-BL", "USB300-BL",
                                       "SERIAL-BL"};
const QStringList kApplicationTokens = {"USB", "USB200", "USB300", "SERIAL"};

bool firstEntryIn(const QString &list, const QStringList &tokens)
{
    QStringList entries = list.split(',', Qt::SkipEmptyParts);
    if (entries.isEmpty()) return false;
    return tokens.contains(entries.first(), Qt::CaseInsensitive);
}

// A reason of our own, in the terminal's encoding.
Failure textFailure(const QString &reason)
{
    return Failure::ofText(reason.toLocal8Bit().toStdString());
}

// *seen: what the driver listed, or why it could not be read.
bool connectedEntryIn(const QStringList &tokens, QString *seen)
{
    char list[1023] = {0};
    int connected = 0;
    if (get_connected_screens(&connected, list, sizeof list) != 0) {
        *seen = QString::fromLocal8Bit(errorReason(errno));
        return false;
    }
    *seen = connected ? "1," + QString::fromLatin1(list) : QString("0");
    if (!connected) return false;
    return firstEntryIn(QString::fromLatin1(list), tokens);
}

} // namespace

UploadFirmwareThread::UploadFirmwareThread(QObject *parent) : QThread(parent)
{
    bool ok = false;
    int ms = qEnvironmentVariableIntValue("KELSET_UPLOAD_SLEEP_MS", &ok);
    if (ok && ms >= 1 && ms <= 100) waitSleepMs_ = ms;
}

UploadFirmwareThread::~UploadFirmwareThread()
{
    wait();
}

void UploadFirmwareThread::prepareUpload()
{
    state_.store(EnteringBootloader);
}

bool UploadFirmwareThread::isTerminal(int state)
{
    return state == FileCheckFailed || state == UploadFailed || state == UploadComplete;
}

void UploadFirmwareThread::uploadEnded(int state)
{
    noteWorkEnded(state != UploadComplete);
    releaseTerminatingSignals(state == UploadComplete ? 0 : -1);
}

void UploadFirmwareThread::startUpload(const QString &path, QTimer *poll)
{
    startUpload(QFile::encodeName(path), poll);
}

void UploadFirmwareThread::startUpload(const QByteArray &path, QTimer *poll)
{
    readyUpload(path);
    launchUpload(poll);
}

void UploadFirmwareThread::readyUpload(const QString &path)
{
    readyUpload(QFile::encodeName(path));
}

void UploadFirmwareThread::readyUpload(const QByteArray &path)
{
    wait();
    setFileName(path);
    prepareUpload();
}

void UploadFirmwareThread::launchUpload(QTimer *poll)
{
    // Released by the poller once it has seen the terminal state.
    holdTerminatingSignals();
    if (poll) poll->start();
    start(QThread::InheritPriority);
}

void UploadFirmwareThread::setModeWait(int sleeps, int sleepMs)
{
    waitSleeps_ = sleeps;
    waitSleepMs_ = sleepMs;
}

bool UploadFirmwareThread::isBootloaderEntry(const QString &list)
{
    return firstEntryIn(list, kBootloaderTokens);
}

bool UploadFirmwareThread::isApplicationEntry(const QString &list)
{
    return firstEntryIn(list, kApplicationTokens);
}

bool UploadFirmwareThread::bootloaderConnected() const
{
    return connectedEntryIn(kBootloaderTokens, &lastScreens_);
}

bool UploadFirmwareThread::applicationConnected() const
{
    return connectedEntryIn(kApplicationTokens, &lastScreens_);
}

bool UploadFirmwareThread::waitFor(bool (UploadFirmwareThread::*test)() const)
{
    int limit = waitSleeps_.load();
    unsigned ms = unsigned(waitSleepMs_.load());
    for (int sleeps = 0;; ++sleeps) {
        handleSignalsPendingOnThisThread();
        if ((this->*test)()) return true;
        if (sleeps >= limit) return false;
        sleep_ms(ms);
    }
}

Failure UploadFirmwareThread::fileRefusal(int err) const
{
    const char *const step = "the file was refused";
    int chunk = 0;
    struct stat st;
    switch (get_firmware_failure(&chunk)) {
    case FIRMWARE_FAILED_SIZE:
        if (stat(filePath().constData(), &st) == 0)
            return textFailure(QString("its size, %1 bytes, is not 4 to %2")
                                   .arg(qint64(st.st_size))
                                   .arg(FIRMWARE_MAX_SIZE))
                .prefixed(step);
        return textFailure(QString("its size is not 4 to %1 bytes").arg(FIRMWARE_MAX_SIZE))
            .prefixed(step);
    case FIRMWARE_FAILED_CRC:
        return Failure::ofText("its CRC check failed").prefixed(step);
    default:
        return Failure::ofFileErrno(err).prefixed("cannot read it").prefixed(step);
    }
}

Failure UploadFirmwareThread::waitFailure(const char *what) const
{
    const double seconds = waitSleeps_.load() * waitSleepMs_.load() / 1000.0;
    return textFailure(QString("not there after %1 s (connected screens: %2)")
                           .arg(seconds, 0, 'f', 1)
                           .arg(lastScreens_))
        .prefixed(std::string("waiting for the ") + what);
}

void UploadFirmwareThread::finish(int state, Failure failure)
{
    failure_ = std::move(failure);
    // Back in the application, or the failure is said.
    clearSwitched(transferSwitched());
    // Before the terminal state: the poller's release then ends the program
    // for a signal that was sent to this thread alone.
    handleSignalsPendingOnThisThread();
    emit pauseConnectionCheck(false);
    // The last store: a poller that sees it may start the next upload.
    state_.store(state);
}

void UploadFirmwareThread::run()
{
    blockHeldSignalsInThisThread();
    failure_ = {};
    emit pauseConnectionCheck(true);

    state_.store(CheckingFile);
    if (load_firmware_file(filePath().constData()) != 0)
        return finish(FileCheckFailed, fileRefusal(errno));

    state_.store(EnteringBootloader);
    noteSwitched(transferSwitched());
    if (!bootloaderConnected()) {
        if (Failure reset = libraryFailure(reset_controller(true)))
            return finish(UploadFailed, std::move(reset).prefixed("reset into the bootloader"));
    }
    if (!waitFor(&UploadFirmwareThread::bootloaderConnected))
        return finish(UploadFailed, waitFailure("bootloader"));

    state_.store(SendingData);
    if (Failure sent = libraryFailure(send_firmware())) {
        int chunk = 0, total = 0;
        if (get_firmware_failure(&chunk) != FIRMWARE_FAILED_CHUNK)
            return finish(UploadFailed, std::move(sent).prefixed("header"));
        get_firmware_progress(&total, nullptr);
        const int chunks = (total + FIRMWARE_CHUNK - 1) / FIRMWARE_CHUNK;
        return finish(UploadFailed, std::move(sent).prefixed("chunk " + std::to_string(chunk) +
                                                             " of " + std::to_string(chunks)));
    }
    handleSignalsPendingOnThisThread();

    state_.store(EnteringApplication);
    // Only the application's return decides; a refused reboot is why it
    // may not come.
    const Failure reboot =
        libraryFailure(bootloader_reboot()).prefixed("reboot into the application");
    if (!waitFor(&UploadFirmwareThread::applicationConnected)) {
        const Failure wait = waitFailure("application");
        return finish(UploadFailed,
                      reboot ? Failure::ofText(reboot.text() + "; " + wait.text()) : wait);
    }

    sleep_ms(100);
    emit reReadRequired();
    finish(UploadComplete);
}
