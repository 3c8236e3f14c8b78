// The command-line verbs.
#pragma once

#include "commandlanguage.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Verbs that open a dialog or a window need a display.
bool verbNeedsWindow(const QString &verb);

// The words as Qt's verbs take them, and back.
QStringList qtWords(const Words &args);
Words plainWords(const QStringList &args);
// A verb function that takes Qt's words, for the table of verbs.
template <int (*verb)(const QStringList &)> int qtVerb(const Words &args)
{
    return verb(qtWords(args));
}

// Gives SAVE and LOAD their functions in the table of verbs; the procedures
// bind theirs in the same way, before dispatch.
void bindFrameVerbs();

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

// SAVE [file] and LOAD [file]: the state-file dialogs; 0, or -1 when the
// file could not be written or read, values could not be read or written,
// or the load was stopped.
int runSaveVerb(const QStringList &args);
int runLoadVerb(const QStringList &args);
// Any other verb: the arguments, each one word, run as a line of the console
// command language; 0, or -1 when the command or its upload failed.
int runCommandLanguage(const QStringList &args);
