#include "configsavedialog.h"

#include "kelctrl.h"
#include "paintnow.h"
#include "sysinfodisplay.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Writes each data line with CR LF and keeps it, without, for the CRC.
struct StateWriter {
    QFile &file;
    QByteArray crcText;
    bool ok = true;

    void comment(const QByteArray &line) { put(line + "\r\n"); }
    void data(const QByteArray &line)
    {
        crcText += line;
        put(line + "\r\n");
    }
    void put(const QByteArray &bytes)
    {
        if (file.write(bytes) != bytes.size()) ok = false;
    }
};

// `*unread` counts a version that could not be read ("failure" in its line).
QByteArray versionLine(int index, int *unread, int (*read)(char *, u8),
                       int (*fallback)(char *, u8) = nullptr)
{
    char value[100] = {0};
    bool ok = read(value, sizeof value) == 0;
    if (!ok && fallback) ok = fallback(value, sizeof value) == 0;
    if (!ok) {
        strcpy(value, "failure");
        ++*unread;
    }
    char line[160];
    snprintf(line, sizeof line, "VERSIONS %02d %s", index, value);
    return line;
}

int countFrom(u8 id, int dflt)
{
    u16 value;
    return get_status_param(id, &value) == 0 ? int(value) : dflt;
}

} // namespace

StateFileCounts clampStateFileCounts(StateFileCounts c)
{
    auto clamp = [](int &low, int &high) {
        low = std::clamp(low, 0, 256);
        high = std::clamp(high, 0, 256 - low);
    };
    clamp(c.lowStatus, c.highStatus);
    clamp(c.lowConfig, c.highConfig);
    return c;
}

ConfigSaveDialog::ConfigSaveDialog(QWidget *parent)
    : StateFileDialog(tr("Save Configuration"), tr("Saving the configuration data to file: ..."),
                      false, parent)
{
}

ConfigSaveDialog::~ConfigSaveDialog() = default;

int ConfigSaveDialog::exec()
{
    failed_ = false;
    unread_ = 0;
    QDateTime now = QDateTime::currentDateTime();
    QString name;
    QByteArray path;
    if (!fileName_.isEmpty()) {
        fprintf(stderr, "Path: %s\n", qPrintable(QDir::currentPath()));
        name = fileName_;
        path = filePath_;
    } else {
        QDate d = now.date();
        QTime t = now.time();
        QString dflt = QString::asprintf("company_name_%04d_%02d_%02d_%02d_%02d_%02d.kls", d.year(),
                                         d.month(), d.day(), t.hour(), t.minute(), t.second());
        fprintf(stderr, "Path: %s\n", qPrintable(QDir::currentPath()));
        status_->setText("File: ...");
        name = chooseFile(tr("Select filename and location "), true, dflt);
        if (name.isEmpty()) return 0;
        if (!name.endsWith(".kls")) name += ".kls";
        path = QFile::encodeName(name);
    }

    progress_->setValue(0);
    showWorking(name.size() > 44 ? "... " + name.right(55) : tr("Save config to ") + name);

    bool ok = writeFile(path, name, now);
    if (!ok) {
        fprintf(stderr, "Failed to write the state file %s\n", qPrintable(name));
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
    } else if (unread_ > 0) {
        // The file is valid but incomplete: a later load would apply it
        // without a question, so the save does not pass for a good one.
        fprintf(stderr, "kelset: %d values could not be read and are missing from %s\n", unread_,
                qPrintable(name));
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        emit APIResultMessage(tr("FAILED to read %1 values").arg(unread_),
                              KelAPIResult::ControllerUpdateFailed);
    }
    paintNow(this);
    sleep_ms(300);
    accept();
    return ok ? 1 : 0;
}

bool ConfigSaveDialog::writeFile(const QByteArray &path, const QString &name, const QDateTime &when)
{
    // By its bytes: the name need not be text, and its text form may name
    // another file.
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    StateWriter w{file, {}};
    QDate d = when.date();
    QTime t = when.time();
    w.comment("# Retrieved by Linux Kelset");
    w.comment(QString::asprintf("# Date %02d/%02d/%04d (%s)", d.day(), d.month(), d.year(),
                                qPrintable(QLocale().dayName(d.dayOfWeek(), QLocale::LongFormat)))
                  .toUtf8());
    w.comment(
        QString::asprintf("# Time %02d:%02d:%02d", t.hour(), t.minute(), t.second()).toUtf8());
    w.comment("# System Info: " + SysInfoDisplay::systemLine().toUtf8());

    // A controller that answers nothing (a KLV100 in its bootloader, none,
    // no driver) leaves no value to count but its versions.
    w.data(versionLine(0, &unread_, get_bootloader_version));
    progress_->setValue(1);
    w.data(versionLine(1, &unread_, get_firmware_version));
    progress_->setValue(2);
    w.data(versionLine(2, &unread_, get_version_data, get_hardware_version));
    progress_->setValue(3);
    w.data(versionLine(3, &unread_, get_customization_version));
    progress_->setValue(4);

    StateFileCounts c;
    if (family_100()) {
        ControllerStats stats; // only for its parameter count
        c.lowConfig = stats.configParamCount();
    } else {
        c.lowStatus = countFrom(STATUS_LOW_STATUS_COUNT, 15);
        progress_->setValue(5);
        c.highStatus = countFrom(STATUS_HIGH_STATUS_COUNT, 15);
        progress_->setValue(6);
        c.lowConfig = countFrom(STATUS_LOW_CONFIG_COUNT, 10);
        progress_->setValue(7);
        c.highConfig = countFrom(STATUS_HIGH_CONFIG_COUNT, 21);
        progress_->setValue(8);
    }
    c = clampStateFileCounts(c);
    int total = c.lowStatus + c.highStatus + c.lowConfig + c.highConfig;
    int done = 0;

    auto range = [&](const char *kind, int (*get)(u8, u16 *), int first, int count) {
        for (int id = first; id < first + count; ++id) {
            u16 value;
            if (get(u8(id), &value) == 0) {
                char line[32];
                snprintf(line, sizeof line, "%s %02X %04X", kind, id, value);
                w.data(line);
            } else {
                ++unread_;
            }
            ++done;
            progress_->setValue(done * 92 / total + 8);
        }
    };
    range("STATUS", get_status_param, 0, c.lowStatus);
    sleep_ms(50);
    range("STATUS", get_status_param, 256 - c.highStatus, c.highStatus);
    sleep_ms(50);
    range("CONFIG", get_config_param, 0, c.lowConfig);
    sleep_ms(50);
    range("CONFIG", get_config_param, 256 - c.highConfig, c.highConfig);

    progress_->setValue(100);
    status_->setText(tr("Closing ") + name);
    paintNow(this);

    char validation[32];
    snprintf(validation, sizeof validation, "\n# Validation %04X\r\n",
             crc16(w.crcText.constData(), int(w.crcText.size())));
    w.put(validation);
    if (!file.flush()) w.ok = false;
    file.close();
    return w.ok && file.error() == QFileDevice::NoError;
}
