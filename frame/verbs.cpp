#include "verbs.h"

#include <QFile>
#include <QGuiApplication>

#include "configloaddialog.h"
#include "configsavedialog.h"
#include "consolebox.h"
#include "endnotes.h"
#include "kelctrl.h"
#include "plainverbs.h"

#include <cstdio>

Words plainWords(const QStringList &args)
{
    Words words;
    for (const QString &a : args)
        words.push_back(a.toStdString());
    return words;
}

QStringList qtWords(const Words &args)
{
    QStringList words;
    for (const std::string &a : args)
        words.append(QString::fromStdString(a));
    return words;
}

bool verbNeedsWindow(const QString &verb)
{
    const VerbEntry *entry = findVerb(verb.toStdString());
    return entry && entry->needsWindow;
}

void bindFrameVerbs()
{
    bindVerb("SAVE", qtVerb<runSaveVerb>);
    bindVerb("LOAD", qtVerb<runLoadVerb>);
}

int runVerb(const QString &verb, const QStringList &args)
{
    if (const VerbEntry *entry = findVerb(verb.toStdString()))
        return runVerbEntry(*entry, plainWords(args));
    return runCommandLanguage(args);
}

namespace
{

QList<QByteArray> &argumentBytesStore()
{
    static QList<QByteArray> bytes;
    return bytes;
}

} // namespace

void setArgumentBytes(const QList<QByteArray> &bytes)
{
    argumentBytesStore() = bytes;
}

QByteArray argumentBytes(const QStringList &args, int i)
{
    const QList<QByteArray> &typed = argumentBytesStore();
    // The text Qt made of the same bytes: only then are they that word.
    if (i < typed.size() && QFile::decodeName(typed[i]) == args[i]) return typed[i];
    return QFile::encodeName(args[i]);
}

QList<QByteArray> argumentBytes(const QStringList &args)
{
    QList<QByteArray> bytes;
    for (int i = 0; i < args.size(); ++i)
        bytes.append(argumentBytes(args, i));
    return bytes;
}

namespace
{

// Without a display the command line runs on the offscreen platform, where no
// one sees a question or a file dialog, so none may wait for an answer.
bool nobodyCanAnswer()
{
    return QGuiApplication::platformName() == "offscreen" ||
           QGuiApplication::platformName() == "minimal";
}

// The file name after the verb; an empty one ('') is no name.
QByteArray givenName(const QStringList &args)
{
    return args.size() > 1 ? argumentBytes(args, 1) : QByteArray();
}

// Start-up read the name from argv, where Qt's options may still have stood.
void noteNamedWorkUndone(const char *verb, const QByteArray &name)
{
    noteWorkUndone(undoneWorkText({verb, name.toStdString()}).c_str());
}

} // namespace

int runSaveVerb(const QStringList &args)
{
    ConfigSaveDialog dialog(nullptr);
    if (const QByteArray name = givenName(args); !name.isEmpty()) {
        dialog.setFileName(name);
        noteNamedWorkUndone("SAVE", name);
    } else if (nobodyCanAnswer()) {
        fprintf(stderr, "kelset: SAVE needs a file name when there is no display "
                        "for the file dialog: nothing saved\n");
        return -1;
    }
    dialog.exec();
    return dialog.failed() ? -1 : 0;
}

int runLoadVerb(const QStringList &args)
{
    ConfigLoadDialog dialog(nullptr);
    dialog.setUnattended(nobodyCanAnswer());
    if (const QByteArray name = givenName(args); !name.isEmpty()) {
        dialog.setFileName(name);
        noteNamedWorkUndone("LOAD", name);
    } else if (nobodyCanAnswer()) {
        fprintf(stderr, "kelset: LOAD needs a file name when there is no display "
                        "for the file dialog: nothing loaded\n");
        return -1;
    }
    dialog.exec();
    return dialog.failed() ? -1 : 0;
}

int runCommandLanguage(const QStringList &args)
{
    ConsoleBox console(args, argumentBytes(args));
    return console.failed() ? -1 : 0;
}
