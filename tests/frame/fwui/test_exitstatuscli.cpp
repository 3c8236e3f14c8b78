// What kelset's command line ends with: 0 for every verb that did its work,
// 255 with a line on standard error for every one that failed, and the
// state-file and firmware verbs against a misbehaving controller, hostile
// files and no display.
#include "filetext.h"
#include "firmwarefiles.h"
#include "kelsetrun.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string kCrcText = "KLF file has failed the CRC check. Either it is not in correct "
                             "format or it has become corrupted.";

class ExitStatusCli : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    KelsetRun kelset{sim};
    ScratchDir dir;
    std::string fw = dir.file("KLV300_test.klf");
    std::string state = dir.file("state.kls");
    void SetUp() override
    {
        kelset.env["QT_QPA_PLATFORM"] = "offscreen";
        writeFirmwareFile(fw, 300);
        // Small ranges: status 00-01 and FF, configuration 00-03 and FE-FF.
        sim.param(300, SimParam::Status, 0x10, 0x0002);
        sim.param(300, SimParam::Status, 0xED, 0x0001);
        sim.param(300, SimParam::Status, 0x0F, 0x0004);
        sim.param(300, SimParam::Status, 0xEC, 0x0002);
        for (int id : {0, 1, 2, 3, 254, 255})
            sim.param(300, SimParam::Config, id, 0x1110 + unsigned(id));
    }
    void saved()
    {
        ASSERT_EQ(kelset.run({"save", state}).status, 0);
        sim.clearLog();
    }
    int configWrites() { return countWrites(sim.log(), "configDATA"); }
};

TEST_F(ExitStatusCli, EveryFailingVerbEndsWith255AndSaysWhy)
{
    struct Case {
        const char *what;
        std::function<void()> setup;
        std::vector<std::string> args;
        int status;
        std::string err; // a line standard error must hold; "" for none of kelset's own
    };
    std::string bad = dir.file("bad.klf");
    writeFile(bad, std::string(300, 'x'));
    std::string big = dir.file("big.klf");
    writeFirmwareFile(big, 131072);
    writeFile(big, readFile(big) + "x");
    const std::string refused = "kelset: firmware update failed: the file was refused: ";
    const Case cases[] = {
        {"firmware update", [] {}, {"firmware_update", fw}, 0, ""},
        {"firmware file fails its CRC check",
         [] {},
         {"firmware_update", bad},
         255,
         refused + "its CRC check failed\n"},
        {"firmware file too large",
         [] {},
         {"firmware_update", big},
         255,
         refused + "its size, 131073 bytes, is not 4 to 131072\n"},
        {"firmware file unreadable",
         [] {},
         {"firmware_update", dir.path},
         255,
         refused + "cannot read it: Is a directory\n"},
        {"versions", [] {}, {"versions"}, 0, ""},
        {"unrecognised command",
         [] {},
         {"frobnicate"},
         255,
         "kelset: unrecognised command FROBNICATE\n"},
        {"controller operation fails",
         [&] { sim.inject(kDev300 + "force_equalization", EIO, 1, SimOp::Write); },
         {"force_equalization"},
         255,
         "kelset: FORCE_EQUALIZATION failed: Input/output error\n"},
        {"save", [] {}, {"save", state}, 0, "Path: "},
        {"save cannot write",
         [] {},
         {"save", dir.file("no/dir/x.kls")},
         255,
         "kelset: Failed to write the state file " + dir.file("no/dir/x.kls") +
             ": cannot create the new file in " + dir.file("no/dir") +
             ": No such file or directory\n"},
        {"load", [&] { saved(); }, {"load", state}, 0, ""},
        {"load of a missing file",
         [] {},
         {"load", dir.file("none.kls")},
         255,
         "kelset: cannot open the state file " + dir.file("none.kls") +
             ": No such file or directory\n"},
        {"load of a directory",
         [] {},
         {"load", dir.path},
         255,
         "kelset: cannot open the state file " + dir.path},
        {"set", [] {}, {"set", "3", "7"}, 0, ""},
        {"set refused", [] {}, {"set", "256", "7"}, 255, "Writing failed: Index error\n"},
        // Last: it leaves the controller in its bootloader.
        {"firmware transfer fails",
         [&] { sim.blFail(300, 2); },
         {"firmware_update", fw},
         255,
         "kelset: firmware update failed: chunk 1 of 5: Input/output error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.setup();
        ProcResult r = kelset.run(c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.err.empty())
            EXPECT_EQ(r.err.find("kelset: "), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

// A signal that ended SAVE, LOAD, firmware-update or GET before its work was
// done ended 0, which says the work was done: 255, and what was not done.
// Start-up's first write to the controller is slowed; the signal comes in it.
TEST_F(ExitStatusCli, ASignalBeforeTheWorkIsDoneEnds255SayingWhatIsNot)
{
    const std::string slowed = kDev300 + "raw_test_mode";
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string notDone;
    } cases[] = {
        {"SAVE", {"save", state}, state + " was not written"},
        {"LOAD before its first line", {"load", state}, state + " was not loaded"},
        {"firmware-update before its transfer",
         {"firmware-update", fw},
         "the firmware in " + fw + " was not installed"},
        {"GET before it printed", {"GET", "8"}, "config parameter 8 was not read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        saved();
        const std::string before = readFile(state);
        // Seconds of margin for the signal to land in the write.
        sim.delay(slowed, 3000, 1);
        Proc p(kelset.spec(c.args, 120));
        // The write begun, as the log keeps it. Bounded by the child: an
        // emulator on a loaded machine starts slowly.
        ASSERT_TRUE(p.waitFor([&] { return writesBegun(sim.log(), "raw_test_mode") > 0; }))
            << p.errSoFar();
        p.kill(SIGTERM);
        ProcResult r = p.wait();
        EXPECT_EQ(r.out, "handling signal 15\n");
        EXPECT_EQ(r.err, "kelset: ended by signal 15: " + c.notDone + "\n");
        EXPECT_EQ(r.status, 255);
        for (const std::string &w : writeNames(sim.log()))
            EXPECT_EQ(w.substr(0, w.find(' ')), "raw_test_mode") << w;
        EXPECT_EQ(readFile(state), before);
        EXPECT_EQ(entriesOf(dir.path), (std::set<std::string>{"state.kls", "KLV300_test.klf"}));
    }
}

// A reader that goes away (kelset versions | head -1) fails kelset's writes
// to that stream and nothing else: the verb does its work, the lock goes, and
// the status is the verb's; an upload still ends with the application back.
TEST_F(ExitStatusCli, AClosedOutputEndsNothing)
{
    const std::string bl = blSettingsDir(300);
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int fd;            // the stream whose reader goes away
        const char *until; // what is read before it goes; "" gone from the start
    } cases[] = {
        {"versions | true", {"versions"}, 1, ""},
        {"GET 8 2>&1 >/dev/null | true", {"GET", "8"}, 2, ""},
        {"firmware-update | true", {"firmware-update", fw}, 1, ""},
        {"firmware-update | head, gone mid-transfer", {"firmware-update", fw}, 1, "Uploading Data"},
    };
    sim.param(300, SimParam::Config, 0x08, 0x0002);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row on its own: one killed before would have left its lock.
        unlink((sim.root() + "/var/lock/kelset.lck").c_str());
        // Slow pieces: the reader leaves while the image is being sent.
        sim.delay(bl + "bl_transfer", *c.until ? 300 : 0);
        sim.clearLog();
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        ProcSpec spec = kelset.spec(c.args, 60);
        spec.fds = {{c.fd, pipeFds[1]}};
        Proc p(spec);
        close(pipeFds[1]);
        std::string got;
        while (*c.until && got.find(c.until) == std::string::npos) {
            pollfd pfd = {pipeFds[0], POLLIN, 0};
            // The child's own time: its end closes the pipe sooner.
            ASSERT_EQ(poll(&pfd, 1, 60000), 1) << got;
            char buf[256];
            ssize_t n = read(pipeFds[0], buf, sizeof buf);
            ASSERT_GT(n, 0) << got;
            got.append(buf, size_t(n));
        }
        if (*c.until) {
            EXPECT_LT(countWrites(sim.log(), "bl_transfer"), 6) << "the reader left too late";
        }
        close(pipeFds[0]);
        ProcResult r = p.wait();
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st;
        EXPECT_NE(stat((sim.root() + "/var/lock/kelset.lck").c_str(), &st), 0);
        if (c.args[0] == "firmware-update") {
            // Header and the 300 bytes in five pieces, then back.
            EXPECT_EQ(countWrites(sim.log(), "bl_transfer"), 6);
            EXPECT_EQ(countWrites(sim.log(), "bl_reboot"), 1);
            EXPECT_EQ(sim.get(driverInfoDir(300) + "driver_connected_screens"), "1,USB300");
        }
    }
}

// Values that cannot be read are left out of a valid file, and the save
// says how many and fails; the file loads back without a question.
TEST_F(ExitStatusCli, SaveWithUnreadableValuesCountsThemAndFails)
{
    // The count words read first; then the first three configuration reads fail.
    sim.inject(kDev300 + "configDATA", EIO, 3, SimOp::Read);
    ProcResult r = kelset.run({"save", state});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("kelset: 3 values could not be read and are missing from " + state + "\n"),
              std::string::npos)
        << r.err;
    std::string file = readFile(state);
    EXPECT_EQ(file.find("CONFIG 00 "), std::string::npos);
    EXPECT_EQ(file.find("CONFIG 02 "), std::string::npos);
    EXPECT_NE(file.find("CONFIG 03 1113\r\n"), std::string::npos);
    EXPECT_NE(file.find("CONFIG FF 120F\r\n"), std::string::npos);
    sim.clearLog();
    r = kelset.run({"load", state});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(configWrites(), 3);
}

TEST_F(ExitStatusCli, LoadWhoseWritesFailCountsThemAndFails)
{
    saved();
    sim.inject(kDev300 + "configDATA", EIO, 2, SimOp::Write);
    ProcResult r = kelset.run({"load", state});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(
        r.err.find("kelset: 2 of 6 configuration lines of " + state + " could not be written\n"),
        std::string::npos)
        << r.err;
    // The load went on past the failures.
    EXPECT_EQ(configWrites(), 6);
}

TEST_F(ExitStatusCli, LoadRefusesWhatIsFarLargerThanAStateFileWritingNothing)
{
    saved();
    std::string sparse = dir.file("sparse.kls");
    // A valid file, then a hole far larger than any state file.
    writeFile(sparse, readFile(state));
    ASSERT_EQ(truncate(sparse.c_str(), 1536LL * 1024 * 1024), 0);
    // (An endless device, as /dev/zero, is no regular file: refused before a read.)
    ProcResult r = kelset.run({"load", sparse}, 20);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("kelset: " + sparse +
                         " is larger than a state file can be (over 65536 bytes): "
                         "nothing written\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(configWrites(), 0);
}

TEST_F(ExitStatusCli, WithoutADisplayNothingWaitsForAnAnswer)
{
    saved();
    std::string file = readFile(state);
    size_t v = file.find("# Validation ");
    ASSERT_NE(v, std::string::npos);
    std::string wrong = dir.file("wrong.kls"), missing = dir.file("missing.kls");
    std::string changed = file;
    changed[v + 13] = changed[v + 13] == '0' ? '1' : '0';
    writeFile(wrong, changed);
    writeFile(missing, file.substr(0, v));
    const struct {
        std::string name, question;
    } cases[] = {
        {wrong, "Validation check failed. Do you wish to proceed?"},
        {missing, "Missing validation check. Do you wish continue?"},
    };
    for (const auto &c : cases) {
        ProcResult r = kelset.run({"load", c.name}, 20);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("kelset: " + c.question +
                             " - no one can answer without a display: nothing written\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(configWrites(), 0);
    }

    // No file name, or an empty one, and no file dialog to ask for one:
    // refused at once.
    const std::vector<std::string> unnamed[] = {{"save"}, {"load"}, {"save", ""}, {"load", ""}};
    for (const std::vector<std::string> &args : unnamed) {
        SCOPED_TRACE(args.size() > 1 ? args[0] + " ''" : args[0]);
        ProcResult r = kelset.run(args, 10);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(" needs a file name when there is no display"), std::string::npos)
            << r.err;
    }
    EXPECT_EQ(configWrites(), 0);
}

// A save that could not read every value writes what it read to a name
// that held no file: counted, failed, the file in its form (from a
// controller that answers nothing, only "failure" versions). Over a file
// that exists, a good backup, it leaves that file as it was and says so.
TEST(IncompleteSave, WritesANewFileButNeverReplacesOne)
{
    // The status words the saves read first.
    static const std::pair<unsigned, unsigned> kStatusWords[] = {
        {0x10, 0x0002}, {0xED, 0x0001}, {0x0F, 0x0004}, {0xEC, 0x0002}};

    std::string failures, failuresCrc;
    for (int i = 0; i < 4; ++i) {
        std::string line = "VERSIONS 0" + std::to_string(i) + " failure";
        failuresCrc += line;
        failures += line + "\r\n";
    }
    const auto onlyFailures = [&](const std::string &file) {
        size_t v = file.find("VERSIONS 00 ");
        ASSERT_NE(v, std::string::npos) << file;
        EXPECT_EQ(file.substr(v),
                  failures + "\n# Validation " + hex4(testCrc16(failuresCrc)) + "\r\n");
    };
    const struct {
        const char *what;
        std::vector<std::string> sim;
        std::function<void(SimMount &)> fault; // before each save
        int unread;
        std::function<void(const std::string &)> check; // of the file written
    } cases[] = {
        {"KLV100 in its bootloader", kSim100Bl, [](SimMount &) {}, 4, onlyFailures},
        {"no controller", kSimModule100, [](SimMount &) {}, 4, onlyFailures},
        {"no driver", {}, [](SimMount &) {}, 4, onlyFailures},
        {"three configuration reads fail", kSim300,
         [](SimMount &sim) {
             // Status 00-01 and FF, configuration 00-03 and FE-FF; then the
             // first three configuration reads fail.
             for (auto [id, value] : kStatusWords)
                 sim.param(300, SimParam::Status, id, value);
             sim.param(300, SimParam::Config, 0x03, 0x1113);
             sim.inject(kDev300 + "configDATA", EIO, 3, SimOp::Read);
         },
         3,
         [](const std::string &file) {
             EXPECT_EQ(file.find("CONFIG 00 "), std::string::npos);
             EXPECT_EQ(file.find("CONFIG 02 "), std::string::npos);
             EXPECT_NE(file.find("CONFIG 03 1113\r\n"), std::string::npos);
         }},
        // One value alone is as incomplete as many.
        {"one configuration read fails", kSim300,
         [](SimMount &sim) {
             for (auto [id, value] : kStatusWords)
                 sim.param(300, SimParam::Status, id, value);
             sim.param(300, SimParam::Config, 0x01, 0x1111);
             sim.inject(kDev300 + "configDATA", EIO, 1, SimOp::Read);
         },
         1,
         [](const std::string &file) {
             EXPECT_EQ(file.find("CONFIG 00 "), std::string::npos);
             EXPECT_NE(file.find("CONFIG 01 1111\r\n"), std::string::npos);
         }},
    };
    const std::string backup = "# Retrieved by Linux Kelset\r\nVERSIONS 00 1\r\nCONFIG 01 1111\r\n"
                               "\n# Validation " +
                               hex4(testCrc16("VERSIONS 00 1CONFIG 01 1111")) + "\r\n";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SimMount sim(c.sim);
        KelsetRun kelset{sim};
        kelset.env["QT_QPA_PLATFORM"] = "offscreen";
        ScratchDir dir;
        std::string state = dir.file("backup.kls");
        const std::string count =
            "kelset: " + std::to_string(c.unread) + " values could not be read";

        c.fault(sim);
        ProcResult r = kelset.run({"save", state});
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_NE(r.err.find(count + " and are missing from " + state + "\n"), std::string::npos)
            << r.err;
        c.check(readFile(state));

        writeFile(state, backup);
        ASSERT_EQ(chmod(state.c_str(), 0640), 0);
        c.fault(sim);
        r = kelset.run({"save", state});
        EXPECT_EQ(r.status, 255) << r.err;
        EXPECT_NE(r.err.find(count + ": " + state + " was left unchanged\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(readFile(state), backup);
        struct stat st;
        ASSERT_EQ(stat(state.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(entriesOf(dir.path), std::set<std::string>{"backup.kls"});
    }
}

// CONFIG lines that are not an id and a value are refused, each named by its
// line, and counted with the lines the controller refused; the lines around
// them are written.
TEST_F(ExitStatusCli, LoadNamesAndCountsTheLinesItRefuses)
{
    const struct {
        std::string line, shown; // shown: as it reaches the terminal
    } refused[] = {
        {"CONFIG 08 ZZZZ", "CONFIG 08 ZZZZ"},
        {"CONFIG 1FF 0003", "CONFIG 1FF 0003"},
        {"CONFIG 08 FFFFF", "CONFIG 08 FFFFF"},
        {"CONFIG 07", "CONFIG 07"},
        {"XCONFIG 0B 0B0B", "XCONFIG 0B 0B0B"},
        {"STATUS 01 0001 CONFIG", "STATUS 01 0001 CONFIG"},
        // Its bytes as they stood would retitle and clear the terminal, or
        // cut the line short.
        {"CONFIG 08 \x1b]0;owned\a\x1b[2J", "CONFIG 08 \\x1b]0;owned\\x07\\x1b[2J"},
        {std::string("CONFIG 08 00\0"
                     "00",
                     15),
         "CONFIG 08 00\\x0000"},
    };
    std::string name = dir.file("refused.kls");
    for (const auto &[bad, shown] : refused) {
        SCOPED_TRACE(shown);
        // Line 1 a comment, the refused line 4.
        std::string crc, file = "# Retrieved by Linux Kelset\r\n";
        for (const std::string &line : {std::string("VERSIONS 00 1"), std::string("CONFIG 01 1111"),
                                        bad, std::string("CONFIG 02 2222")}) {
            crc += line;
            file += line + "\r\n";
        }
        writeFile(name, file + "\n# Validation " + hex4(testCrc16(crc)) + "\r\n");
        sim.clearLog();
        ProcResult r = kelset.run({"load", name});
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("kelset: line 4 of " + name +
                             " not written: not \"CONFIG\", a "
                             "two-digit hex id and a four-digit hex value: " +
                             shown + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(
            r.err.find("kelset: 1 of 3 configuration lines of " + name + " could not be written\n"),
            std::string::npos)
            << r.err;
        std::vector<std::string> written;
        for (const std::string &w : writeNames(sim.log()))
            if (w.rfind("config", 0) == 0) written.push_back(w);
        EXPECT_EQ(written, (std::vector<std::string>{"configID 01\n", "configDATA 1111\n",
                                                     "configID 02\n", "configDATA 2222\n"}));
    }
}

// A version is the controller's own text: one that holds "CONFIG" is no
// configuration line, and its file loads back cleanly.
TEST_F(ExitStatusCli, VersionTextHoldingConfigIsNoRefusedLine)
{
    sim.set(kDev300 + "version_customization", "CONFIG 7");
    saved();
    ASSERT_NE(readFile(state).find("VERSIONS 03 CONFIG 7\r\n"), std::string::npos);
    ProcResult r = kelset.run({"load", state});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("kelset: "), std::string::npos) << r.err;
    EXPECT_EQ(configWrites(), 6);
}

// Each command-line word is one argument: blanks and "//" stay in the name.
TEST_F(ExitStatusCli, FirmwareFileNamesStayOneArgument)
{
    std::string spaced = dir.file("spa ce.klf");
    ASSERT_EQ(mkdir(dir.file("d").c_str(), 0755), 0);
    std::string slashes = dir.path + "/d//x.klf";
    writeFirmwareFile(spaced, 300);
    writeFirmwareFile(dir.file("d/x.klf"), 300);
    for (const std::string &name : {spaced, slashes}) {
        SCOPED_TRACE(name);
        sim.clearLog();
        ProcResult r = kelset.run({"firmware_update", name});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Firmware Update Complete"), std::string::npos) << r.out;
        EXPECT_EQ(countWrites(sim.log(), "bl_reboot"), 1);
    }

    // A file that exists but cannot be read: the reason beside the CRC text.
    ProcResult r = kelset.run({"firmware_update", dir.file("d")});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(kCrcText), std::string::npos) << r.out;
    EXPECT_NE(
        r.err.find("kelset: cannot read firmware file " + dir.file("d") + ": Is a directory\n"),
        std::string::npos)
        << r.err;
}

} // namespace
