// The program's start-up as a user meets it: options, checks, messages on
// their streams, exit statuses, and the -r report on the test device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "childenv.h"
#include "fakeevdev.h"
#include "filetext.h"
#include "procrun.h"
#include "scratchdir.h"
#include "waituntil.h"

namespace
{

// The search goes on after the inserted text, so a replacement that contains from is not replaced
// again.
std::string replaceAll(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The exact help text, ending in the program's own path; the rows expect it on stderr.
std::string help()
{
    return std::string(
               "This X11 program can be used to test KLV200 devices. Version: MULTIPLE LABELS \n"
               "The following options are accepted (before the device </dev/input/eventX>)\n"
               "-c Draw cross-hairs\n"
               "-d Set the delay before screen cleared (0 => no clearing)\n"
               "-f Draw full screen, boarderless\n"
               "-g Set the background grid spacing (0 or 50)\n"
               "-l Log touch contact reports to stderr\n"
               "-o Display touch co-ordinates on-screen\n"
               "-r Report the device on console\n"
               "-s Set the point Spot size drawn (1-6)\n"
               "-w Set the line width (0-15, 0 => no lines joining points)\n"
               "-y Set the Y offset added to the location to correct for known offsets\n"
               "-M Provide a Max Touches value to be displayed in title\n"
               "Usage (when root): ") +
           TAPSCOPE_BIN + " <options> /dev/input/inputX\n";
}

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "Tapscope and the FUSE device need root";
    }

    // Tapscope with the grab shim (for the FUSE device) and no X display.
    ProcResult run(const std::vector<std::string> &args, bool shim, bool asNobody = false)
    {
        // The log is removed before every run so that readFile sees only that run's grab calls.
        unlink(grabLog.c_str());
        ProcSpec spec;
        // setpriv runs the program as uid and gid 65534 with no supplementary groups, to reach the
        // root check.
        if (asNobody)
            spec.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        spec.argv.push_back(TAPSCOPE_BIN);
        spec.argv.insert(spec.argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> env;
        // The shim is preloaded ahead of everything else; verify_asan_link_order=0 stops
        // AddressSanitizer from aborting at start when its runtime is not first in the link order.
        if (shim) {
            env["LD_PRELOAD"] = GRAB_SHIM;
            env["TAPSCOPE_GRAB_LOG"] = grabLog;
            env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        }
        spec.environment = testEnvironment(env);
        // A run that hangs is killed after 10 seconds and reported through timedOut.
        spec.timeoutSeconds = 10;
        return runProcess(spec);
    }

    // Members are built in declaration order: scratch needs scratchDir, and grabLog needs scratch,
    // so these three lines must keep their order.
    ScratchDir scratchDir{"tapscope-test"};
    const std::string scratch = scratchDir.path;
    const std::string grabLog = scratch + "/grab.log";
};

TEST_F(StartupTest, OptionsAndChecks)
{
    FakeEvdev good;
    FakeEvdevDescription mute = FakeEvdevDescription::touchScreen();
    // This device refuses the version query with ENOTTY, to reach the version check.
    mute.versionError = ENOTTY;
    FakeEvdev noVersion(mute);
    ASSERT_TRUE(good.mounted() && noVersion.mounted());
    // An ordinary file can be opened but not grabbed.
    const std::string plain = scratch + "/plain";
    writeFile(plain, "not a device\n");

    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        bool shim = false;
        bool asNobody = false;
        std::string grabs = ""; // the shim's log
    };
    const std::string notRoot = "Not running as root.\n";
    const std::string noOpen = "error: could not open device\n";
    // Traced expectations: -h wins over an unknown option after it and comes before the root
    // check; an unknown option before -h fails with status 1; a non-printable option byte is shown
    // in hex; a missing or unopenable device gives status 255; the version failure prints to both
    // streams with status 1, leaving one EVIOCGRAB 1 in the log.
    const std::vector<Row> rows = {
        {{"-h"}, 0, "", help()},
        {{"-h"}, 0, "", help(), false, true}, // before the root check
        {{"-h", "-z", "$DEV"}, 0, "", help()},
        {{"-z", "-h"}, 1, "", "Unknown option `-z'.\n"},
        {{"-c", "-d"}, 1, "", "Option -d requires an argument.\n"},
        {{"-M"}, 1, "", "Option -M requires an argument.\n"},
        {{"-\x01"}, 1, "", "Unknown option character `\\x1'.\n"},
        {{"-\xe9"}, 1, "", "Unknown option character `\\xe9'.\n"},
        {{"$DEV"}, 1, "", notRoot, false, true},
        {{}, 255, "", noOpen},
        {{"-c", "-s", "4"}, 255, "", noOpen},
        {{"/nonexistent/event9"}, 255, "", noOpen},
        {{"/nonexistent/event9", "-h"}, 255, "", noOpen}, // -h after the device is not an option
        {{"$PLAIN"}, 255, "", "error: could not grab the device\n"},
        {{"$MUTE"},
         1,
         "$MUTE is not a Kelvane device\n",
         "tapcheck: can't get version: Inappropriate ioctl for device\n",
         true,
         false,
         "EVIOCGRAB 1 -> 0\n"}, // left grabbed: the process end releases it
        // No X display: the run ends at once, the grab is released, status 0.
        {{"$DEV"}, 0, "", "", true, false, "EVIOCGRAB 1 -> 0\nEVIOCGRAB 0 -> 0\n"},
    };
    // The placeholders stand for paths known only at run time, in the arguments and in the
    // expected texts alike.
    auto fill = [&](std::string s) {
        s = replaceAll(s, "$DEV", good.path());
        s = replaceAll(s, "$MUTE", noVersion.path());
        return replaceAll(s, "$PLAIN", plain);
    };
    for (const Row &row : rows) {
        std::vector<std::string> args;
        std::string trace;
        for (const std::string &a : row.args) {
            args.push_back(fill(a));
            trace += args.back() + " ";
        }
        SCOPED_TRACE(trace + (row.asNobody ? "(as nobody)" : ""));
        ProcResult r = run(args, row.shim, row.asNobody);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out, fill(row.out));
        EXPECT_EQ(r.err, fill(row.err));
        // Only the shim writes the grab log, so it is compared only for rows that load it.
        if (row.shim) {
            EXPECT_EQ(readFile(grabLog), row.grabs);
        }
    }
    // The kernel sends the file's release after the process is gone.
    waitUntil([&] { return good.openCount() == 0; }, std::chrono::seconds(2));
    EXPECT_EQ(good.openCount(), 0);
    EXPECT_FALSE(good.grabbed());
}

TEST_F(StartupTest, ReportsTheDevice)
{
    FakeEvdevDescription d;
    // A version of 0x010203 is printed byte by byte as 1.2.3; the id fields are printed in hex
    // without padding.
    d.version = 0x010203;
    d.name = "Kelvane Test Panel";
    d.id = {0x0003, 0x1234, 0x5678, 0x0111};
    d.codes[EV_KEY] = {BTN_TOUCH};
    // Codes with no known name, such as 330 here and switch code 0, are printed with "?".
    d.codes[EV_ABS] = {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_TRACKING_ID};
    d.codes[EV_MSC] = {MSC_SCAN};
    d.codes[EV_SW] = {0};
    d.codes[EV_LED] = {LED_NUML, LED_MISC};
    // A type with no code bits still gets its type line and nothing under it.
    d.codes[EV_REP] = {};                     // the kernel gives no code bits for it
    // Axis fields are value, min, max, fuzz, flat and resolution: the expected text shows Fuzz,
    // Flat and Resolution only where they are non-zero.
    d.axes[ABS_X] = {100, 0, 4095, 0, 0, 12}; // with a resolution
    d.axes[ABS_Y] = {0, -5, 4095, 4, 8, 0};   // fuzz and flat, no resolution
    d.axes[ABS_MT_SLOT] = {0, 0, 59, 0, 0, 0};
    d.axes[ABS_MT_POSITION_X] = {0, 0, 4095, 0, 0, 20};
    d.axes[ABS_MT_TRACKING_ID] = {0, 0, 65535, 0, 0, 0};
    FakeEvdev dev(d);
    ASSERT_TRUE(dev.mounted());

    // -r needs the shim for this device; the report goes to stdout with nothing on stderr and
    // status 0.
    ProcResult r = run({"-r", dev.path()}, true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Input driver version is 1.2.3\n"
                     "Input device name: \"Kelvane Test Panel\"\n"
                     "Input device ID: bus 0x3 vendor 0x1234 product 0x5678 version 0x111\n"
                     "Supported events:\n"
                     "  Event type 0 (Sync)\n"
                     "  Event type 1 (Key)\n"
                     "    Event code 330 (?)\n"
                     "  Event type 3 (Absolute)\n"
                     "    Event code 0 (X)\n"
                     "\tValue:100\tMin:0\tMax:4095\tResolution :12\n"
                     "    Event code 1 (Y)\n"
                     "\tValue:0\tMin:-5\tMax:4095\tFuzz:4\tFlat:8\n"
                     "    Event code 47 (Slot)\n"
                     "\tValue:0\tMin:0\tMax:59\n"
                     "    Event code 53 (Position X)\n"
                     "\tValue:0\tMin:0\tMax:4095\tResolution :20\n"
                     "    Event code 57 (Tracking ID)\n"
                     "\tValue:0\tMin:0\tMax:65535\n"
                     "  Event type 4 (Misc)\n"
                     "    Event code 4 (ScanCode)\n"
                     "  Event type 5 (Switch)\n"
                     "    Event code 0 (?)\n"
                     "  Event type 17 (LED)\n"
                     "    Event code 0 (NumLock)\n"
                     "    Event code 8 (Misc)\n"
                     "  Event type 20 (Repeat)\n");
}

TEST_F(StartupTest, ReportCutsALongName)
{
    FakeEvdevDescription d = FakeEvdevDescription::touchScreen();
    // A 300-character name is longer than the program prints.
    d.name = std::string(300, 'N');
    FakeEvdev dev(d);
    ASSERT_TRUE(dev.mounted());
    ProcResult r = run({"-r", dev.path()}, true);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string line;
    // The first line is the driver version; the second is the name line that is checked.
    std::getline(lines, line);
    std::getline(lines, line);
    // Only 255 of the 300 characters are printed.
    EXPECT_EQ(line, "Input device name: \"" + std::string(255, 'N') + "\"");
}

} // namespace
