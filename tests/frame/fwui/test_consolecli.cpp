// The console command language run from kelset's command line: every command,
// its aliases, comments, the GET_/SET_ prefix, unknown words and arguments,
// with the exact standard output.
#include "filetext.h"
#include "kelsetrun.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <gtest/gtest.h>

namespace
{

// Matches the four version attributes that SetUp sets; each line ends in \n\r, in that order, as
// the versions report prints it.
const std::string kVersions = "Hardware version:          HW-7\n\r"
                              "Bootloader version:        BL-1.12\n\r"
                              "Firmware version:          FW-3.02.1\n\r"
                              "Firmware Customization:    CU-01\n\r";

// Printed by help, -h, /h, /? and Get_Help alike; the Kelvane-only lines are not part of it.
const std::string kUsage =
    "\nCommand line usage:\n\n"
    "Kelset versions                        - get firmware version strings\n"
    "Kelset get <paramId>                   - get config parameter\n"
    "Kelset set <paramId> <value>           - set config parameter\n"
    "Kelset status <statusParamId>          - get status parameter\n"
    "Kelset restore_defaults                - return the controller to factory settings\n"
    "Kelset firmware_update <firmware.klf>  - update firmware\n"
    "Kelset calibrate                       - start the calibration routine\n"
    "Kelset force_equalization              - equalize sensor\n"
    "Kelset reset_controller                - reset the controller\n"
    "Kelset save [<file.kls>]               - read the controller's parameters to file\n"
    "Kelset load [<file.kls>]               - write values from file to controller\n";

const std::string kHidden =
    "\nKelvane Only commands:\n\n"
    "Kelset sensor-test                     - test the sensor-display integration\n"
    "Kelset setup                           - Run the Basic Setup routine\n"
    "Kelset rawview                         - display the sensor test panel \n"
    "Kelset top <command>                   - run the command, setting 'Always on top'\n";

// Members are built in declaration order, so sim exists before kelset is bound to it; each test
// gets a fresh pair.
class ConsoleCli : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    KelsetRun kelset{sim};
    void SetUp() override
    {
        // Fixed version texts make kVersions the exact expected report.
        sim.set(kDev300 + "version_hardware", "HW-7");
        sim.set(kDev300 + "version_bootloader", "BL-1.12");
        sim.set(kDev300 + "version_firmware", "FW-3.02.1");
        sim.set(kDev300 + "version_customization", "CU-01");
        // Cleared after the sets, so write counts in the tests see only what kelset itself did.
        sim.clearLog();
    }
};

// One command line and the whole output it must give; an empty err also means status 0.
struct LineCase {
    std::vector<std::string> args;
    std::string out;      // the whole of standard output
    std::string err = ""; // the whole of standard error; a failure's status is 255
};

// Output of a command, then the line end the command line adds.
std::string ran(const std::string &command, const std::string &text)
{
    // For example ran("VERSIONS", "Done\n\n") gives Running: VERSIONS...Done followed by three
    // line ends.
    return "Running: " + command + "..." + text + "\n";
}

// Runs the cases one after another through the same kelset; failures are labelled with each
// argument in brackets, as [versions ], so trailing blanks show.
void expectLines(KelsetRun &kelset, const std::vector<LineCase> &cases)
{
    for (const LineCase &c : cases) {
        std::string shown;
        for (const auto &a : c.args)
            shown += "[" + a + "]";
        ProcResult r = kelset.run(c.args);
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        // The status is derived from err: empty means 0, anything else 255.
        EXPECT_EQ(r.status, c.err.empty() ? 0 : 255) << shown;
    }
}

TEST_F(ConsoleCli, EveryCommandAndAliasPrintsItsExactText)
{
    const std::string failed = "Failed\n\n";
    // The rows show the rules: the word is upper-cased, '-' reads as '_' (so -h is _H), one GET_
    // or SET_ prefix is dropped, words after versions are ignored, a trailing blank is trimmed,
    // and "//" starts a comment even inside a word.
    const std::vector<LineCase> cases = {
        {{"versions"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"get_versions"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"GET-VERSIONS"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"set-versions"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"versions", "extra", "Words"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"versions "}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"versions//note"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"versions", "//", "a", "comment"}, ran("VERSIONS", kVersions + "Done\n\n")},
        {{"help"}, ran("HELP", kUsage + "Done\n\n")},
        {{"-h"}, ran("_H", kUsage + "Done\n\n")},
        {{"/h"}, ran("/H", kUsage + "Done\n\n")},
        {{"/?"}, ran("/?", kUsage + "Done\n\n")},
        {{"Get_Help"}, ran("HELP", kUsage + "Done\n\n")},
        {{"??"}, ran("??", kHidden + "Done\n\n")},
        // Only one prefix goes.
        {{"get_get_versions"},
         ran("GET_VERSIONS", "Unrecognised command\n" + failed),
         "kelset: unrecognised command GET_VERSIONS\n"},
        {{"foo", "bar"},
         ran("FOO", "Unrecognised command\n" + failed),
         "kelset: unrecognised command FOO\n"},
        {{"version"},
         ran("VERSION", "Unrecognised command\n" + failed),
         "kelset: unrecognised command VERSION\n"},
        {{"firmware_update"},
         ran("FIRMWARE_UPDATE", "Invalid Argument\n" + failed),
         "kelset: FIRMWARE_UPDATE needs the name of a firmware file\n"},
        {{"firmware-update", "/no/such/file.klf"},
         ran("FIRMWARE_UPDATE", "File does not exist\n" + failed),
         "kelset: firmware file /no/such/file.klf does not exist\n"},
        // A comment line prints only the line end.
        {{"//", "versions"}, "\n"},
        {{"//versions"}, "\n"},
        // A "//" after blanks cuts the line to its blanks.
        {{"  //", "versions"}, "Please enter a valid command\n\n\n", "kelset: no command given\n"},
        {{" "}, "Please enter a valid command\n\n\n", "kelset: no command given\n"},
    };
    // All rows run in this one call, in table order, with no log clearing between them.
    expectLines(kelset, cases);
    // None of these reached the controller's command attributes.
    EXPECT_EQ(countWrites(sim.log(), "reset_controller"), 0);
    // The log holds every row's writes since SetUp cleared it, so 0 covers the whole table.
    EXPECT_EQ(countWrites(sim.log(), "restore_factory_settings"), 0);
}

// Words outside ASCII go to the Qt part, which maps the command word's case
// and trims it as Unicode text.
TEST_F(ConsoleCli, CommandWordsOutsideAsciiAreReadAsUnicode)
{
    const std::string longS = "\xc5\xbf"; // upper-cases to "S"
    const std::string noBreakSpace = "\xc2\xa0", ideographicSpace = "\xe3\x80\x80";
    // The standard output tail an unknown word gets, shared by the two unrecognised rows.
    const std::string failed = "Unrecognised command\nFailed\n\n";
    expectLines(kelset,
                {
                    {{longS + "et_help"}, ran("HELP", kUsage + "Done\n\n")},
                    {{noBreakSpace + "help" + ideographicSpace}, ran("HELP", kUsage + "Done\n\n")},
                    {{"foo\xc3\xa9"},
                     ran("FOO\xc3\x89", failed),
                     "kelset: unrecognised command FOO\xc3\x89\n"},
                    // 0x80 is no ASCII either; alone it is no UTF-8, so U+FFFD.
                    {{"foo\x80"},
                     ran("FOO\xef\xbf\xbd", failed),
                     "kelset: unrecognised command FOO\xef\xbf\xbd\n"},
                });
}

// Each row gives the words typed, the command word echoed, the attribute under kDev300 that is
// written, and the exact bytes written to it.
TEST_F(ConsoleCli, ControllerOperationsWriteTheirCommand)
{
    struct OpCase {
        std::vector<std::string> args;
        std::string command, attr, bytes;
    };
    // The written bytes differ per command: 01, 1 and 00, each with a line end; both restore rows
    // write the same.
    const std::vector<OpCase> cases = {
        {{"restore_defaults"}, "RESTORE_DEFAULTS", "restore_factory_settings", "01\n"},
        {{"Set_Restore_Defaults"}, "RESTORE_DEFAULTS", "restore_factory_settings", "01\n"},
        {{"force-equalization"}, "FORCE_EQUALIZATION", "force_equalization", "1\n"},
        {{"reset_controller"}, "RESET_CONTROLLER", "reset_controller", "00\n"},
    };
    for (const OpCase &c : cases) {
        // Cleared per row, so writesTo sees only that row's one write; each row then waits for the
        // controller to be listed again before the next starts.
        sim.clearLog();
        ProcResult r = kelset.run(c.args);
        EXPECT_EQ(r.out, ran(c.command, "Done\n\n")) << c.args[0];
        EXPECT_EQ(writesTo(sim.log(), kDev300 + c.attr), std::vector<std::string>{c.bytes})
            << c.args[0];
        // A restart leaves the bus for a moment.
        ASSERT_TRUE(waitUntil(
            [&] { return sim.get(driverInfoDir(300) + "driver_connected_screens") == "1,USB300"; },
            std::chrono::seconds(5)));
    }
    // Of the four rows, only force-equalization is expected to add one.
    EXPECT_EQ(sim.equalizations(300), 1u);
}

TEST_F(ConsoleCli, FailuresSayFailedAndUnreadableVersionsSayReadFailure)
{
    // Each of the three attributes gets one failing write, used by the single run of its command
    // below.
    for (const char *attr : {"restore_factory_settings", "force_equalization", "reset_controller"})
        sim.inject(kDev300 + attr, EIO, 1, SimOp::Write);
    EXPECT_EQ(kelset.run({"restore_defaults"}).out, ran("RESTORE_DEFAULTS", "Failed\n\n"));
    EXPECT_EQ(kelset.run({"force_equalization"}).out, ran("FORCE_EQUALIZATION", "Failed\n\n"));
    EXPECT_EQ(kelset.run({"reset_controller"}).out, ran("RESET_CONTROLLER", "Failed\n\n"));

    // Two of the four version reads fail once; the other two still print, so the report goes on
    // past a failed read.
    sim.inject(kDev300 + "version_bootloader", EIO, 1, SimOp::Read);
    sim.inject(kDev300 + "version_customization", EIO, 1, SimOp::Read);
    EXPECT_EQ(kelset.run({"versions"}).out,
              ran("VERSIONS", "Hardware version:          HW-7\n\r"
                              "Bootloader version:        read failure\n\r"
                              "Firmware version:          FW-3.02.1\n\r"
                              "Firmware Customization:    read failure\n\r"
                              "Done\n\n"));
}

// The driver's version texts are Latin-1 bytes; the report is UTF-8, with two
// lead bytes for the two halves of the upper range.
TEST_F(ConsoleCli, VersionBytesOutsideAsciiAreLatin1)
{
    sim.setRaw(kDev300 + "version_hardware", "HW\\x80\\xbf\\n");
    sim.setRaw(kDev300 + "version_firmware", "FW\\xc0\\xe9\\xff\\n");

    // The expected bytes are UTF-8 of Latin-1: 0x80 and 0xBF take lead C2, 0xC0 to 0xFF take C3;
    // for example, 0xE9 becomes C3 A9.
    EXPECT_EQ(kelset.run({"versions"}).out,
              ran("VERSIONS", "Hardware version:          HW\xc2\x80\xc2\xbf\n\r"
                              "Bootloader version:        BL-1.12\n\r"
                              "Firmware version:          FW\xc3\x80\xc3\xa9\xc3\xbf\n\r"
                              "Firmware Customization:    CU-01\n\r"
                              "Done\n\n"));
}

// No fixture: its own mount from kSimModuleMt, with no versions set and nothing injected, and
// still both operations print Failed.
TEST(ConsoleCliNoController, ControllerOperationsFailWithoutOne)
{
    SimMount sim{kSimModuleMt};
    KelsetRun kelset{sim};
    EXPECT_EQ(kelset.run({"force_equalization"}).out, ran("FORCE_EQUALIZATION", "Failed\n\n"));
    EXPECT_EQ(kelset.run({"restore_defaults"}).out, ran("RESTORE_DEFAULTS", "Failed\n\n"));
}

} // namespace
