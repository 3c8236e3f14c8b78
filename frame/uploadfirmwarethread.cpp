/*
 * Runs a firmware upload on a worker thread as a chain of states that the pollers read from
 * state_: check the file, get the controller into its bootloader, send the image, then wait for
 * the application to come back. Each step that fails ends through finish, which records the
 * failure text, clears the switched note, deals with signals pending on the thread and stores the
 * terminal state last, so a poller that sees that state may read failure() and start the next
 * upload. The starter names the file and sets state 2 (readyUpload), then holds the terminating
 * signals and starts its poll timer and the thread (launchUpload). The poller releases the signals
 * through uploadEnded. Each mode change is waited for by reading the driver's connected-screens
 * list between sleeps.
 */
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
    // Bound once, on the first call, so noteSwitched in run and clearSwitched in finish pass the
    // same value.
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
// Matched whole and case-insensitively against the first entry only: "usb200,USB-BL" counts as the
// application, and "USB-BL" never matches "USB".
const QStringList kApplicationTokens = {"USB", "USB200", "USB300", "SERIAL"};

bool firstEntryIn(const QString &list, const QStringList &tokens)
{
    // SkipEmptyParts makes ",USB" read as the entry "USB"; an empty list is neither bootloader nor
    // application.
    QStringList entries = list.split(',', Qt::SkipEmptyParts);
    if (entries.isEmpty()) return false;
    return tokens.contains(entries.first(), Qt::CaseInsensitive);
}

// The library's errno, which may be negated (-19 for a missing directory).
QString errorText(int err)
{
    return QString::fromLocal8Bit(errorReason(err));
}

// *seen: what the driver listed, or why it could not be read.
bool connectedEntryIn(const QStringList &tokens, QString *seen)
{
    // Zero-filled, so a list that the driver leaves untouched reads as empty text.
    char list[1023] = {0};
    int connected = 0;
    // When the read fails, *seen holds the reason and the test is false, so a wait keeps sleeping
    // instead of ending.
    if (get_connected_screens(&connected, list, sizeof list) != 0) {
        *seen = errorText(errno);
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
    // A value that is not a number, or is outside 1 to 100, keeps the 100 ms default. The 200
    // sleeps stay, so KELSET_UPLOAD_SLEEP_MS=10 shortens each mode wait from 20 s to 2 s.
    int ms = qEnvironmentVariableIntValue("KELSET_UPLOAD_SLEEP_MS", &ok);
    if (ok && ms >= 1 && ms <= 100) waitSleepMs_ = ms;
}

UploadFirmwareThread::~UploadFirmwareThread()
{
    wait();
}

void UploadFirmwareThread::prepareUpload()
{
    // Stored before the thread starts, so a poller started right after sees a running state and
    // not the UploadComplete default or the last upload's terminal state.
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
    // Read once per wait: setModeWait during a wait takes effect at the next one. The test runs up
    // to limit+1 times with limit sleeps, for example 201 tries over about 20 s at 200 sleeps of
    // 100 ms.
    int limit = waitSleeps_.load();
    unsigned ms = unsigned(waitSleepMs_.load());
    for (int sleeps = 0;; ++sleeps) {
        handleSignalsPendingOnThisThread();
        if ((this->*test)()) return true;
        if (sleeps >= limit) return false;
        sleep_ms(ms);
    }
}

QString UploadFirmwareThread::fileRefusal(int err) const
{
    QString why = "the file was refused: ";
    int chunk = 0;
    struct stat st;
    // Says which check inside load_firmware_file failed; the chunk number is not used for a file
    // refusal.
    switch (get_firmware_failure(&chunk)) {
    case FIRMWARE_FAILED_SIZE:
        // Stats the same bytes that were loaded, to quote the real size; if stat fails, the
        // message leaves the size out.
        if (stat(filePath().constData(), &st) == 0)
            return why + QString("its size, %1 bytes, is not 4 to %2")
                             .arg(qint64(st.st_size))
                             .arg(FIRMWARE_MAX_SIZE);
        return why + QString("its size is not 4 to %1 bytes").arg(FIRMWARE_MAX_SIZE);
    case FIRMWARE_FAILED_CRC:
        return why + "its CRC check failed";
    default:
        // Any other failure is a read failure, told with the errno that run saved right after the
        // load.
        return why + "cannot read it: " + QString::fromLocal8Bit(fileErrorReason(err));
    }
}

QString UploadFirmwareThread::waitFailure(const char *what) const
{
    // The configured total, not the measured time: 200 × 100 / 1000 gives "20.0 s".
    const double seconds = waitSleeps_.load() * waitSleepMs_.load() / 1000.0;
    return QString("waiting for the %1: not there after %2 s (connected screens: %3)")
        .arg(what)
        .arg(seconds, 0, 'f', 1)
        .arg(lastScreens_);
}

void UploadFirmwareThread::finish(int state, const QString &failure)
{
    failure_ = failure;
    // Back in the application, or the failure is said.
    clearSwitched(transferSwitched());
    // Before the terminal state: the poller's release then ends the program
    // for a signal that was sent to this thread alone.
    handleSignalsPendingOnThisThread();
    // Ends the pause that run began; every exit path from run passes through here.
    emit pauseConnectionCheck(false);
    // The last store: a poller that sees it may start the next upload.
    state_.store(state);
}

void UploadFirmwareThread::run()
{
    blockHeldSignalsInThisThread();
    failure_.clear();
    // Connection checks stay paused for the whole run, while the controller leaves and re-enters
    // the list.
    emit pauseConnectionCheck(true);

    state_.store(CheckingFile);
    // This step fails as FileCheckFailed, before anything is noted as switched or the controller
    // is touched.
    if (load_firmware_file(filePath().constData()) != 0)
        return finish(FileCheckFailed, fileRefusal(errno));

    state_.store(EnteringBootloader);
    // Noted just before the controller may first be switched; from here on, finish clears the note
    // on every path.
    noteSwitched(transferSwitched());
    // A controller already in its bootloader is not reset. A reset that fails ends the upload at
    // once, without waiting.
    if (!bootloaderConnected() && reset_controller(true) != 0)
        return finish(UploadFailed, "reset into the bootloader: " + errorText(errno));
    if (!waitFor(&UploadFirmwareThread::bootloaderConnected))
        return finish(UploadFailed, waitFailure("bootloader"));

    state_.store(SendingData);
    if (send_firmware() != 0) {
        // Saved at once: the failure and progress calls below may change errno.
        const int err = errno;
        int chunk = 0, total = 0;
        if (get_firmware_failure(&chunk) != FIRMWARE_FAILED_CHUNK)
            return finish(UploadFailed, "header: " + errorText(err));
        get_firmware_progress(&total, nullptr);
        // Rounds up, so a total of two and a half chunks' bytes counts as 3 chunks.
        const int chunks = (total + FIRMWARE_CHUNK - 1) / FIRMWARE_CHUNK;
        return finish(UploadFailed,
                      QString("chunk %1 of %2: ").arg(chunk).arg(chunks) + errorText(err));
    }
    handleSignalsPendingOnThisThread();

    state_.store(EnteringApplication);
    // Only the application's return decides; a refused reboot is why it
    // may not come.
    const bool rebooted = bootloader_reboot() == 0;
    // Taken straight after the reboot call, before the wait's driver reads can change errno.
    const int rebootErr = errno;
    // A failed message reads, for example, "reboot into the application: <reason>; waiting for the
    // application: not there after 20.0 s (connected screens: 1,USB-BL)".
    if (!waitFor(&UploadFirmwareThread::applicationConnected))
        return finish(
            UploadFailed,
            (rebooted ? QString() : "reboot into the application: " + errorText(rebootErr) + "; ") +
                waitFailure("application"));

    sleep_ms(100);
    emit reReadRequired();
    finish(UploadComplete);
}
