/*
 * Holds the table of command-line verbs and the interpreter of the console's command language.
 * Verbs are found by findVerb, get their functions through bindVerb at start, and run through
 * runVerbEntry after a controller check. A console line reaches runWords through runCommandLine,
 * which cuts and splits text, or runCommandWords, which keeps given words whole; runWords
 * normalises the command word and runs the first matching kConsoleCommands entry on a CommandRun
 * that appends text and records a failure. The CommandTextRules passed down decide case mapping,
 * trimming and translation of the fixed texts.
 */
#include "commandlanguage.h"

#include "familyprofile.h"
#include "kelctrl.h"
#include "plainverbs.h"
#include "shownbytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace
{

// In the order of the command-line table. SAVE and LOAD show their progress
// dialog, and LOAD may ask about the validation line, even when the file
// name is given.
VerbEntry s_verbs[] = {
    {"RAWVIEW", true, true, nullptr},
    {"SENSOR_TEST", true, true, nullptr},
    {"CALIBRATE", true, true, nullptr},
    {"SETUP", true, true, nullptr},
    {"SAVE", true, false, nullptr},
    {"LOAD", true, false, nullptr},
    {"SET", false, false, plainSetVerb},
    {"GET", false, false, plainGetVerb},
    {"STATUS", false, false, plainStatusVerb},
};

// A procedure needs a controller that runs its application: without one its
// view shows nothing and its tests judge readings that were never taken.
bool applicationModeOrSay()
{
    const int family = familyProfile().family;
    // The bootloader is probed only after the application probe fails, and only to choose which
    // message to print.
    if (probe_device(family) == 0) return true;
    if (probe_bootloader(family) == 0)
        fputs("kelset: the controller is in its bootloader and needs a firmware update\n", stderr);
    else
        fputs("kelset: no controller is connected in application mode\n", stderr);
    return false;
}

} // namespace

std::span<const VerbEntry> verbTable()
{
    return s_verbs;
}

const VerbEntry *findVerb(const std::string &verb)
{
    // Compared exactly and case-sensitively: "SENSOR_TEST" matches, "sensor-test" does not.
    for (const VerbEntry &v : s_verbs)
        if (verb == v.name) return &v;
    return nullptr;
}

bool bindVerb(const char *name, VerbFn fn)
{
    // Writes into s_verbs itself, so verbTable and findVerb see the bound function afterwards;
    // binding a name again replaces its function.
    for (VerbEntry &v : s_verbs) {
        if (strcmp(v.name, name) != 0) continue;
        v.fn = fn;
        return true;
    }
    return false;
}

int runVerbEntry(const VerbEntry &verb, const Words &args)
{
    // The controller check comes first, so an unbound verb that needs a controller reports the
    // controller when none runs.
    if (verb.needsController && !applicationModeOrSay()) return -1;
    if (!verb.fn) {
        fprintf(stderr, "kelset: %s is not built into this program\n", verb.name);
        return -1;
    }
    return verb.fn(args);
}

namespace
{

bool isBlank(char c)
{
    // Space and the control characters 9 to 13: tab, line feed, vertical tab, form feed and
    // carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string asciiUpper(const std::string &word)
{
    std::string w = word;
    // Only ASCII letters change; bytes of 0x80 and above pass through unchanged.
    for (char &c : w)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return w;
}

std::string asciiTrimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    // An all-blank string ends with b equal to e and gives an empty string.
    return s.substr(b, e - b);
}

std::string untranslated(const char *text)
{
    return text;
}

bool isComment(const std::string &s)
{
    // True only when "//" is at the very start; a shorter string compares unequal.
    return s.compare(0, 2, "//") == 0;
}

const char *const kUsageLines[] = {
    "Kelset versions                        - get firmware version strings\n",
    "Kelset get <paramId>                   - get config parameter\n",
    "Kelset set <paramId> <value>           - set config parameter\n",
    "Kelset status <statusParamId>          - get status parameter\n",
    "Kelset restore_defaults                - return the controller to factory settings\n",
    "Kelset firmware_update <firmware.klf>  - update firmware\n",
    "Kelset calibrate                       - start the calibration routine\n",
    "Kelset force_equalization              - equalize sensor\n",
    "Kelset reset_controller                - reset the controller\n",
    "Kelset save [<file.kls>]               - read the controller's parameters to file\n",
    "Kelset load [<file.kls>]               - write values from file to controller\n",
};

const char *const kHiddenLines[] = {
    "Kelset sensor-test                     - test the sensor-display integration\n",
    "Kelset setup                           - Run the Basic Setup routine\n",
    "Kelset rawview                         - display the sensor test panel \n",
    "Kelset top <command>                   - run the command, setting 'Always on top'\n",
};

const char *const kVersionLineFormats[4] = {
    "Hardware version:          %s\n\r",
    "Bootloader version:        %s\n\r",
    "Firmware version:          %s\n\r",
    "Firmware Customization:    %s\n\r",
};

void appendLines(std::string &out, const char *title, std::span<const char *const> lines,
                 const CommandTextRules &rules)
{
    // The title already ends in a line end, so one more makes a blank line before the listed
    // lines.
    out += "\n";
    out += rules.translate(title);
    out += "\n";
    for (const char *line : lines)
        out += rules.translate(line);
}

bool fileExists(const std::string &name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

int resetToApplication()
{
    // Adapts reset_controller to the int() shape that runOperation takes as its template argument.
    return reset_controller(false);
}

// A recognised command's run: its words, the front end's rules, and the
// result whose text already holds "Running: COMMAND...".
struct CommandRun {
    // References into runWords' locals, so a CommandRun must not outlive that call.
    const std::string &command;
    const Words &words;
    const CommandTextRules &rules;
    CommandResult &result;

    void done() { result.text += "Done\n\n"; }
    void fail(const char *shown, Failure why)
    {
        result.text += shown;
        result.failure = std::move(why);
    }
};

void runHelp(CommandRun &run)
{
    appendUsageText(run.result.text, run.rules);
    run.done();
}

void runHiddenCommands(CommandRun &run)
{
    appendHiddenCommandsText(run.result.text, run.rules);
    run.done();
}

void runVersions(CommandRun &run)
{
    appendVersionReport(run.result.text);
    run.done();
}

void runFirmwareUpdate(CommandRun &run)
{
    // words[0] is the command and words[1] the file; any later words are ignored.
    if (run.words.size() < 2) {
        run.fail("Invalid Argument\nFailed\n\n",
                 Failure::ofText("FIRMWARE_UPDATE needs the name of a firmware file"));
        return;
    }
    const std::string &file = run.words[1];
    if (!fileExists(file)) {
        run.fail("File does not exist\nFailed\n\n",
                 Failure::ofText("firmware file " + shownBytes(file) + " does not exist"));
        return;
    }
    run.result.text += "STARTING\n";
    // No upload starts here; the front end reads firmwareUpdate and firmwareFile and starts it.
    run.result.firmwareUpdate = true;
    run.result.firmwareFile = file;
}

// The console's one-shot controller operations.
template <int (*operation)()> void runOperation(CommandRun &run)
{
    Failure failed = libraryFailure(operation());
    if (!failed) {
        run.done();
        return;
    }
    // A failure reads e.g. "RESTORE_DEFAULTS failed" followed by the library's reason.
    run.fail("Failed\n\n", std::move(failed).prefixed(run.command + " failed"));
}

struct ConsoleCommand {
    const char *name;
    void (*run)(CommandRun &run);
};

// Compared exactly, in this order; the first match runs.
constexpr ConsoleCommand kConsoleCommands[] = {
    {"HELP", runHelp},
    {"_H", runHelp},
    {"/H", runHelp},
    {"/?", runHelp},
    {"??", runHiddenCommands},
    {"VERSIONS", runVersions},
    {"FIRMWARE_UPDATE", runFirmwareUpdate},
    {"RESTORE_DEFAULTS", runOperation<restore_factory_settings>},
    {"RESET_CONTROLLER", runOperation<resetToApplication>},
    {"FORCE_EQUALIZATION", runOperation<force_equalization>},
};

// A line split into words, comments gone.
CommandResult runWords(const Words &words, const CommandTextRules &rules)
{
    CommandResult r;
    if (words.empty()) {
        r.text = "Please enter a valid command\n\n";
        r.failure = Failure::ofText("no command given");
        return r;
    }
    std::string command = rules.upper(words[0]);
    // "get-versions" becomes "GET-VERSIONS", then "GET_VERSIONS", then, with the prefix erased,
    // "VERSIONS".
    std::replace(command.begin(), command.end(), '-', '_');
    if (command.compare(0, 4, "SET_") == 0 || command.compare(0, 4, "GET_") == 0)
        command.erase(0, 4);
    r.text = "Running: " + shownBytes(command) + "...";
    CommandRun run{command, words, rules, r};
    for (const ConsoleCommand &c : kConsoleCommands) {
        // The command is already upper case, so "help" matches "HELP"; no prefix match, "HELPX" is
        // unrecognised.
        if (command != c.name) continue;
        c.run(run);
        return r;
    }
    run.fail("Unrecognised command\nFailed\n\n",
             Failure::ofText("unrecognised command " + shownBytes(command)));
    return r;
}

} // namespace

const CommandTextRules kPlainTextRules = {asciiUpper, asciiTrimmed, untranslated};

CommandResult runCommandLine(const std::string &input, const CommandTextRules &rules)
{
    // Cut at the first zero byte; with none, find gives npos and the whole input is kept.
    std::string line = input.substr(0, input.find('\0'));
    // Only a line starting with "//" is a comment; "  // x" is cut to blanks below, gives no
    // words, and answers "Please enter a valid command".
    if (isComment(line)) {
        CommandResult r;
        r.comment = true;
        return r;
    }
    // min with npos keeps the whole line when there is no "//".
    line.resize(std::min(line.size(), line.find("//")));
    Words words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !isBlank(line[i]))
            ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return runWords(words, rules);
}

CommandResult runCommandWords(const Words &words, const CommandTextRules &rules)
{
    if (!words.empty() && isComment(words.front())) {
        CommandResult r;
        r.comment = true;
        return r;
    }
    // A comment starts where a typed line's would in the command word, and
    // at a later word that begins with "//".
    Words kept;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        // The command word is cut at any "//" inside it, a later word only when it begins with
        // "//": "help//x" runs HELP, while a file word "a//b.klf" stays whole.
        size_t cut = i == 0 ? word.find("//") : (isComment(word) ? 0 : std::string::npos);
        if (cut != std::string::npos) word.resize(cut);
        // Only the command word is trimmed; later words keep their blanks unless they trim to
        // nothing, when they are dropped.
        if (i == 0) word = rules.trimmed(word);
        if (!rules.trimmed(word).empty()) kept.push_back(word);
        // Words after a cut are dropped with it.
        if (cut != std::string::npos) break;
    }
    return runWords(kept, rules);
}

void appendUsageText(std::string &out, const CommandTextRules &rules)
{
    appendLines(out, "Command line usage:\n", kUsageLines, rules);
}

void appendHiddenCommandsText(std::string &out, const CommandTextRules &rules)
{
    appendLines(out, "Kelvane Only commands:\n", kHiddenLines, rules);
}

void appendVersionReport(std::string &out)
{
    // Kept in the same order as kVersionLineFormats, whose index i labels reads[i].
    static int (*const reads[4])(char *, u8) = {get_hardware_version, get_bootloader_version,
                                                get_firmware_version, get_customization_version};
    for (int i = 0; i < 4; ++i) {
        char value[60] = {0};
        // A failed read prints "read failure" as the version.
        if (reads[i](value, sizeof value) != 0) snprintf(value, sizeof value, "read failure");
        char text[100];
        snprintf(text, sizeof text, kVersionLineFormats[i], value);
        // The driver's bytes are Latin-1; the console's text is UTF-8.
        for (const char *p = text; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                out += char(c);
            } else {
                // A Latin-1 byte such as 0xE9 becomes 0xC3 0xA9: 0xC0|(0xE9>>6) and
                // 0x80|(0xE9&0x3F).
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            }
        }
    }
}

void printCommandResult(const CommandResult &result)
{
    // The failure's reason goes to standard error before the text reaches standard output.
    reportFailure(result.failure);
    fwrite(result.text.data(), 1, result.text.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}
