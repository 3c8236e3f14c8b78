// File names given on kelset's command line: they reach open() with exactly
// their bytes, and what is no regular file is refused without waiting on it.
#include "filetext.h"
#include "firmwarefiles.h"
#include "kelsetrun.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace
{

const std::string kFnDir = kDev300;
const std::string kFnBl = blSettingsDir(300);
// What a name that is not UTF-8 becomes when it is decoded to text and
// encoded back: U+FFFD in place of each bad byte.
const std::string kTwin = "\xEF\xBF\xBD";

// A valid state file that sets configuration parameter 03.
std::string stateFileSetting(const std::string &value)
{
    std::string line = "CONFIG 03 " + value;
    return line + "\r\n\n# Validation " + hex4(testCrc16(line)) + "\r\n";
}

class FileNamesCli : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    KelsetRun kelset{sim};
    ScratchDir dir;
    void SetUp() override
    {
        kelset.env["QT_QPA_PLATFORM"] = "offscreen";
        // Small ranges, so that a save is quick.
        sim.param(300, SimParam::Status, 0x10, 0x0001);
        sim.param(300, SimParam::Status, 0xED, 0x0001);
        sim.param(300, SimParam::Status, 0x0F, 0x0004);
        sim.param(300, SimParam::Status, 0xEC, 0x0001);
        sim.param(300, SimParam::Config, 0x03, 0x1234);
    }
};

struct NameCase {
    const char *what;
    std::string stem; // the bytes before the extension
    bool twinBeside;  // the replacement twin exists and must stay untouched
    bool top;         // after a leading TOP, which start-up takes out
    std::vector<std::string> args(const char *verb, const std::string &name) const
    {
        std::vector<std::string> a = {verb, name};
        if (top) a.insert(a.begin(), "TOP");
        return a;
    }
};

const NameCase kNameCases[] = {
    {"Latin-1", "\xE9", false, false},
    {"lone continuation byte", "\x80", false, false},
    {"twin beside it", "\xE9", true, false},
    {"twin beside it, after TOP", "\x80", true, true},
};

TEST_F(FileNamesCli, SaveWritesTheFileOfExactlyTheGivenBytes)
{
    for (const NameCase &c : kNameCases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        std::string twin = here.file(kTwin + ".kls");
        if (c.twinBeside) writeFile(twin, "twin");
        ProcResult r = kelset.run(c.args("save", here.file(c.stem + ".kls")));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(readFile(here.file(c.stem + ".kls")).find("CONFIG 03 1234\r\n"),
                  std::string::npos);
        std::set<std::string> expected = {c.stem + ".kls"};
        if (c.twinBeside) expected.insert(kTwin + ".kls");
        EXPECT_EQ(entriesOf(here.path), expected);
        if (c.twinBeside) {
            EXPECT_EQ(readFile(twin), "twin");
        }
    }
}

TEST_F(FileNamesCli, LoadReadsTheFileOfExactlyTheGivenBytes)
{
    for (const NameCase &c : kNameCases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        writeFile(here.file(c.stem + ".kls"), stateFileSetting("0E0E"));
        if (c.twinBeside) writeFile(here.file(kTwin + ".kls"), stateFileSetting("7777"));
        sim.param(300, SimParam::Config, 0x03, 0x1234);
        ProcResult r = kelset.run(c.args("load", here.file(c.stem + ".kls")));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(sim.param(300, SimParam::Config, 0x03), "0E0E");
    }
}

TEST_F(FileNamesCli, FirmwareUpdateSendsTheFileOfExactlyTheGivenBytes)
{
    for (const NameCase &c : kNameCases) {
        SCOPED_TRACE(c.what);
        ScratchDir here;
        writeFirmwareFile(here.file(c.stem + ".klf"), 300);
        // A twin of another size: its header would tell it apart.
        if (c.twinBeside) writeFirmwareFile(here.file(kTwin + ".klf"), 1000);
        sim.clearLog();
        ProcResult r = kelset.run(c.args("firmware-update", here.file(c.stem + ".klf")));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Firmware Update Complete"), std::string::npos) << r.out;
        std::vector<std::string> transfer = writesTo(sim.log(), kFnBl + "bl_transfer");
        ASSERT_FALSE(transfer.empty());
        EXPECT_EQ(transfer[0], "00000128,5AC3\n");
    }
}

// A name is bytes, and the messages that name it reach the user's terminal:
// its control bytes go escaped (\xhh), every other byte as it is.
TEST_F(FileNamesCli, MessagesShowTheNameEscaped)
{
    const struct {
        const char *what;
        std::string stem, shown;
    } names[] = {
        {"an escape sequence", "\x1b]0;owned\a\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},
        {"a line end", "new\nline", "new\\x0aline"},
        {"Latin-1", "\xE9", "\xE9"},
    };
    for (const auto &n : names) {
        SCOPED_TRACE(n.what);
        ScratchDir here;
        const std::string shownDir = here.path + "/" + n.shown;
        // The name of a directory that is there, and of files in one that is not.
        ASSERT_EQ(mkdir(here.file(n.stem).c_str(), 0755), 0);
        const std::string refused = here.file(n.stem + "/refused.kls");
        writeFile(refused, stateFileSetting("ZZZZ"));
        const struct {
            std::vector<std::string> args;
            std::string err;
        } runs[] = {
            {{"save", here.file(n.stem + "/none/s.kls")},
             "kelset: Failed to write the state file " + shownDir +
                 "/none/s.kls: cannot create the new file in " + shownDir +
                 "/none: No such file or directory\n"},
            {{"save", here.file(n.stem)},
             "kelset: Failed to write the state file " + shownDir + ": Is a directory\n"},
            {{"load", here.file(n.stem + "/none.kls")},
             "kelset: cannot open the state file " + shownDir +
                 "/none.kls: No such file or directory\n"},
            {{"load", refused},
             "kelset: line 1 of " + shownDir +
                 "/refused.kls not written: not \"CONFIG\", a two-digit hex id and a "
                 "four-digit hex value: CONFIG 03 ZZZZ\nkelset: 1 of 1 configuration lines of " +
                 shownDir + "/refused.kls could not be written\n"},
            {{"firmware-update", here.file(n.stem)},
             "kelset: cannot read firmware file " + shownDir + ": Is a directory\n"},
        };
        for (const auto &run : runs) {
            SCOPED_TRACE(run.args[0]);
            ProcResult r = kelset.run(run.args, 20);
            EXPECT_EQ(r.status, 255);
            EXPECT_NE(r.err.find(run.err), std::string::npos) << r.err;
            for (const std::string &stream : {r.out, r.err})
                for (char c : stream)
                    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t')
                        << int(c) << " in " << stream;
        }
    }
}

// A FIFO would block the open until a writer (or, to SAVE, a reader) comes, a
// device gives no file; the verbs refuse them at once, with the reason,
// writing nothing and leaving them as they are.
TEST_F(FileNamesCli, WhatIsNoRegularFileIsRefusedAtOnce)
{
    std::string fifo = dir.file("f.klf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string folder = dir.file("d.kls");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const struct {
        std::string name, reason;
    } files[] = {
        {fifo, "not a regular file"},
        {"/dev/null", "not a regular file"},
        {"/dev/zero", "not a regular file"},
        {folder, "Is a directory"},
    };
    const struct {
        const char *verb, *message;
        const char *refusal; // the worker's, for an upload
    } verbs[] = {
        {"firmware-update", "kelset: cannot read firmware file ",
         "kelset: firmware update failed: the file was refused: cannot read it: "},
        {"load", "kelset: cannot open the state file ", nullptr},
        {"save", "kelset: Failed to write the state file ", nullptr},
    };
    for (const auto &v : verbs)
        for (const auto &f : files) {
            SCOPED_TRACE(std::string(v.verb) + " " + f.name);
            sim.clearLog();
            ProcResult r = kelset.run({v.verb, f.name}, 20);
            ASSERT_FALSE(r.timedOut);
            EXPECT_EQ(r.status, 255) << r.out;
            EXPECT_NE(r.err.find(v.message + f.name + ": " + f.reason + "\n"), std::string::npos)
                << r.err;
            if (v.refusal) {
                EXPECT_NE(r.err.find(v.refusal + f.reason + "\n"), std::string::npos) << r.err;
            }
            // Start-up's own write (raw modes off) is the only one.
            EXPECT_EQ(writesIn(sim, "klv_mt_common/"),
                      std::vector<std::string>{"klv300_dev/settings/raw_test_mode 0\n"});
        }
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(entriesOf(dir.path), (std::set<std::string>{"f.klf", "d.kls"}));
    EXPECT_TRUE(entriesOf(folder).empty());
}

} // namespace
