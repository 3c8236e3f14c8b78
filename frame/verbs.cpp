#include "verbs.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>

#include "configloaddialog.h"
#include "configsavedialog.h"
#include "consolebox.h"
#include "kelctrl.h"
#include "plainverbs.h"

#include <cstdio>

namespace
{

Words plainWords(const QStringList &args)
{
    Words words;
    for (const QString &a : args)
        words.push_back(a.toStdString());
    return words;
}

} // namespace

int runSetVerb(const QStringList &args)
{
    return plainSetVerb(plainWords(args));
}

int runGetVerb(const QStringList &args)
{
    return plainGetVerb(plainWords(args));
}

int runStatusVerb(const QStringList &args)
{
    return plainStatusVerb(plainWords(args));
}

bool verbNeedsWindow(const QString &verb)
{
    return verbWordNeedsWindow(verb.toStdString());
}

namespace
{

QHash<QString, VerbFn> &verbRegistry()
{
    static QHash<QString, VerbFn> registry;
    return registry;
}

} // namespace

void registerVerb(const QString &verb, VerbFn fn)
{
    verbRegistry().insert(verb, fn);
}

int runVerb(const QString &verb, const QStringList &args)
{
    if (VerbFn fn = verbRegistry().value(verb)) return fn(args);
    if (verb == "SET") return runSetVerb(args);
    if (verb == "GET") return runGetVerb(args);
    if (verb == "STATUS") return runStatusVerb(args);
    if (verb == "SAVE") return runSaveVerb(args);
    if (verb == "LOAD") return runLoadVerb(args);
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

} // namespace

int runSaveVerb(const QStringList &args)
{
    ConfigSaveDialog dialog(nullptr);
    if (args.size() > 1)
        dialog.setFileName(argumentBytes(args, 1));
    else if (nobodyCanAnswer()) {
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
    if (args.size() > 1)
        dialog.setFileName(argumentBytes(args, 1));
    else if (nobodyCanAnswer()) {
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
