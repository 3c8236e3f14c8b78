#include "uploadfirmwarethread.h"

#include "kelctrl.h"
#include "startup.h"

#include <QFile>
#include <QStringList>
#include <QTimer>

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

bool connectedEntryIn(const QStringList &tokens)
{
    char list[1023] = {0};
    int connected = 0;
    if (get_connected_screens(&connected, list, sizeof list) != 0 || !connected) return false;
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

void UploadFirmwareThread::setFileName(const QString &path)
{
    fileName_ = path;
    path_ = QFile::encodeName(path);
}

void UploadFirmwareThread::setFileName(const QByteArray &path)
{
    fileName_ = QFile::decodeName(path);
    path_ = path;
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
    return connectedEntryIn(kBootloaderTokens);
}

bool UploadFirmwareThread::applicationConnected() const
{
    return connectedEntryIn(kApplicationTokens);
}

bool UploadFirmwareThread::waitFor(bool (UploadFirmwareThread::*test)() const) const
{
    int limit = waitSleeps_.load();
    unsigned ms = unsigned(waitSleepMs_.load());
    for (int sleeps = 0;; ++sleeps) {
        if ((this->*test)()) return true;
        if (sleeps >= limit) return false;
        sleep_ms(ms);
    }
}

void UploadFirmwareThread::finish(int state)
{
    emit pauseConnectionCheck(false);
    // The last store: a poller that sees it may start the next upload.
    state_.store(state);
}

void UploadFirmwareThread::run()
{
    blockHeldSignalsInThisThread();
    emit pauseConnectionCheck(true);

    state_.store(CheckingFile);
    if (load_firmware_file(path_.constData()) != 0) return finish(FileCheckFailed);

    state_.store(EnteringBootloader);
    if (!bootloaderConnected() && reset_controller(true) != 0) return finish(UploadFailed);
    if (!waitFor(&UploadFirmwareThread::bootloaderConnected)) return finish(UploadFailed);

    state_.store(SendingData);
    if (send_firmware() != 0) return finish(UploadFailed);

    state_.store(EnteringApplication);
    bootloader_reboot(); // only the application's return decides
    if (!waitFor(&UploadFirmwareThread::applicationConnected)) return finish(UploadFailed);

    sleep_ms(100);
    emit reReadRequired();
    finish(UploadComplete);
}
