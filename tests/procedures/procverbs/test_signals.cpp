// A terminating signal while a procedure verb holds the controller switched:
// the procedure ends as its Cancel would, then the program ends with
// "handling signal N" and status 0. A second signal ends it at once.
#include "kelsetrun.h"
#include "simlog.h"
#include "simstart.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <signal.h>
#include <sys/stat.h>
#include <thread>

namespace
{

// The line kelset writes on standard error when it takes the first signal. SecondSignal waits for
// it before sending the second signal, and RestoreFailure looks only at the text after it.
const char kCancelling[] =
    "kelset: cancelling the running procedure before ending (a second signal ends it now)\n";

// What klvsim says once kelset has ended: a reading and a text it must contain.
struct Expect {
    // Label printed with a failed or refused reading.
    std::string what; // the reading, for a failure's message
    // Run only after kelset has ended, against the same mount.
    std::function<std::string(SimMount &)> read;
    // Substring the reading must contain; it need not be the whole reading.
    std::string has;
};

// Reads a file by its path relative to the mount: got(k100 + "raw_mode", "00") passes when that
// file contains 00. rel is captured by copy, so the Expect keeps its own path.
Expect got(const std::string &rel, const std::string &has)
{
    return {rel, [rel](SimMount &sim) { return sim.get(rel); }, has};
}
// Reads one configuration parameter of a family. The label uses the id in decimal, so
// configHas(200, 0x09, "0002") is labelled "configuration 9".
Expect configHas(int family, unsigned id, const std::string &has)
{
    return {"configuration " + std::to_string(id),
            [=](SimMount &sim) { return sim.param(family, SimParam::Config, id); }, has};
}
// Reads the family's raw image state as text, for example "mode off owner 0 buffer 0x0 ".
Expect imageHas(int family, const std::string &has)
{
    return {"raw image", [=](SimMount &sim) { return sim.rawImage(family); }, has};
}

struct SignalCase {
    const char *name;
    const char *family;
    std::vector<std::string> args;
    // Sent only after the switched write has been seen.
    int signal;
    // Gives a setting a value that is not the default, so the check can show the cancel put that
    // value back. For example, SetupMt sets configuration 8 to 0x0005 and later expects to read
    // 0005 there again.
    SimPrep before;       // before the start
    // A "setting=value" entry as settingWrites lists it. Its appearance means the procedure has
    // switched the controller, so the signal lands mid-procedure.
    std::string switched; // the setting write that shows the switch
    // Readings checked after kelset has ended; every one must contain its text.
    std::vector<Expect> after;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string kMt = settingsDir(200);
const std::string k100 = kDev100;

// Each look at the writes reads klvsim's whole log: not more often than this.
constexpr std::chrono::milliseconds kLogPoll(20);

// True once the write appears anywhere in the log, so a switch written before the first look still
// counts. Each call reads the whole log, which is why callers poll at kLogPoll.
bool wrote(SimMount &sim, const std::string &setting)
{
    auto w = settingWrites(sim);
    return std::find(w.begin(), w.end(), setting) != w.end();
}

// Runs kelset on Qt's offscreen platform, so no display is needed. The environment matches the one
// the other tests here use, so only kelset's own lines reach the streams.
ProcSpec offscreen(SimMount &sim, const std::vector<std::string> &args)
{
    return kelsetSpec(sim, args,
                      {{"QT_QPA_PLATFORM", "offscreen"},
                       // Qt's start-up notes would mix into the streams.
                       {"WAYLAND_DISPLAY", kUnset},
                       {"XDG_RUNTIME_DIR", sim.root()}},
                      60);
}

// Last n characters of s, or all of s when it is shorter: tail("abc", 5) is "abc".
std::string tail(const std::string &s, size_t n)
{
    return s.size() < n ? s : s.substr(s.size() - n);
}

class ProcedureSignal : public ::testing::TestWithParam<SignalCase>
{
};

TEST_P(ProcedureSignal, EndsAsItsCancelThenThePrograms)
{
    const SignalCase &c = GetParam();
    SimMount sim(simController(c.family));
    // An empty SimPrep is skipped, so most cases start from the simulator's defaults.
    if (c.before) c.before(sim);
    Proc kelset(offscreen(sim, c.args));
    // Waits up to 40 s, looking every 20 ms, for the switch write. A signal sent earlier would
    // find nothing switched to cancel.
    ASSERT_TRUE(
        waitUntil([&] { return wrote(sim, c.switched); }, std::chrono::seconds(40), kLogPoll))
        << "never switched: " << kelset.errSoFar();
    kelset.kill(c.signal);
    ProcResult r = kelset.finish(20);
    EXPECT_FALSE(r.timedOut);
    // Signal 0 with status 0 means the program ended by exiting after its cancel, not by dying of
    // the signal it was sent.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    // For SIGHUP (1) this is "handling signal 1\n", which must be the very end of standard output.
    const std::string end = "handling signal " + std::to_string(c.signal) + "\n";
    EXPECT_EQ(tail(r.out, end.size()), end) << r.out;
    // The cancel line may appear anywhere in standard error, not only at its end.
    EXPECT_NE(r.err.find(kCancelling), std::string::npos) << r.err;
    for (const Expect &e : c.after) {
        std::string payload;
        // sim.refuses must return false before the payload is checked. A refused read stops the
        // case, because the later checks would have nothing to look at.
        ASSERT_FALSE(sim.refuses([&] { payload = e.read(sim); })) << e.what;
        EXPECT_NE(payload.find(e.has), std::string::npos) << e.what << ": " << payload;
    }
    struct stat st;
    // The lock file must be gone: stat returns non-zero when the path does not exist.
    EXPECT_NE(stat((sim.root() + "/var/lock/kelset.lck").c_str(), &st), 0);
}

// Each case pairs a verb with the write that shows it switched and the value its cancel restores.
// For example, CalibrateMt waits for cal_kernel=00 and then expects cal_kernel to read 01. Both
// spellings of the verbs are covered (calibrate NO_INFO, top rawview, sensor-test), as are all
// five handled signals.
INSTANTIATE_TEST_SUITE_P(
    Verbs, ProcedureSignal,
    ::testing::Values(
        SignalCase{"CalibrateMt",
                   "200",
                   {"CALIBRATE"},
                   SIGTERM,
                   {},
                   "cal_kernel=00",
                   {got(kMtSettings + "cal_kernel", "01")}},
        SignalCase{"CalibrateKlv100",
                   "100",
                   {"calibrate", "NO_INFO"},
                   SIGHUP,
                   {},
                   "use_individual_cal=00",
                   {got(k100 + "use_individual_cal", "01")}},
        // Ctrl-\ and Ctrl-Z cancel as the others do.
        SignalCase{"CalibrateMtQuit",
                   "200",
                   {"CALIBRATE"},
                   SIGQUIT,
                   {},
                   "cal_kernel=00",
                   {got(kMtSettings + "cal_kernel", "01")}},
        SignalCase{"CalibrateKlv100Stop",
                   "100",
                   {"CALIBRATE"},
                   SIGTSTP,
                   {},
                   "use_individual_cal=00",
                   {got(k100 + "use_individual_cal", "01")}},
        SignalCase{"RawViewMt",
                   "200",
                   {"RAWVIEW"},
                   SIGTERM,
                   {},
                   "raw_data_next=0001",
                   {imageHas(200, "mode off owner 0 buffer 0x0 ")}},
        SignalCase{"RawViewKlv100",
                   "100",
                   {"top", "rawview"},
                   SIGINT,
                   {},
                   "raw_mode=01",
                   {got(k100 + "raw_mode", "00")}},
        // The MT tests switch the FTM mode for Noise Detection 2, 12 s in.
        SignalCase{"SensorTestMt",
                   "200",
                   {"SENSOR_TEST"},
                   SIGHUP,
                   [](SimMount &s) { s.param(200, SimParam::Config, 0x09, 0x0002); },
                   "config 09=0001",
                   {configHas(200, 0x09, "0002")}},
        SignalCase{"SensorTestKlv100",
                   "100",
                   {"sensor-test"},
                   SIGTERM,
                   {},
                   "raw_mode=01",
                   {got(k100 + "raw_mode", "00")}},
        // Cancelled: the factory settings, with the touches kept.
        SignalCase{"SetupMt",
                   "200",
                   {"SETUP"},
                   SIGINT,
                   [](SimMount &s) { s.param(200, SimParam::Config, 0x08, 0x0005); },
                   "touch_threshold_u=03E7",
                   {got(kMt + "touch_threshold_u", "0064"), configHas(200, 0x08, "0005")}},
        SignalCase{"SetupKlv100",
                   "100",
                   {"SETUP"},
                   SIGTERM,
                   [](SimMount &s) { s.set(k100 + "device_mode", "01"); },
                   "touch_thresholds=0A,64",
                   {got(k100 + "touch_thresholds", "13,15"), got(k100 + "device_mode", "01")}}),
    [](const auto &info) { return std::string(info.param.name); });

// The second signal does not wait for the cancel, which a slow driver holds
// up here: the end names what it leaves switched, and fails.
struct SecondSignalCase {
    const char *name;
    const char *family;
    std::vector<std::string> args;
    std::string switched;
    // Installed only after the switch write is seen, so it slows the cancel's restore rather than
    // the procedure's own switch.
    SimPrep slowRestore; // what holds up the cancel
    // Sent in this order; the two may be the same signal, as in CalibrateMt.
    int first, second;
    // Must be the exact end of standard error.
    std::string said;
};

void PrintTo(const SecondSignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class SecondSignal : public ::testing::TestWithParam<SecondSignalCase>
{
};

TEST_P(SecondSignal, EndsAtOnceNamingWhatItLeaves)
{
    const SecondSignalCase &c = GetParam();
    SimMount sim(simController(c.family));
    Proc kelset(offscreen(sim, c.args));
    ASSERT_TRUE(
        waitUntil([&] { return wrote(sim, c.switched); }, std::chrono::seconds(40), kLogPoll))
        << "never switched: " << kelset.errSoFar();
    // The slowdown is installed here, after the switch, so the first signal's cancel meets the
    // slow write.
    c.slowRestore(sim);
    kelset.kill(c.first);
    // The second signal is held back until the cancel line appears, so it lands while the cancel
    // is still held up.
    ASSERT_TRUE(waitUntil([&] { return kelset.errSoFar().find(kCancelling) != std::string::npos; },
                          std::chrono::seconds(10), kLogPoll))
        << kelset.errSoFar();
    // The second signal must not wait for the delayed restore to finish.
    kelset.kill(c.second);
    ProcResult r = kelset.finish(20);
    EXPECT_FALSE(r.timedOut);
    // Ending without finishing the restore gives 255, unlike the single signal's 0.
    EXPECT_EQ(r.status, 255);
    const std::string end = "handling signal " + std::to_string(c.second) + "\n";
    // The first "handling signal " must begin the last line, so only one such line was written.
    // With SIGINT (2), end is "handling signal 2\n", 18 characters, so it must start 18 characters
    // before the end of the output.
    EXPECT_EQ(r.out.find("handling signal "), r.out.size() - end.size()) << r.out;
    EXPECT_EQ(tail(r.out, end.size()), end) << r.out;
    // Names what the early end leaves switched, and must close standard error.
    EXPECT_EQ(tail(r.err, c.said.size()), c.said) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Verbs, SecondSignal,
    ::testing::Values(
        SecondSignalCase{"RawViewMt",
                         "200",
                         {"RAWVIEW"},
                         "raw_data_next=0001",
                         [](SimMount &s) { s.delay(kMt + "raw_test_mode", 3000, 1); },
                         SIGTERM,
                         SIGINT,
                         "kelset: ended during the raw view: the raw mode is left on\n"},
        SecondSignalCase{"CalibrateMt",
                         "200",
                         {"CALIBRATE"},
                         "cal_kernel=00",
                         [](SimMount &s) { s.delay(kMtSettings + "cal_kernel", 3000, 1); },
                         SIGTERM,
                         SIGTERM,
                         "kelset: ended during the touch calibration: the calibration is left "
                         "off\n"},
        SecondSignalCase{"SetupMt",
                         "200",
                         {"SETUP"},
                         "touch_threshold_u=03E7",
                         [](SimMount &s) { s.delay(kMt + "restore_factory_settings", 3000, 1); },
                         SIGINT,
                         SIGTERM,
                         "kelset: ended during Basic Setup: the settings it changed are not "
                         "restored\n"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace
{

// A cancel whose restore meets a controller that went away or an attribute
// that fails: what can be put back is, the rest is named, and the status
// says so.
struct RestoreCase {
    const char *name;
    const char *family;
    std::vector<std::string> args;
    std::string switched;
    // Runs between the switch and SIGTERM, to remove the controller, put it in its bootloader, or
    // make an attribute's write fail with EIO.
    SimPrep meanwhile; // once switched
    int status;
    // When empty, no line starting "kelset: " may follow the cancel line; otherwise this text must
    // appear somewhere after it.
    std::string said; // on standard error; "" for nothing but the cancel
    // Runs after kelset has ended and before the readings. It can bring the controller back so a
    // module setting can be read again.
    SimPrep afterwards;
    std::vector<Expect> after;
};

void PrintTo(const RestoreCase &c, std::ostream *os)
{
    *os << c.name;
}

class RestoreFailure : public ::testing::TestWithParam<RestoreCase>
{
};

TEST_P(RestoreFailure, IsNamedAndEndsTheProgramWithAFailure)
{
    const RestoreCase &c = GetParam();
    SimMount sim(simController(c.family));
    Proc kelset(offscreen(sim, c.args));
    ASSERT_TRUE(
        waitUntil([&] { return wrote(sim, c.switched); }, std::chrono::seconds(40), kLogPoll))
        << "never switched: " << kelset.errSoFar();
    c.meanwhile(sim);
    // Always SIGTERM here, which is why the expected last line below is fixed.
    kelset.kill(SIGTERM);
    ProcResult r = kelset.finish(20);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status) << r.err;
    // "handling signal 15\n" is 19 characters, hence tail(r.out, 19).
    EXPECT_EQ(tail(r.out, 19), "handling signal 15\n") << r.out;
    const size_t cancel = r.err.find(kCancelling);
    ASSERT_NE(cancel, std::string::npos) << r.err;
    // sizeof counts the terminating null, so subtracting 1 gives the cancel line's length. rest
    // starts just after that line.
    const std::string rest = r.err.substr(cancel + sizeof kCancelling - 1);
    if (c.said.empty())
        EXPECT_EQ(rest.find("kelset: "), std::string::npos) << r.err;
    else
        EXPECT_NE(rest.find(c.said), std::string::npos) << r.err;
    // Optional. For the family 200 calibrate cases it returns the controller to application mode
    // before cal_kernel is read.
    if (c.afterwards) c.afterwards(sim);
    for (const Expect &e : c.after) {
        std::string payload;
        ASSERT_FALSE(sim.refuses([&] { payload = e.read(sim); })) << e.what;
        EXPECT_NE(payload.find(e.has), std::string::npos) << e.what << ": " << payload;
    }
    // The lock file must be gone even when the restore failed.
    struct stat st;
    EXPECT_NE(stat((sim.root() + "/var/lock/kelset.lck").c_str(), &st), 0);
}

// The family 200 calibration attribute, which several cases break or read.
const std::string kCalKernel = kMtSettings + "cal_kernel";
// EIO's message text with the newline, appended to the expected failure lines.
const char kEio[] = ": Input/output error\n";

// A family 200 controller that goes away or enters its bootloader during CALIBRATE still ends with
// 0, and cal_kernel reads 01 once the controller is back. The same loss on family 100 ends with
// 255 and names "No such device". An EIO on a restoring write ends with 255 and names the
// attribute. The checks afterwards show the parts that could be put back: RawViewMtTestMode still
// withdraws the buffer, while CalibrateMtSwitchFails leaves cal_kernel at 00.
INSTANTIATE_TEST_SUITE_P(
    Verbs, RestoreFailure,
    ::testing::Values(
        // The module setting outlives the controller: switched on where it
        // was switched off, and found on when the controller is back.
        RestoreCase{"CalibrateMtAway",
                    "200",
                    {"CALIBRATE"},
                    "cal_kernel=00",
                    [](SimMount &s) { s.mode(200, SimMode::None); },
                    0,
                    "",
                    [](SimMount &s) { s.mode(200, SimMode::App); },
                    {got(kCalKernel, "01")}},
        RestoreCase{"CalibrateMtInBootloader",
                    "200",
                    {"CALIBRATE"},
                    "cal_kernel=00",
                    [](SimMount &s) { s.mode(200, SimMode::Bl); },
                    0,
                    "",
                    [](SimMount &s) { s.mode(200, SimMode::App); },
                    {got(kCalKernel, "01")}},
        RestoreCase{"CalibrateMtSwitchFails",
                    "200",
                    {"CALIBRATE"},
                    "cal_kernel=00",
                    [](SimMount &s) { s.inject(kCalKernel, EIO, 1, SimOp::Write); },
                    255,
                    std::string("kelset: the calibration could not be switched back on "
                                "(cal_kernel)") +
                        kEio,
                    {},
                    {got(kCalKernel, "00")}},
        RestoreCase{"CalibrateKlv100Away",
                    "100",
                    {"CALIBRATE"},
                    "use_individual_cal=00",
                    [](SimMount &s) { s.mode(100, SimMode::None); },
                    255,
                    "kelset: the calibration could not be switched back on (use_individual_cal): "
                    "No such device\n",
                    {},
                    {}},
        RestoreCase{"RawViewMtTestMode",
                    "200",
                    {"RAWVIEW"},
                    "raw_data_next=0001",
                    [](SimMount &s) { s.inject(kMt + "raw_test_mode", EIO, 1, SimOp::Write); },
                    255,
                    std::string("kelset: the raw test mode could not be switched off "
                                "(raw_test_mode)") +
                        kEio,
                    {},
                    // What could be put back is.
                    {imageHas(200, "buffer 0x0 ")}},
        // The library's negated code (-19) for the missing directory, by its name.
        RestoreCase{"RawViewMtAway",
                    "200",
                    {"RAWVIEW"},
                    "raw_data_next=0001",
                    [](SimMount &s) { s.mode(200, SimMode::None); },
                    255,
                    "kelset: the raw test mode could not be switched off (raw_test_mode): No such "
                    "device\n",
                    {},
                    {}},
        RestoreCase{"RawViewMtBuffer",
                    "200",
                    {"RAWVIEW"},
                    "raw_data_next=0001",
                    [](SimMount &s) { s.inject(kMt + "raw_data_buffer", EIO, 1, SimOp::Write); },
                    255,
                    std::string("kelset: the raw image buffer could not be withdrawn "
                                "(raw_data_buffer)") +
                        kEio,
                    {},
                    {imageHas(200, "mode off")}},
        RestoreCase{"RawViewKlv100",
                    "100",
                    {"RAWVIEW"},
                    "raw_mode=01",
                    [](SimMount &s) { s.inject(k100 + "raw_mode", EIO, 1, SimOp::Write); },
                    255,
                    std::string("kelset: the raw mode could not be switched off (raw_mode)") + kEio,
                    {},
                    {got(k100 + "raw_mode", "01")}},
        RestoreCase{"SensorTestKlv100",
                    "100",
                    {"SENSOR_TEST"},
                    "raw_mode=01",
                    [](SimMount &s) { s.inject(k100 + "raw_mode", EIO, 1, SimOp::Write); },
                    255,
                    std::string("kelset: the raw mode could not be switched off (raw_mode)") + kEio,
                    {},
                    {}},
        // The MT tests switch the FTM mode 12 s in.
        RestoreCase{"SensorTestMt",
                    "200",
                    {"SENSOR_TEST"},
                    "config 09=0001",
                    [](SimMount &s) { s.inject(kMt + "configDATA", EIO, 1, SimOp::Write); },
                    255,
                    std::string("kelset: the test mode could not be put back (configuration "
                                "parameter 9)") +
                        kEio,
                    {},
                    {}},
        RestoreCase{
            "SetupMt",
            "200",
            {"SETUP"},
            "touch_threshold_u=03E7",
            [](SimMount &s) { s.inject(kMt + "restore_factory_settings", EIO, 1, SimOp::Write); },
            255,
            std::string("kelset: the settings could not be restored") + kEio,
            {},
            {}},
        RestoreCase{"SetupMtAway",
                    "200",
                    {"SETUP"},
                    "touch_threshold_u=03E7",
                    [](SimMount &s) { s.mode(200, SimMode::None); },
                    255,
                    "kelset: the settings could not be restored: No such device\n",
                    {},
                    {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
