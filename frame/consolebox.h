// The console command language: a window form typed into, and a command-line
// form that runs one line, prints it and follows a started upload.
#pragma once

#include "commandlanguage.h"

#include <QByteArray>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

class QKeyEvent;
class QTimer;
class UploadFirmwareThread;

class ConsoleBox : public QPlainTextEdit
{
    Q_OBJECT
public:
    // Window form: writes the banner with the versions text.
    ConsoleBox(QWidget *parent, const QString &versions);
    // Command-line form: runs the line, prints on standard output and, after
    // a started upload, prints its state every 250 ms until it ends.
    explicit ConsoleBox(const QString &commandLine);
    // The same with the command line's words, each kept as one argument, so
    // that a file name with blanks or "//" in it stays that name.
    explicit ConsoleBox(const QStringList &words);
    // The same with each word also as the bytes it was typed in: a file name
    // reaches open() as those, whether or not they are text.
    ConsoleBox(const QStringList &words, const QList<QByteArray> &bytes);
    ~ConsoleBox() override;

    void runCommand(const QString &line, QString &out);
    // Whether a command (or the upload it started) failed; the command-line
    // form has then said why on standard error.
    bool failed() const { return failed_; }
    bool appendUsage(QString &out);
    bool appendHiddenCommands(QString &out);
    bool appendVersions(QString &out);
    bool startFirmwareUpdate(const QString &file);
    bool startFirmwareUpdate(const QByteArray &file);
    // True in a state that ends an upload (also the idle state).
    bool appendUploadStatus(QString &out);

    // Operations no command reaches.
    static bool parseBool(const QString &text, bool *value);
    bool appendBasicSettings(QString &out);
    bool appendAdvancedSettings(QString &out);
    bool writeSettingsScript(const QString &path);

    UploadFirmwareThread *uploadThread() const { return thread_; }
    QTimer *progressTimer() const { return timer_; }

signals:
    void reReadRequired();
    void pauseConnectionCheck(bool pause);

public slots:
    void checkProgress();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void init();
    // Shows a line's result in out and starts the upload it asks for.
    void carryOut(const CommandResult &result, QString &out);
    void followCommandLine(const CommandResult &result);
    void fail(const Failure &why);

    QTimer *timer_;
    UploadFirmwareThread *thread_;
    bool uploadStarted_ = false;
    bool commandLineForm_ = false;
    bool failed_ = false;
};
