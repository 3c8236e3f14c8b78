/*
 * Runs the command-line verbs that need no window without loading Qt: runPlainCommandLine
 * normalises the words, hands a table verb or a console line to the core, and returns false
 * whenever the Qt part must take the line instead. The read verbs note what they have yet to do,
 * so a signal mid-read ends with status -1 and says which parameter was not read; undoneWorkText
 * builds the same kind of text for other verbs.
 */
#include "plainverbs.h"

#include "endnotes.h"
#include "kelctrl.h"
#include "shownbytes.h"

#include <cstdio>

bool parseDecimalText(const std::string &text, unsigned max, unsigned *out)
{
    // At most nine digits, so v stays below 10^9 and cannot overflow an unsigned before the range
    // check; signs, spaces and an empty text are refused.
    if (text.empty() || text.size() > 9) return false;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + unsigned(c - '0');
    }
    if (v > max) return false;
    *out = v;
    return true;
}

std::string verbWord(const std::string &arg)
{
    std::string v = arg;
    for (char &c : v) {
        // ASCII only, so "get-config" becomes "GET_CONFIG".
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c == '-') c = '_';
    }
    return v;
}

int plainSetVerb(const Words &args)
{
    if (args.size() < 3) {
        fprintf(stderr, "Writing failed: Missing index or value\n");
        return -1;
    }
    unsigned id, value;
    if (!parseDecimalText(args[1], 255, &id)) {
        fprintf(stderr, "Writing failed: Index error\n");
        return -1;
    }
    if (!parseDecimalText(args[2], 65535, &value)) {
        fprintf(stderr, "Writing failed: Value error\n");
        return -1;
    }
    printf("Writing %d (0x%04x) value to config parameter %d (0x%02x)\n", value, value, id, id);
    fflush(stdout);
    int r = set_config_param(u8(id), u16(value));
    if (r != 0) {
        fprintf(stderr, "Writing failed\n");
        return r;
    }
    return 0;
}

namespace
{

int readVerb(const Words &args, const char *what, int (*get)(u8, u16 *))
{
    if (args.size() < 2) {
        fprintf(stderr, "Reading failed: Missing index\n");
        return -1;
    }
    unsigned id;
    if (!parseDecimalText(args[1], 255, &id)) {
        fprintf(stderr, "Reading failed: Index error\n");
        return -1;
    }
    fprintf(stderr, "Reading %s parameter %d (0x%02x)\t", what, id, id);
    // openLine is true because the line above ends with a tab and no newline: a signal's note
    // first ends that line.
    noteWorkUndone(unreadParameterText(what, id).c_str(), true);
    u16 value = 0;
    int r = get(u8(id), &value);
    if (r != 0) {
        fprintf(stderr, "\nRead failed\n");
        // A failed read marks the end status, so a later signal still ends with -1.
        noteWorkEnded(true);
        return r;
    }
    fprintf(stderr, "= %d (0x%04x)\n", value, value);
    noteWorkEnded();
    return 0;
}

} // namespace

int plainGetVerb(const Words &args)
{
    return readVerb(args, "config", get_config_param);
}

int plainStatusVerb(const Words &args)
{
    return readVerb(args, "status", get_status_param);
}

bool plainCommandLine(const Words &words, int *status)
{
    CommandResult r = runCommandWords(words);
    // The upload's worker is a QThread: the Qt part runs the line instead.
    if (r.firmwareUpdate) return false;
    printCommandResult(r);
    *status = r.failure ? -1 : 0;
    return true;
}

bool runPlainCommandLine(int argc, char **argv, int *status)
{
    Words args;
    for (int i = 1; i < argc; ++i) {
        // Qt would take these as its own options, or case-map them as Unicode.
        if (argv[i][0] == '-') return false;
        for (const char *p = argv[i]; *p; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80) return false;
        args.emplace_back(argv[i]);
    }
    // A leading "top" word is dropped, so "top get 5" runs as "get 5".
    if (!args.empty() && verbWord(args[0]) == "TOP") args.erase(args.begin());
    // No verb: the main window; an empty one is refused like it without a display.
    if (args.empty() || args[0].empty()) return false;
    args[0] = verbWord(args[0]);
    if (const VerbEntry *verb = findVerb(args[0])) {
        // The window verbs, and any whose function lives above the core, are Qt's.
        if (verb->needsWindow || !verb->fn) return false;
        *status = runVerbEntry(*verb, args);
        return true;
    }
    // A word that is no verb is taken as a console line.
    return plainCommandLine(args, status);
}

std::string unreadParameterText(const char *what, unsigned id)
{
    // ("config", 5) gives "config parameter 5 was not read".
    return std::string(what) + " parameter " + std::to_string(id) + " was not read";
}

namespace
{

// A name as it may reach a terminal, cut so that the text around it fits.
std::string shownName(const std::string &name)
{
    constexpr size_t kMost = 3900;
    std::string shown = shownBytes(name);
    // 3900 bytes plus "..." leaves room for the text around it within the 4000 bytes
    // noteWorkUndone keeps.
    if (shown.size() > kMost) shown = shown.substr(0, kMost) + "...";
    return shown;
}

} // namespace

std::string undoneWorkText(const Words &given)
{
    Words args = given;
    if (!args.empty() && verbWord(args[0]) == "TOP") args.erase(args.begin());
    if (args.empty()) return "";
    std::string verb = verbWord(args[0]);
    const bool named = args.size() > 1 && !args[1].empty();
    const std::string name = named ? shownName(args[1]) : "";
    if (verb == "SAVE") return named ? name + " was not written" : "no state file was written";
    if (verb == "LOAD") return named ? name + " was not loaded" : "no state file was loaded";
    unsigned id;
    // Only a valid index names the parameter; "get abc" falls through to an empty text, like an
    // unknown verb.
    if ((verb == "GET" || verb == "STATUS") && named && parseDecimalText(args[1], 255, &id))
        return unreadParameterText(verb == "GET" ? "config" : "status", id);
    // The console's words, as it reads its command word.
    if (verb.compare(0, 4, "SET_") == 0 || verb.compare(0, 4, "GET_") == 0) verb.erase(0, 4);
    // So "set-firmware-update f.klf" and "firmware_update f.klf" both give "the firmware in f.klf
    // was not installed".
    if (verb == "FIRMWARE_UPDATE" && named) return "the firmware in " + name + " was not installed";
    return "";
}
