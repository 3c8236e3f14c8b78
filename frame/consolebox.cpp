/*
 * Runs the console command language in a text widget, either typed line by line in the window form
 * or as one command line whose output goes to standard output. Both forms hand the text to
 * runCommandLine or runCommandWords with Qt's text rules. carryOut then appends the result,
 * records failure and starts any firmware upload the result asks for. The upload runs on an
 * UploadFirmwareThread: the window form polls its state from timer_ through checkProgress, while
 * the command-line form blocks in followCommandLine printing the state until it ends. The settings
 * helpers read each value from the controller in turn and stop at the first read that fails.
 */
#include "consolebox.h"

#include "kelctrl.h"
#include "shownbytes.h"
#include "uploadfirmwarethread.h"

#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The library's name of a value, or "Unknown[v]" for one outside its set.
QString nameWord(const char *name, unsigned v)
{
    // A null name falls back to the number, so 7 with no name gives "Unknown[7]". Both results end
    // in a newline, so callers append them straight after a label.
    return name ? QString(name) + "\n" : QString("Unknown[%1]\n").arg(v);
}

QString sensitivityWord(unsigned v)
{
    return nameWord(coarse_sensitivity_name(int(v)), v);
}

QString flexiWord(unsigned v)
{
    return nameWord(flexi_position_name(int(v)), v);
}

QString modeWord(unsigned v)
{
    return nameWord(device_mode_name(int(v)), v);
}

// end lets two values share one line, as FLIP_AXIS does with " " after the first.
QString trueFalse(bool v, const char *end = "\n")
{
    return QString(v ? "True" : "False") + end;
}

std::string qtUpper(const std::string &word)
{
    return QString::fromStdString(word).toUpper().toStdString();
}

std::string qtTrimmed(const std::string &word)
{
    return QString::fromStdString(word).trimmed().toStdString();
}

std::string qtTranslate(const char *text)
{
    return QCoreApplication::translate("ConsoleBox", text).toStdString();
}

// Qt's reading of the typed line and of the command line's words, which may
// hold any text.
const CommandTextRules kQtTextRules = {qtUpper, qtTrimmed, qtTranslate};

} // namespace

ConsoleBox::ConsoleBox(QWidget *parent, const QString &versions) : QPlainTextEdit(parent)
{
    // Every constructor calls init first, because the destructor waits on thread_ and the upload
    // code uses timer_.
    init();
    appendPlainText("==========================================================================");
    appendPlainText("=                          Kelset (Console Mode)                       =");
    appendPlainText("=                             version " + versions +
                    "                           =");
    appendPlainText("==========================================================================\n");
}

ConsoleBox::ConsoleBox(const QString &commandLine) : QPlainTextEdit(nullptr)
{
    init();
    // Set before the line runs, so that startFirmwareUpdate and fail, both reached through
    // followCommandLine, already report on standard error.
    commandLineForm_ = true;
    followCommandLine(runCommandLine(commandLine.toStdString(), kQtTextRules));
}

ConsoleBox::ConsoleBox(const QStringList &words) : ConsoleBox(words, QList<QByteArray>()) {}

ConsoleBox::ConsoleBox(const QStringList &words, const QList<QByteArray> &bytes)
    : QPlainTextEdit(nullptr)
{
    init();
    commandLineForm_ = true;
    // When bytes is shorter than words, the remaining words are encoded from their text with
    // QFile::encodeName. For example, three words with two byte arrays take only the third from
    // its text.
    Words plain;
    // A word may be a file name: its bytes as typed where start-up kept them.
    for (int i = 0; i < words.size(); ++i)
        plain.push_back((i < bytes.size() ? bytes[i] : QFile::encodeName(words[i])).toStdString());
    followCommandLine(runCommandWords(plain, kQtTextRules));
}

void ConsoleBox::carryOut(const CommandResult &result, QString &out)
{
    // A comment result only adds an empty paragraph to the widget; it puts nothing in out.
    if (result.comment) appendPlainText(QString());
    out += QString::fromStdString(result.text);
    if (result.failure) failed_ = true;
    // The QByteArray overload is used, so the file name's bytes reach stat and open without being
    // re-encoded.
    if (result.firmwareUpdate) startFirmwareUpdate(QByteArray::fromStdString(result.firmwareFile));
}

void ConsoleBox::followCommandLine(const CommandResult &result)
{
    // The text carryOut builds is dropped here, because printCommandResult prints the result
    // itself.
    QString unused;
    carryOut(result, unused);
    printCommandResult(result);

    // Whether an upload started, not its state: a file check that fails
    // before the first look would otherwise end the run without its status.
    if (!uploadStarted_) return;
    // Each pass prints the current state, then sleeps 250 ms. The terminal state is printed once
    // before the loop ends, and the calling thread is blocked throughout.
    for (;;) {
        QString status;
        bool ended = appendUploadStatus(status);
        CommandResult block;
        block.text = status.toStdString();
        printCommandResult(block);
        sleep_ms(250);
        if (ended) break;
    }
    // Only the two failing states are reported; a completed upload ends without a message.
    int state = thread_->state();
    if (state == UploadFirmwareThread::FileCheckFailed ||
        state == UploadFirmwareThread::UploadFailed)
        fail(thread_->failure().prefixed("firmware update failed"));
    UploadFirmwareThread::uploadEnded(state);
}

void ConsoleBox::fail(const Failure &why)
{
    // The flag is kept in both forms, but only the command-line form writes the reason to standard
    // error.
    failed_ = true;
    if (commandLineForm_) reportFailure(why);
}

ConsoleBox::~ConsoleBox()
{
    // The worker may still be returning from its last upload.
    thread_->wait();
}

void ConsoleBox::init()
{
    timer_ = new QTimer(this);
    // The poll interval comes from the worker's kPollMs. The timer itself is handed to the worker
    // in startFirmwareUpdate.
    timer_->setInterval(UploadFirmwareThread::kPollMs);
    thread_ = new UploadFirmwareThread(this);
    connect(timer_, &QTimer::timeout, this, &ConsoleBox::checkProgress);
    connect(thread_, &UploadFirmwareThread::pauseConnectionCheck, this,
            &ConsoleBox::pauseConnectionCheck);
}

void ConsoleBox::runCommand(const QString &line, QString &out)
{
    carryOut(runCommandLine(line.toStdString(), kQtTextRules), out);
}

bool ConsoleBox::appendUsage(QString &out)
{
    // Always returns true, like the other text helpers here.
    std::string text;
    appendUsageText(text, kQtTextRules);
    out += QString::fromStdString(text);
    return true;
}

bool ConsoleBox::appendHiddenCommands(QString &out)
{
    std::string text;
    appendHiddenCommandsText(text, kQtTextRules);
    out += QString::fromStdString(text);
    return true;
}

bool ConsoleBox::appendVersions(QString &out)
{
    std::string text;
    appendVersionReport(text);
    out += QString::fromStdString(text);
    return true;
}

bool ConsoleBox::startFirmwareUpdate(const QString &file)
{
    return startFirmwareUpdate(QFile::encodeName(file));
}

bool ConsoleBox::startFirmwareUpdate(const QByteArray &file)
{
    struct stat st;
    // A missing file returns false before anything is reported or started, and uploadStarted_
    // stays false.
    if (stat(file.constData(), &st) != 0) return false;
    // The file check will refuse it; say why beside its status text.
    if (commandLineForm_) {
        // The file is opened only to test that it can be read. errno is saved at once, before
        // close could change it. An unreadable file still goes to the worker, whose file check
        // then shows its own state.
        const int fd = open_regular_file(file.constData(), O_RDONLY);
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        else
            reportFailure(Failure::ofFileErrno(err).prefixed("cannot read firmware file " +
                                                             shownBytes(file.toStdString())));
    }
    // Typing is blocked while the upload runs; checkProgress enables the widget again once a
    // terminal state is seen.
    setEnabled(false);
    uploadStarted_ = true;
    thread_->startUpload(file, timer_);
    return true;
}

// Progress is added only while sending, and only when get_firmware_progress succeeds. For example,
// total 1000 with 250 remaining gives "750 / 1000". The default branch covers completion as well
// as the idle state.
bool ConsoleBox::appendUploadStatus(QString &out)
{
    out += tr("Firmware Upload Status:\n");
    int state = thread_->state();
    switch (state) {
    case UploadFirmwareThread::CheckingFile:
        out += tr("Checking file ... ");
        break;
    case UploadFirmwareThread::FileCheckFailed:
        out += tr("KLF file has failed the CRC check. Either it is not in correct format or it "
                  "has become corrupted.");
        break;
    case UploadFirmwareThread::EnteringBootloader:
        out += tr("Switching to Bootloader mode");
        break;
    case UploadFirmwareThread::SendingData: {
        out += tr("Uploading Data ");
        int total = 0, remaining = 0;
        if (get_firmware_progress(&total, &remaining) == 0)
            out += QString::number(total - remaining) + " / " + QString::number(total);
        break;
    }
    case UploadFirmwareThread::EnteringApplication:
        out += tr("Switching to Application mode");
        break;
    case UploadFirmwareThread::UploadFailed:
        out += tr("FAILED!");
        break;
    default:
        out += tr("Firmware Update Complete");
        break;
    }
    out += "\n";
    return UploadFirmwareThread::isTerminal(state);
}

void ConsoleBox::checkProgress()
{
    QString out;
    bool ended = appendUploadStatus(out);
    appendPlainText(out);
    if (ended) {
        // The timer stops in the same tick that shows the terminal state, so the last status is
        // appended only once.
        timer_->stop();
        setEnabled(true);
        UploadFirmwareThread::uploadEnded(thread_->state());
    }
}

void ConsoleBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    // The command is the document's last paragraph, wherever the cursor is; any other key is
    // edited normally.
    QStringList lines = toPlainText().split('\n');
    QString out;
    runCommand(lines.last(), out);
    appendPlainText(out);
    moveCursor(QTextCursor::End);

    QString scratch;
    // This is emitted whenever the upload state is terminal after a command. Because the idle
    // state counts as terminal, ordinary commands emit it too. The status text itself is
    // discarded.
    if (appendUploadStatus(scratch)) emit reReadRequired();
}

bool ConsoleBox::parseBool(const QString &text, bool *value)
{
    // The comparison ignores case, so "on" gives true. Any other word, such as "yes", returns
    // false and leaves *value untouched.
    QString t = text.toUpper();
    if (t == "1" || t == "TRUE" || t == "ON") {
        *value = true;
        return true;
    }
    if (t == "0" || t == "FALSE" || t == "OFF") {
        *value = false;
        return true;
    }
    return false;
}

bool ConsoleBox::appendBasicSettings(QString &out)
{
    out += "KLV-100 Basic Settings:\n";
    u8 sens;
    // A failed read returns false but leaves the lines already appended in out.
    if (get_controller_sensitivity(&sens) != 0) return false;
    out += "Glass Thickness: " + sensitivityWord(sens);
    u16 upper, lower;
    if (get_touch_threshold_upper(&upper) != 0) return false;
    out += "Upper Threshold: " + QString::number(upper) + "\n";
    if (get_touch_threshold_lower(&lower) != 0) return false;
    out += "Lower Threshold: " + QString::number(lower) + "\n";
    return true;
}

bool ConsoleBox::appendAdvancedSettings(QString &out)
{
    out += "KLV-100 Advanced Settings:\n";
    // unit defaults to a newline; "ms\n" or "s\n" puts a unit after the number.
    auto number = [&out](const char *label, int (*get)(u8 *), const char *unit = "\n") {
        u8 v;
        if (get(&v) != 0) return false;
        out += label + QString::number(v) + unit;
        return true;
    };
    auto flag = [&out](const char *label, int (*get)(bool *)) {
        bool v;
        if (get(&v) != 0) return false;
        out += label + trueFalse(v);
        return true;
    };
    u16 x, y;
    if (get_resolution(&x, &y) != 0) return false;
    out += "Resolution: " + QString::asprintf("%d, %d\n", x, y);
    u8 flexi;
    if (get_sensor_orientation(&flexi) != 0) return false;
    out += "FlexiPosition: " + flexiWord(flexi);
    // || stops at the first failed read, so the values are read in exactly the order listed.
    if (!flag("XFlipped: ", get_axis_flip_x) || !flag("YFlipped: ", get_axis_flip_y) ||
        !number("Pixel Averaging: ", get_pixel_averaging) ||
        !number("Stabilization Factor: ", get_pixel_stabilization) ||
        !flag("Auto Equalization: ", get_auto_equalization_state) ||
        !number("Min Touch Time: ", get_min_touch_time, "ms\n") ||
        !number("Max Touch Time: ", get_max_touch_time, "s\n") ||
        !flag("USB Heartbeat: ", get_usb_heartbeat_state) ||
        !number("Transmit Rate: ", get_transmit_timer, "ms\n"))
        return false;
    u32 serial;
    if (get_serial_num(&serial) != 0) return false;
    out += "Serial Number: " + QString::number(serial) + "\n";
    if (!flag("Delta Mode: ", get_delta_mode_state) ||
        !flag("Point and Click Mode: ", get_point_click_state))
        return false;
    u8 mode;
    if (get_device_mode(&mode) != 0) return false;
    out += "Device Mode: " + modeWord(mode);
    if (!number("Frame Averaging State: ", get_frame_averaging_state)) return false;
    u8 mask;
    if (get_noise_filter_mask(&mask) != 0) return false;
    // The mask is shown as two upper-case hex digits, so 5 gives 0x05.
    out += "Noise Filter Mask: " + QString::asprintf("0x%02X\n", mask);
    return flag("Pressure Tracking: ", get_pressure_tracking_state) &&
           number("Pressure Tracking Margin: ", get_pressure_tracking_margin) &&
           number("Pressure Tracking History Size: ", get_pressure_tracking_history) &&
           number("Frame Averaging Samples: ", get_frame_averaging_samples);
}

bool ConsoleBox::writeSettingsScript(const QString &path)
{
    QFile file(path);
    // If the file cannot be opened, nothing is read from the controller.
    if (!file.open(QIODevice::ReadWrite)) return false;
    QString s = "//Kelset Generated Ghost Script\n";
    auto number = [&s](const char *word, int (*get)(u8 *)) {
        u8 v;
        if (get(&v) != 0) return false;
        s += word + QString::number(v) + "\n";
        return true;
    };
    auto flag = [&s](const char *word, int (*get)(bool *)) {
        bool v;
        if (get(&v) != 0) return false;
        s += word + trueFalse(v);
        return true;
    };
    bool ok = [&] {
        u8 sens, flexi, mask, mode;
        u16 upper, lower, x, y;
        bool fx, fy;
        if (get_controller_sensitivity(&sens) != 0) return false;
        s += "GLASS_THICKNESS " + sensitivityWord(sens);
        if (get_touch_threshold_upper(&upper) != 0) return false;
        s += "THRESHOLD_UPPER " + QString::number(upper) + "\n";
        if (get_touch_threshold_lower(&lower) != 0) return false;
        s += "THRESHOLD_LOWER " + QString::number(lower) + "\n";
        if (get_resolution(&x, &y) != 0) return false;
        s += "RESOLUTION " + QString::asprintf("%d %d\n", x, y);
        if (get_sensor_orientation(&flexi) != 0) return false;
        s += "FLEXI_POSITION " + flexiWord(flexi);
        if (get_axis_flip_x(&fx) != 0 || get_axis_flip_y(&fy) != 0) return false;
        // Both flips go on one line, for example "FLIP_AXIS True False".
        s += "FLIP_AXIS " + trueFalse(fx, " ") + trueFalse(fy);
        if (!number("FRAME_AVERAGING ", get_frame_averaging_samples) ||
            !number("PIXEL_AVERAGING ", get_pixel_averaging) ||
            !number("PIXEL_STABILISATION ", get_pixel_stabilization) ||
            !number("TRANSMIT_TIMER ", get_transmit_timer) ||
            !number("MIN_TOUCH_TIME ", get_min_touch_time) ||
            !number("MAX_TOUCH_TIME ", get_max_touch_time) ||
            !flag("HEARTBEAT ", get_usb_heartbeat_state) ||
            !flag("AUTO_EQUALISATION ", get_auto_equalization_state) ||
            !flag("POINT_AND_CLICK ", get_point_click_state) ||
            !flag("DELTA_MODE ", get_delta_mode_state) ||
            !flag("PRESSURE_TRACKING ", get_pressure_tracking_state))
            return false;
        if (get_noise_filter_mask(&mask) != 0) return false;
        // Each of the 8 bits gets its own line. For example, mask 0x05 gives NOISE_FILTER_0 True,
        // NOISE_FILTER_1 False, NOISE_FILTER_2 True, and False for the rest. SET_NOISE_FILTERS
        // follows them.
        for (int bit = 0; bit < 8; ++bit)
            s += QString("NOISE_FILTER_%1 ").arg(bit) + trueFalse(mask & (1 << bit));
        s += "SET_NOISE_FILTERS\n";
        if (get_device_mode(&mode) != 0) return false;
        s += "DEVICE_MODE " + modeWord(mode);
        s += "GET_BASIC_SETTINGS\n";
        s += "GET_ADVANCED_SETTINGS\n";
        return true;
    }();
    // The lines gathered so far are written even when a read failed; ok then makes the call return
    // false.
    file.write(s.toLatin1());
    file.close();
    return ok;
}
