// The verbs that open no window, served without Qt: SET, GET, STATUS and the
// console command language (but a firmware upload, whose worker is a QThread).
// The program starts several times faster when it need not load Qt.
#pragma once

#include "commandlanguage.h"

#include <string>

// A decimal number 0..max, digits only; false otherwise.
bool parseDecimalText(const std::string &text, unsigned max, unsigned *out);

// The verb as dispatched: upper-cased, every "-" made "_" (ASCII only).
std::string verbWord(const std::string &arg);

// args[0] is the verb; the messages, streams and results of the verbs.
int plainSetVerb(const Words &args);
int plainGetVerb(const Words &args);
int plainStatusVerb(const Words &args);

// The command-line form of the console for one line given as words: prints
// the output as the console does and sets *status (0 or -1). False, having
// done and printed nothing, when the line starts a firmware upload.
bool plainCommandLine(const Words &words, int *status);

// The whole dispatch after start-up's lock and family preparation, from
// argv, when it can be done without Qt: sets *status and returns true. False,
// having done nothing, for the window verbs and the main window, for an
// upload, and for arguments that Qt would read in its own way (non-ASCII
// text, which it case-maps as Unicode, and options beginning with "-").
bool runPlainCommandLine(int argc, char **argv, int *status);

// What the command line (argv's words after the program name) has its verb
// do, as an end before it is done says it was not done ("FILE was not
// written"); empty for a verb whose signal ends it as its own Cancel (the
// procedures, the window) or that only prints.
std::string undoneWorkText(const Words &args);
// GET's and STATUS's, once the id is known.
std::string unreadParameterText(const char *what, unsigned id);
