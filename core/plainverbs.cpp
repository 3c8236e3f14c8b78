#include "plainverbs.h"

#include "kelctrl.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

bool parseDecimalText(const std::string &text, unsigned max, unsigned *out)
{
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
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c == '-') c = '_';
    }
    return v;
}

// SAVE and LOAD show their progress dialog, and LOAD may ask about the
// validation line, even when the file name is given.
bool verbWordNeedsWindow(const std::string &verb)
{
    static const char *const windowVerbs[] = {"RAWVIEW", "SENSOR_TEST", "CALIBRATE",
                                              "SETUP",   "SAVE",        "LOAD"};
    for (const char *w : windowVerbs)
        if (verb == w) return true;
    return false;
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
    u16 value = 0;
    int r = get(u8(id), &value);
    if (r != 0) {
        fprintf(stderr, "\nRead failed\n");
        return r;
    }
    fprintf(stderr, "= %d (0x%04x)\n", value, value);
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

const char *const kConsoleUsageLines[] = {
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
    nullptr};

const char *const kConsoleHiddenLines[] = {
    "Kelset sensor-test                     - test the sensor-display integration\n",
    "Kelset setup                           - Run the Basic Setup routine\n",
    "Kelset rawview                         - display the sensor test panel \n",
    "Kelset top <command>                   - run the command, setting 'Always on top'\n", nullptr};

namespace
{

const char *const kVersionLineFormats[4] = {
    "Hardware version:          %s\n\r",
    "Bootloader version:        %s\n\r",
    "Firmware version:          %s\n\r",
    "Firmware Customization:    %s\n\r",
};

} // namespace

void formatVersionLine(int line, char (&text)[100])
{
    static int (*const reads[4])(char *, u8) = {get_hardware_version, get_bootloader_version,
                                                get_firmware_version, get_customization_version};
    char value[60] = {0};
    if (reads[line](value, sizeof value) != 0) snprintf(value, sizeof value, "read failure");
    snprintf(text, sizeof text, kVersionLineFormats[line], value);
}

namespace
{

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string trimmed(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

void writeOut(const std::string &text)
{
    fwrite(text.data(), 1, text.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void appendVersions(std::string &out)
{
    for (int i = 0; i < 4; ++i) {
        char text[100];
        formatVersionLine(i, text);
        // The driver's bytes are Latin-1; the console prints UTF-8.
        for (const char *p = text; *p; ++p) {
            unsigned char c = static_cast<unsigned char>(*p);
            if (c < 0x80) {
                out += char(c);
            } else {
                out += char(0xC0 | (c >> 6));
                out += char(0x80 | (c & 0x3F));
            }
        }
    }
}

void appendLines(std::string &out, const char *title, const char *const *lines)
{
    out += "\n";
    out += title;
    out += "\n";
    for (; *lines; ++lines)
        out += *lines;
}

} // namespace

bool plainCommandLine(const Words &words, int *status)
{
    // Each argument stays one word. A comment starts where a typed line's
    // would in the command word, and at a later word that begins with "//".
    Words kept;
    for (size_t i = 0; i < words.size(); ++i) {
        std::string word = words[i];
        size_t cut =
            i == 0 ? word.find("//") : (word.compare(0, 2, "//") == 0 ? 0 : std::string::npos);
        if (cut != std::string::npos) word.resize(cut);
        if (i == 0) word = trimmed(word);
        if (!trimmed(word).empty()) kept.push_back(word);
        if (cut != std::string::npos) break;
    }
    bool failed = false;
    auto fail = [&failed](const std::string &why) {
        failed = true;
        fprintf(stderr, "kelset: %s\n", why.c_str());
    };
    std::string out;
    if (!words.empty() && words.front().compare(0, 2, "//") == 0) {
        // A comment line: nothing run, a line end printed.
    } else if (kept.empty()) {
        out += "Please enter a valid command\n\n";
        fail("no command given");
    } else {
        std::string command = verbWord(kept[0]);
        if (command.compare(0, 4, "SET_") == 0 || command.compare(0, 4, "GET_") == 0)
            command.erase(0, 4);
        if (command == "FIRMWARE_UPDATE") return false;
        out += "Running: " + command + "...";
        auto operation = [&](int (*op)()) {
            if (op() == 0) {
                out += "Done\n\n";
                return;
            }
            int e = errno < 0 ? -errno : errno;
            out += "Failed\n\n";
            // The reason in the user's language, as the Qt form gives it.
            setlocale(LC_ALL, "");
            setlocale(LC_NUMERIC, "C");
            fail(command + " failed: " + strerror(e));
        };
        if (command == "HELP" || command == "_H" || command == "/H" || command == "/?") {
            appendLines(out, "Command line usage:\n", kConsoleUsageLines);
            out += "Done\n\n";
        } else if (command == "??") {
            appendLines(out, "Kelvane Only commands:\n", kConsoleHiddenLines);
            out += "Done\n\n";
        } else if (command == "VERSIONS") {
            appendVersions(out);
            out += "Done\n\n";
        } else if (command == "RESTORE_DEFAULTS") {
            operation(restore_factory_settings);
        } else if (command == "RESET_CONTROLLER") {
            operation([] { return reset_controller(false); });
        } else if (command == "FORCE_EQUALIZATION") {
            operation(force_equalization);
        } else {
            out += "Unrecognised command\n";
            out += "Failed\n\n";
            fail("unrecognised command " + command);
        }
    }
    writeOut(out);
    *status = failed ? -1 : 0;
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
    if (!args.empty() && verbWord(args[0]) == "TOP") args.erase(args.begin());
    // No verb: the main window; an empty one is refused like it without a display.
    if (args.empty() || args[0].empty()) return false;
    args[0] = verbWord(args[0]);
    const std::string &verb = args[0];
    if (verbWordNeedsWindow(verb)) return false;
    if (verb == "SET") {
        *status = plainSetVerb(args);
        return true;
    }
    if (verb == "GET") {
        *status = plainGetVerb(args);
        return true;
    }
    if (verb == "STATUS") {
        *status = plainStatusVerb(args);
        return true;
    }
    return plainCommandLine(args, status);
}

std::string besideCoreLibrary(const char *name)
{
    // An object of this library's own: no executable's stub or copy stands in for it.
    static const char anchor = 0;
    Dl_info self;
    if (!dladdr(&anchor, &self) || !self.dli_fname) return name;
    std::string dir = self.dli_fname;
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return name;
    return dir.substr(0, slash + 1) + name;
}
