// The core's reading of the command language: the table of verbs, a typed
// line cut and split as the console window reads it, the upload a line asks
// for, and where a front end's rules apply.
#include "commandlanguage.h"
#include "filetext.h"
#include "kelctrl.h"
#include "plainverbs.h"
#include "scratchdir.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <set>

namespace
{

TEST(VerbTable, EachNameOnceAndTheVerbsWithoutAWindowAreTheCores)
{
    std::set<std::string> names;
    for (const VerbEntry &v : verbTable()) {
        EXPECT_TRUE(names.insert(v.name).second) << v.name << " twice";
        // The Qt part starts without a GUI for these, and the plain command
        // line runs them without loading Qt.
        EXPECT_TRUE(v.needsWindow || v.fn) << v.name;
        // Only the procedures check for a controller, and they open windows.
        EXPECT_TRUE(!v.needsController || v.needsWindow) << v.name;
    }
    EXPECT_EQ(names, (std::set<std::string>{"RAWVIEW", "SENSOR_TEST", "CALIBRATE", "SETUP", "SAVE",
                                            "LOAD", "SET", "GET", "STATUS"}));
    // Exact: the caller has already upper-cased the verb and made "-" "_".
    for (const char *word : {"set", "SENSOR-TEST", "SET ", "SETU", "VERSIONS", ""})
        EXPECT_EQ(findVerb(word), nullptr) << word;
}

int s_calls = 0;
Words s_args;

int recordCall(const Words &args)
{
    ++s_calls;
    s_args = args;
    return 7;
}

// A verb bound for one test, unbound however the test ends: a failed
// assertion must not leave it bound for the tests after it.
class BoundVerb
{
public:
    BoundVerb(const char *name, VerbFn fn) : name_(name), bound_(bindVerb(name, fn)) {}
    ~BoundVerb()
    {
        if (bound_) bindVerb(name_, nullptr);
    }
    BoundVerb(const BoundVerb &) = delete;
    BoundVerb &operator=(const BoundVerb &) = delete;
    bool bound() const { return bound_; }

private:
    const char *name_;
    bool bound_;
};

TEST(VerbTable, ABoundFunctionIsWhatDispatchRuns)
{
    EXPECT_FALSE(BoundVerb("VERSIONS", recordCall).bound()); // not a verb of the table
    BoundVerb bound("LOAD", recordCall);
    ASSERT_TRUE(bound.bound());
    const VerbEntry *load = findVerb("LOAD");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(runVerbEntry(*load, {"LOAD", "a file.kls"}), 7);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_args, (Words{"LOAD", "a file.kls"}));
}

struct TypedCase {
    std::string line;
    std::string text;
    bool failed;
    bool comment = false;
    std::string reason = ""; // checked when given
};

std::string unrecognised(const std::string &command)
{
    return "Running: " + command + "...Unrecognised command\nFailed\n\n";
}

// The window's typed line: cut at a zero and at "//", split at the white
// space of Qt's "\s" (ASCII only, vertical tab included), one prefix gone.
// What an end for a signal says the verb has not done yet; nothing for the
// verbs whose signal is their Cancel, and for what only prints.
TEST(VerbTable, WhatASignalLeavesUndoneIsSaidOfEachVerb)
{
    const struct {
        Words args;
        std::string said;
    } cases[] = {
        {{"save", "s.kls"}, "s.kls was not written"},
        {{"TOP", "SAVE", "dir/s.kls"}, "dir/s.kls was not written"},
        {{"save"}, "no state file was written"},
        {{"save", ""}, "no state file was written"},
        {{"load", "s.kls"}, "s.kls was not loaded"},
        {{"LOAD"}, "no state file was loaded"},
        // The name's control bytes reach no terminal as they are.
        {{"save", "a\x1b]0;owned\a.kls"}, "a\\x1b]0;owned\\x07.kls was not written"},
        {{"get", "8"}, "config parameter 8 was not read"},
        {{"GET", "008"}, "config parameter 8 was not read"},
        {{"status", "223"}, "status parameter 223 was not read"},
        // Refused at once, before any work.
        {{"GET", "0x10"}, ""},
        {{"GET"}, ""},
        {{"firmware-update", "KLV300.klf"}, "the firmware in KLV300.klf was not installed"},
        {{"top", "set_firmware_update", "f.klf"}, "the firmware in f.klf was not installed"},
        {{"firmware_update"}, ""},
        {{"SET", "8", "2"}, ""},
        {{"versions"}, ""},
        {{"rawview"}, ""},
        {{"calibrate", "NO_INFO"}, ""},
        {{"TOP"}, ""},
        {{}, ""},
    };
    for (const auto &c : cases) {
        std::string args;
        for (const std::string &a : c.args)
            args += "[" + a + "]";
        EXPECT_EQ(undoneWorkText(c.args), c.said) << args;
    }
    const std::string longName(5000, 'n');
    const std::string said = undoneWorkText({"save", longName});
    EXPECT_EQ(said, std::string(3900, 'n') + "... was not written");
}

TEST(CommandLanguage, TypedLineIsCutAndSplitAsTheWindowReadsIt)
{
    const std::string none = "Please enter a valid command\n\n";
    const TypedCase cases[] = {
        {"foo bar", unrecognised("FOO"), true},
        {" \t foo\r", unrecognised("FOO"), true},
        {"foo//bar", unrecognised("FOO"), true},
        {"foo\vbar", unrecognised("FOO"), true},
        {"foo\xc2\xa0"
         "bar",
         unrecognised("FOO\xc2\xa0"
                      "BAR"),
         true},
        {std::string("fo\0o", 4), unrecognised("FO"), true},
        {"get-set_foo", unrecognised("SET_FOO"), true},
        {"zoo", unrecognised("ZOO"), true},
        // Neither white space nor a letter to the ASCII rules.
        {"fo\x80"
         "o bar",
         unrecognised("FO\x80"
                      "O"),
         true},
        // Control bytes are shown, not sent to the terminal.
        {"\x1b[31mhelp", unrecognised("\\x1b[31MHELP"), true, false,
         "unrecognised command \\x1b[31MHELP"},
        {"f\x01o\x7fo", unrecognised("F\\x01O\\x7fO"), true, false,
         "unrecognised command F\\x01O\\x7fO"},
        {"//foo", "", false, true},
        {" //foo", none, true},
        {"", none, true},
    };
    for (const TypedCase &c : cases) {
        CommandResult r = runCommandLine(c.line);
        EXPECT_EQ(r.text, c.text) << c.line;
        EXPECT_EQ(bool(r.failure), c.failed) << c.line;
        EXPECT_EQ(r.comment, c.comment) << c.line;
        EXPECT_FALSE(r.firmwareUpdate) << c.line;
        if (!c.reason.empty()) {
            EXPECT_EQ(r.failure.text(), c.reason) << c.line;
        }
    }
    // A command-line word is not split: its blanks are shown too.
    EXPECT_EQ(runCommandWords({"foo\nbar"}).text, unrecognised("FOO\\x0aBAR"));
    CommandResult r = runCommandLine("foo bar");
    EXPECT_EQ(r.failure.text(), "unrecognised command FOO");
}

TEST(CommandLanguage, FirmwareUpdateAsksForTheFileByItsBytes)
{
    ScratchDir dir;
    const std::string started = "Running: FIRMWARE_UPDATE...STARTING\n";
    // Blanks, "//" and a byte that is no UTF-8, as a command-line word.
    writeFile(dir.file("fw 1\xff.klf"), "x");
    const std::string odd = dir.path + "//fw 1\xff.klf";
    CommandResult r = runCommandWords({"FIRMWARE_UPDATE", odd, "extra"});
    EXPECT_EQ(r.text, started);
    EXPECT_TRUE(r.firmwareUpdate);
    EXPECT_EQ(r.firmwareFile, odd);
    EXPECT_FALSE(r.failure);

    // Typed, the name ends at a blank and a comment goes.
    writeFile(dir.file("fw.klf"), "x");
    r = runCommandLine("firmware-update " + dir.file("fw.klf") + " //the new one");
    EXPECT_EQ(r.text, started);
    EXPECT_EQ(r.firmwareFile, dir.file("fw.klf"));

    // Any name that exists is sent: the worker's file check refuses the rest.
    r = runCommandWords({"FIRMWARE_UPDATE", dir.path});
    EXPECT_TRUE(r.firmwareUpdate);

    r = runCommandWords({"firmware_update", dir.file("none.klf")});
    EXPECT_EQ(r.text, "Running: FIRMWARE_UPDATE...File does not exist\nFailed\n\n");
    EXPECT_FALSE(r.firmwareUpdate);
    EXPECT_TRUE(r.failure);
    EXPECT_EQ(r.failure.text(), "firmware file " + dir.file("none.klf") + " does not exist");
    r = runCommandWords({"firmware_update", dir.file("\x1b[2J.klf")});
    EXPECT_EQ(r.failure.text(), "firmware file " + dir.file("\\x1b[2J.klf") + " does not exist");

    r = runCommandLine("firmware_update");
    EXPECT_EQ(r.text, "Running: FIRMWARE_UPDATE...Invalid Argument\nFailed\n\n");
    EXPECT_FALSE(r.firmwareUpdate);
    EXPECT_EQ(r.failure.text(), "FIRMWARE_UPDATE needs the name of a firmware file");
}

// The upload worker may be running while a typed line fails: the failure's
// reason must not set the process's locale under it.
TEST(CommandLanguage, AFailedOperationLeavesTheProcessLocaleAsItIs)
{
    auto sim = startSim(FAMILY_300);
    EnvGuard lcAll("LC_ALL", "C.UTF-8");
    const std::string before = setlocale(LC_ALL, nullptr);
    sim->inject(kDev300 + "restore_factory_settings", EIO, 1, SimOp::Write);
    const CommandResult r = runCommandLine("restore_defaults");
    const std::string after = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(r.text, "Running: RESTORE_DEFAULTS...Failed\n\n");
    EXPECT_EQ(r.failure.text(), "RESTORE_DEFAULTS failed: Input/output error");
    EXPECT_EQ(after, before);
}

std::string bracketed(const char *text)
{
    return std::string("<") + text + ">";
}

size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The title and each line of the help texts go through the translation; the
// blank lines and the interpreter's own words do not.
TEST(CommandLanguage, OnlyTheHelpTextsAreTranslated)
{
    const CommandTextRules rules = {kPlainTextRules.upper, kPlainTextRules.trimmed, bracketed};
    const std::string hidden = runCommandLine("??", rules).text;
    EXPECT_EQ(hidden.rfind("Running: ??...\n<Kelvane Only commands:\n>\n<Kelset sensor-test ", 0),
              0u)
        << hidden;
    EXPECT_TRUE(hidden.ends_with("'Always on top'\n>Done\n\n")) << hidden;
    EXPECT_EQ(countOf(hidden, "\n>"), 1u + 4u) << hidden;

    const std::string usage = runCommandLine("help", rules).text;
    EXPECT_EQ(usage.rfind("Running: HELP...\n<Command line usage:\n>\n<Kelset versions ", 0), 0u)
        << usage;
    EXPECT_EQ(countOf(usage, "\n>"), 1u + 11u) << usage;
    EXPECT_EQ(runCommandLine("nope", rules).text, unrecognised("NOPE"));
}

} // namespace
