#include "configloaddialog.h"

#include "endnotes.h"
#include "errorreason.h"
#include "kelctrl.h"
#include "paintnow.h"
#include "proceduresignalguard.h"
#include "shownbytes.h"
#include "signalholds.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool hexDigits(const QByteArray &text, int width, unsigned *out)
{
    if (text.size() != width) return false;
    unsigned v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
    }
    *out = v;
    return true;
}

// By its bytes, which need not be text. Only a regular file: a device or a
// directory holds no state file.
bool openStateFile(const QByteArray &path, QFile *file, QByteArray *why)
{
    const int fd = open_regular_file(path.constData(), O_RDONLY);
    if (fd < 0) {
        *why = fileErrorReason(errno);
        return false;
    }
    if (file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    *why = file->errorString().toLocal8Bit();
    ::close(fd);
    return false;
}

// Read with a bound: a state file is a few kilobytes, and what is far larger
// (or endless, as /dev/zero) is no state file. False with the reason, which
// names the file as `shownName`.
bool readBounded(QFile &file, const QByteArray &shownName, QByteArray *bytes, QByteArray *why)
{
    const int most = ConfigLoadDialog::kMaxStateFileBytes;
    while (bytes->size() <= most) {
        QByteArray line = file.readLine(qMax<qint64>(2, most + 1 - bytes->size()));
        if (line.isEmpty()) break;
        *bytes += line;
    }
    if (bytes->size() > most) {
        *why = shownName + " is larger than a state file can be (over " + QByteArray::number(most) +
               " bytes): nothing written";
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        *why = "cannot read the state file " + shownName + ": " + file.errorString().toLocal8Bit();
        return false;
    }
    return true;
}

} // namespace

QByteArray StateFileContent::computedCode() const
{
    char code[8];
    snprintf(code, sizeof code, "%04X", crc16(crcText.constData(), int(crcText.size())));
    return code;
}

StateFileContent parseStateFile(const QByteArray &bytes)
{
    StateFileContent c;
    qsizetype pos = 0;
    int lineNumber = 0;
    while (pos < bytes.size()) {
        ++lineNumber;
        qsizetype end = bytes.indexOf('\n', pos);
        end = end < 0 ? bytes.size() : end + 1;
        QByteArray line = bytes.mid(pos, end - pos);
        pos = end;
        c.lineCount = lineNumber;
        if (line.startsWith("# Validati")) {
            QByteArray text = line;
            qsizetype blank = text.lastIndexOf(' ');
            c.validation = text.mid(blank + 1, 4);
            c.hasValidation = true;
            continue;
        }
        if (line.startsWith('#')) continue;
        // The line end is CR LF; without one a real character goes, and the
        // check fails as it should.
        line.chop(2);
        c.crcText += line;
        // A version's text is the controller's own and may hold the word;
        // such a line is never applied.
        if (line.contains("CONFIG") && !line.simplified().startsWith("VERSIONS ")) {
            c.configs.append(line);
            c.configLineNumbers.append(lineNumber);
        }
    }
    return c;
}

bool parseConfigLine(const QByteArray &line, u8 *id, u16 *value)
{
    QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3 || fields[0] != "CONFIG") return false;
    unsigned i, v;
    if (!hexDigits(fields[1], 2, &i) || !hexDigits(fields[2], 4, &v)) return false;
    *id = u8(i);
    *value = u16(v);
    return true;
}

ConfigLoadDialog::ConfigLoadDialog(QWidget *parent)
    : StateFileDialog(tr("Load Configuration"), tr("Loading configuration file: ..."), true, parent)
{
}

ConfigLoadDialog::~ConfigLoadDialog() = default;

bool ConfigLoadDialog::askToProceed(const QString &question)
{
    if (unattended_) {
        fprintf(stderr, "kelset: %s - no one can answer without a display: nothing written\n",
                qPrintable(question));
        failed_ = true;
        return false;
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(), question,
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    return box.exec() == QMessageBox::Ok;
}

int ConfigLoadDialog::exec()
{
    failed_ = false;
    unwritten_ = 0;
    progress_->setValue(0);
    QString name;
    QByteArray path;
    if (!pickFile(&name, &path)) {
        noteWorkEnded();
        return 0;
    }

    emit APIResult(KelAPIResult::UpdateInProgress);
    showWorking(tr("Reading from ") + name);
    // The name by its bytes, as the file system has it, and each control
    // byte escaped: it reaches the user's terminal.
    const QByteArray shownName = QByteArray::fromStdString(shownBytes(path.toStdString()));
    QFile file;
    QByteArray why;
    if (!openStateFile(path, &file, &why))
        return refuse("cannot open the state file " + shownName + ": " + why);
    QByteArray bytes;
    if (!readBounded(file, shownName, &bytes, &why)) return refuse(why);
    const StateFileContent content = parseStateFile(bytes);

    const bool proceed = confirmValidation(content);
    file.close();
    if (!proceed) {
        // Cancel is an answer; no one to answer, a failure.
        noteWorkEnded(failed_);
        sleep_ms(200);
        accept();
        return 1;
    }
    writeConfigLines(content, shownName);
    sleep_ms(100);
    accept();
    return 1;
}

bool ConfigLoadDialog::pickFile(QString *name, QByteArray *path)
{
    *name = fileName();
    *path = filePath();
    if (!name->isEmpty()) return true;
    *name = chooseFile(tr("Select State File to Download"), false);
    *path = QFile::encodeName(*name);
    return !name->isEmpty();
}

int ConfigLoadDialog::refuse(const QByteArray &why)
{
    fprintf(stderr, "kelset: %s\n", why.constData());
    failed_ = true;
    emit APIResult(KelAPIResult::ControllerUpdateFailed);
    accept();
    return 0;
}

bool ConfigLoadDialog::confirmValidation(const StateFileContent &content)
{
    bool proceed = true;
    bool asked = true;
    if (content.hasValidation && content.validation != content.computedCode())
        proceed = askToProceed(tr("Validation check failed. Do you wish to proceed?"));
    else if (!content.hasValidation)
        proceed = askToProceed(tr("Missing validation check. Do you wish continue?"));
    else
        asked = false;
    // Draw over what the question covered before the writes hold the thread.
    if (asked && !unattended_) paintNow(this);
    return proceed;
}

void ConfigLoadDialog::writeConfigLines(const StateFileContent &content,
                                        const QByteArray &shownName)
{
    int n = int(content.configs.size());
    // A signal stops the load between two lines, so that what was written is
    // exactly the lines before the one it stopped at; the end then says so.
    ProcedureSignalGuard guard(nullptr);
    int i = 0;
    for (; i < n && !terminatingSignalHeld(); ++i) {
        // Counted before its write: an end that cannot wait comes after it.
        noteLoadProgress(content.configLineNumbers[i], content.lineCount);
        u8 id;
        u16 value;
        // A line that is not exactly an id and a value has nothing that can
        // be written safely: it is refused, named and counted like a write
        // the controller refuses. Its bytes are the file's, shown escaped.
        bool parsed = parseConfigLine(content.configs[i], &id, &value);
        if (!parsed)
            fprintf(stderr,
                    "kelset: line %d of %s not written: not \"CONFIG\", a two-digit hex id "
                    "and a four-digit hex value: %s\n",
                    content.configLineNumbers[i], shownName.constData(),
                    shownBytes(content.configs[i].left(80).toStdString()).c_str());
        bool written = parsed && set_config_param(id, value) == 0;
        progress_->setValue(i * 100 / n);
        if (written)
            emit APIResult(KelAPIResult::ControllerUpdated);
        else
            ++unwritten_;
        sleep_ms(5);
    }
    noteLoadProgress(0, 0);
    if (i < n) {
        // Counted as the refused lines are named: by the file's lines.
        fprintf(stderr, "kelset: LOAD stopped after line %d of %d\n",
                i > 0 ? content.configLineNumbers[i - 1] : 0, content.lineCount);
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
    } else {
        progress_->setValue(100);
    }
    if (unwritten_ > 0) {
        fprintf(stderr, "kelset: %d of %d configuration lines of %s could not be written\n",
                unwritten_, n, shownName.constData());
        failed_ = true;
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        emit APIResultMessage(tr("FAILED to write %1 of %2 values").arg(unwritten_).arg(n),
                              KelAPIResult::ControllerUpdateFailed);
    }
    // The guard's end then ends the program: with the load's status.
    noteWorkEnded(failed_);
    if (failed_ && terminatingSignalHeld()) noteEndFailed();
}
