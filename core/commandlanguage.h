// The command language, read once for every path: the table of kelset's
// command-line verbs, and the interpreter of the console's commands, which
// says what to print and what to start; the console window and the command
// line only show its text and start the upload it asks for.
#pragma once

#include "failure.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

using Words = std::vector<std::string>;

// args[0] is the verb; the verb's exit status.
using VerbFn = int (*)(const Words &args);

struct VerbEntry {
    const char *name;     // as dispatched: upper case, "_" for "-"
    bool needsWindow;     // opens a dialog or a window: needs Qt and a display
    bool needsController; // refused unless a controller runs its application
    // The core's own function, or one bound at start by the part that holds
    // it (the dialogs and procedures live above the core); null until then.
    VerbFn fn;
};

// Every verb of the command line; a verb without a window is one of the
// core's, which need no Qt at all.
std::span<const VerbEntry> verbTable();
// The entry of a verb compared exactly; null for any other words (a line of
// the console's command language).
const VerbEntry *findVerb(const std::string &verb);
// Gives a verb of the table its function; false for a name not in it.
bool bindVerb(const char *name, VerbFn fn);
// Runs a verb after its controller check; -1 when refused.
int runVerbEntry(const VerbEntry &verb, const Words &args);

// How a front end reads and writes the console's words. The plain command
// line sees only ASCII; the Qt forms map case and white space as Unicode and
// put the fixed texts through the translation.
struct CommandTextRules {
    std::string (*upper)(const std::string &word);
    std::string (*trimmed)(const std::string &word);
    std::string (*translate)(const char *text);
};
extern const CommandTextRules kPlainTextRules;

struct CommandResult {
    std::string text;     // the console's output, UTF-8
    bool comment = false; // a comment line: nothing run, no text
    Failure failure;      // why it failed, for standard error
    // The line asks for a firmware upload from this file (the bytes given);
    // the text already says "STARTING".
    bool firmwareUpdate = false;
    std::string firmwareFile;
};

// A typed line: cut at a zero byte and at "//", split at white space.
CommandResult runCommandLine(const std::string &line,
                             const CommandTextRules &rules = kPlainTextRules);
// The command line's words, each kept whole, so that a file name with blanks
// or "//" in it stays that name.
CommandResult runCommandWords(const Words &words, const CommandTextRules &rules = kPlainTextRules);

// The texts of HELP, ?? and VERSIONS.
void appendUsageText(std::string &out, const CommandTextRules &rules = kPlainTextRules);
void appendHiddenCommandsText(std::string &out, const CommandTextRules &rules = kPlainTextRules);
void appendVersionReport(std::string &out);

// The command-line form's output of a line: the reason of a failure on
// standard error, then the text and a line end on standard output.
void printCommandResult(const CommandResult &result);
