// Loads a state file (*.kls): checks its validation line and writes its
// configuration lines back to the controller.
#pragma once

#include "kelctrl.h"
#include "statefiledialog.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What a state file holds for a load.
struct StateFileContent {
    QByteArray crcText;           // the data lines as the check sees them
    QByteArray validation;        // the code after "# Validation", empty if none
    QList<QByteArray> configs;    // the CONFIG lines, in file order
    QList<int> configLineNumbers; // each one's line in the file, from 1
    int lineCount = 0;            // the file's lines, a last one without its end too
    bool hasValidation = false;
    // "%04X" of the CRC-16 of crcText.
    QByteArray computedCode() const;
};
// Reads whole lines, however long, so that a file the save wrote checks.
StateFileContent parseStateFile(const QByteArray &bytes);
// A CONFIG line's id and value when they are exactly two and four hex digits.
bool parseConfigLine(const QByteArray &line, u8 *id, u16 *value);

class ConfigLoadDialog : public StateFileDialog
{
    Q_OBJECT
public:
    // Far above what a save writes (a few kilobytes); a larger file is
    // refused before anything is written.
    static constexpr int kMaxStateFileBytes = 64 * 1024;

    explicit ConfigLoadDialog(QWidget *parent = nullptr);
    ~ConfigLoadDialog() override;

    // Where no one can see a question (no display), it takes its safe
    // answer, Cancel, and says so on standard error.
    void setUnattended(bool on) { unattended_ = on; }
    // failed(): the last exec() could not read the file, was stopped because
    // no one could answer, or could not write some of its lines.
    int unwrittenLines() const { return unwritten_; }

public slots:
    // The whole load, synchronously: 1 when done (or stopped at the
    // validation question), 0 when cancelled or the file does not open.
    int exec() override;

private:
    // exec()'s steps. The file: setFileName's, else the chooser's; false
    // when the chooser was cancelled.
    bool pickFile(QString *name, QByteArray *path);
    // Says why on standard error and fails the load before anything is
    // written; exec()'s result then.
    int refuse(const QByteArray &why);
    // Asks when the validation line is wrong or missing; whether to go on.
    bool confirmValidation(const StateFileContent &content);
    bool askToProceed(const QString &question);
    // Each CONFIG line to the controller, with the progress and the count of
    // lines not written.
    // `shownName` names the file in messages.
    void writeConfigLines(const StateFileContent &content, const QByteArray &shownName);

    bool unattended_ = false;
    int unwritten_ = 0;
};
