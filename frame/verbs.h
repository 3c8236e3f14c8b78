// The command-line verbs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Verbs that open a dialog or a window need a display.
bool verbNeedsWindow(const QString &verb);

// Verbs whose dialogs live above the application shell (the procedures and
// raw views) register themselves before dispatch, so frame/ needs no link to them.
// Each must also be a window verb (verbWordNeedsWindow): the program loads Qt,
// and so the registry, only for those.
using VerbFn = int (*)(const QStringList &args);
void registerVerb(const QString &verb, VerbFn fn);

// The verb is args[0], already upper-cased with "-" made "_".
int runVerb(const QString &verb, const QStringList &args);

// The command line's words as typed, beside the args that start-up hands to
// runVerb: a file name is bytes, which a QString cannot carry when they are
// not UTF-8, and must reach open() unchanged.
void setArgumentBytes(const QList<QByteArray> &bytes);
// args[i] as those bytes when start-up gave that word, else as a file name's
// text is encoded.
QByteArray argumentBytes(const QStringList &args, int i);
QList<QByteArray> argumentBytes(const QStringList &args);

int runSetVerb(const QStringList &args);
int runGetVerb(const QStringList &args);
int runStatusVerb(const QStringList &args);
// SAVE [file] and LOAD [file]: the state-file dialogs; 0, or -1 when the
// file could not be written or read, values could not be read or written,
// or the load was stopped.
int runSaveVerb(const QStringList &args);
int runLoadVerb(const QStringList &args);
// Any other verb: the arguments, each one word, run as a line of the console
// command language; 0, or -1 when the command or its upload failed.
int runCommandLanguage(const QStringList &args);
