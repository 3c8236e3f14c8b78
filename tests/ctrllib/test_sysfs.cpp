// The attribute layer and the parameter pairs against the simulated driver:
// family selection, guards, the retry rule and the order of accesses.
#include "filetext.h"
#include "kelctrl.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simstart.h"

#include "simmount.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::vector<std::string> accessLines(SimMount &sim)
{
    std::vector<std::string> out;
    for (const auto &e : sim.log())
        if (e.op != "open")
            out.push_back(e.op + " " + e.path.substr(e.path.rfind('/') + 1) + " " + e.bytes);
    return out;
}

// Family starts at 100 before any selection is made. A known family whose driver is loaded is
// accepted, and an unknown number such as 7 fails and drops the family to 0, which is itself a
// valid selection. probe_device and probe_bootloader look only at the current family, while
// probe_driver checks a family's driver whatever is selected.
TEST(Family, SelectionAndProbes)
{
    // Both the 200 and the 100 controllers are simulated, so the failed probe of 100 below comes
    // from the family check and not from a missing device.
    SimMount sim(simArgs({kSim200, kSim100}));
    sim.exportRoot();
    ASSERT_EQ(get_device_family(), 100); // the initial value
    EXPECT_EQ(select_device_family(200), 0);
    EXPECT_EQ(get_device_family(), 200);
    EXPECT_EQ(probe_device(100), -1); // not the current family, though klv100_dev exists
    EXPECT_EQ(probe_device(200), 0);
    EXPECT_EQ(probe_bootloader(200), -1);
    // With 200 selected and its application device present, the multitouch application mode holds
    // and the family-100 test is false.
    EXPECT_TRUE(mt_application_mode());
    EXPECT_FALSE(family_100());
    EXPECT_EQ(select_device_family(7), -1);
    EXPECT_EQ(get_device_family(), 0);
    EXPECT_EQ(select_device_family(0), 0);
    EXPECT_EQ(get_device_family(), 0);
    EXPECT_EQ(probe_driver(100), 0);
    EXPECT_EQ(probe_driver(300), 0); // same module as 200
    EXPECT_EQ(probe_driver(5), -1);
}

// Unlike the unknown number 7, which resets the family to 0, a known family whose driver is not
// loaded fails and keeps 100 as the current family.
TEST(Family, SelectingAMissingDriverKeepsTheFamily)
{
    SimMount sim(kSim100);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    EXPECT_EQ(select_device_family(200), -1);
    EXPECT_EQ(get_device_family(), 100);
    EXPECT_EQ(select_device_family(300), -1);
    EXPECT_EQ(get_device_family(), 100);
}

// Only the 100 device is simulated, so no bootloader or module-settings tree exists. Every
// accessor needing one fails with errno -19. The status parameter case is checked for failure
// only, and its errno is not asserted.
TEST(Guards, MissingDirectoriesGiveMinus19)
{
    SimMount sim(kSim100);
    sim.exportRoot();
    struct {
        const char *what;
        std::function<bool()> call;
    } cases[] = {
        {"bootloader read", [] { return read_bootloader_attr("bl_ver_fw") == nullptr; }},
        {"bootloader write", [] { return write_bootloader_attr("x", "00") == -1; }},
        {"module setting", [] { return read_module_setting("cal_xx") == nullptr; }},
        {"module write", [] { return write_module_setting("cal_kernel", "01") == -1; }},
        {"status param",
         [] {
             u16 v;
             return get_status_param(2, &v) == -1;
         }},
    };
    ASSERT_EQ(select_device_family(100), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // errno is cleared before each case so that a -19 left by the previous case cannot satisfy
        // the check.
        errno = 0;
        EXPECT_TRUE(c.call());
        if (std::string(c.what) != "status param") {
            EXPECT_EQ(errno, -19);
        }
    }
    // No family at all: the device and driver-information kinds fail too.
    ASSERT_EQ(select_device_family(0), 0);
    // With family 0 even the device and driver-information readers have no directory to use.
    errno = 0;
    EXPECT_EQ(read_device_attr("nvparam_data"), nullptr);
    EXPECT_EQ(errno, -19);
    errno = 0;
    EXPECT_EQ(read_driver_info("driver_version"), nullptr);
    EXPECT_EQ(errno, -19);
    // The existence check reports false rather than failing with an errno.
    EXPECT_FALSE(device_attr_exists("nvparam_id"));
}

// kSimModuleMt loads the driver without a controller, so selecting 200 still succeeds. The empty
// log shows that all three parameter calls fail before touching any attribute.
TEST(Guards, NoControllerWritesNothing)
{
    SimMount sim(kSimModuleMt);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    // Clearing after the selection leaves only the parameter calls' accesses in the log.
    sim.clearLog();
    u16 v;
    EXPECT_EQ(set_config_param(8, 1), -1);
    EXPECT_EQ(get_config_param(8, &v), -1);
    EXPECT_EQ(get_status_param(2, &v), -1);
    EXPECT_TRUE(sim.log().empty());
}

// Fixture for the retry tests: family 200 selected, config parameter 0x08 preset to 0x0002, and
// the log cleared so each test sees only its own accesses. The time bounds imply a pause between
// attempts of about 0.3 s: two retries take 0.55 to 1.2 s, and fifteen reads, with fourteen
// pauses, take 4.1 to 5.5 s.
class Retry : public ::testing::Test
{
protected:
    SimMount sim{kSim200};
    const std::string dir = settingsDir(200);
    void SetUp() override
    {
        sim.exportRoot();
        ASSERT_EQ(select_device_family(200), 0);
        // This preset is the 2 that FifteenAttemptsAtMost reads back once the injected failures
        // are used up.
        sim.param(200, SimParam::Config, 0x08, 0x0002);
        sim.clearLog();
    }
};

TEST_F(Retry, ProtocolErrorTwiceThenSuccess)
{
    // The next two writes to configID fail with EPROTO. The third is accepted, and only then is
    // configDATA written, once.
    sim.inject(dir + "configID", EPROTO, 2, SimOp::Write);
    auto t = Clock::now();
    EXPECT_EQ(set_config_param(8, 0x1234), 0);
    double s = secondsSince(t);
    EXPECT_GT(s, 0.55);
    EXPECT_LT(s, 1.2);
    // The id selection is repeated, not the data write, and the id goes out as two hex digits (8
    // becomes "08").
    EXPECT_EQ(accessLines(sim),
              (std::vector<std::string>{"write configID 08\n", "write configID 08\n",
                                        "write configID 08\n", "write configDATA 1234\n"}));
    // The stored value is read back as four upper-case hex digits.
    EXPECT_EQ(sim.param(200, SimParam::Config, 0x08), "1234");
}

// EIO is not a retried error. A single attempt is made, well under one pause, and errno stays EIO.
TEST_F(Retry, OtherErrorsFailAtOnce)
{
    sim.inject(dir + "configID", EIO, 1, SimOp::Write);
    auto t = Clock::now();
    errno = 0;
    EXPECT_EQ(set_config_param(8, 1), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_LT(secondsSince(t), 0.25);
    // The failed selection never reaches the data attribute.
    EXPECT_EQ(accessLines(sim), (std::vector<std::string>{"write configID 08\n"}));

    sim.clearLog();
    // The id write now succeeds and the data read fails. The read is logged with no bytes, and
    // nothing follows it.
    sim.inject(dir + "configDATA", EIO, 1, SimOp::Read);
    u16 v = 0;
    errno = 0;
    EXPECT_EQ(get_config_param(8, &v), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(accessLines(sim),
              (std::vector<std::string>{"write configID 08\n", "read configDATA "}));
}

TEST_F(Retry, FifteenAttemptsAtMost)
{
    // Exactly fifteen read failures match the attempt limit.
    sim.inject(dir + "configDATA", ETIMEDOUT, 15, SimOp::Read);
    u16 v = 0;
    auto t = Clock::now();
    errno = 0;
    EXPECT_EQ(get_config_param(8, &v), -1);
    double s = secondsSince(t);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GT(s, 4.1);
    EXPECT_LT(s, 5.5);
    // Only data reads are counted; the configID writes before them are not.
    int reads = 0;
    for (const auto &e : sim.log())
        if (e.op == "read" && e.path == dir + "configDATA") ++reads;
    EXPECT_EQ(reads, 15);
    // The 16th access would have succeeded: one more is not made.
    EXPECT_EQ(get_config_param(8, &v), 0);
    EXPECT_EQ(v, 2);
}

// EPERM on a read is retried. The first statusDATA read fails empty and the second returns 002A,
// which is 42. Id 223 is written as "DF".
TEST_F(Retry, PermissionErrorOnReadIsRetried)
{
    sim.inject(dir + "statusDATA", EPERM, 1, SimOp::Read);
    sim.param(200, SimParam::Status, 0xDF, 0x002A);
    u16 v = 0;
    EXPECT_EQ(get_status_param(223, &v), 0);
    EXPECT_EQ(v, 42);
    EXPECT_EQ(accessLines(sim), (std::vector<std::string>{"write statusID DF\n", "read statusDATA ",
                                                          "read statusDATA 002A\n"}));
}

// Family 100 uses the nvparam_ pair for config parameters. Id 13 is written as "0D" and the data
// as four digits, and every get repeats the id write before the read.
TEST(Params, Klv100UsesTheNvparamPair)
{
    SimMount sim(kSim100);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    EXPECT_STREQ(config_attr_prefix(), "nvparam_");
    sim.clearLog();
    EXPECT_EQ(set_config_param(13, 0), 0);
    u16 v = 1;
    EXPECT_EQ(get_config_param(13, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(accessLines(sim),
              (std::vector<std::string>{"write nvparam_id 0D\n", "write nvparam_data 0000\n",
                                        "write nvparam_id 0D\n", "read nvparam_data 0000\n"}));
}

// The status data holds two hex digits instead of four, so the read is refused with EBADMSG.
TEST(Params, MalformedDataTextIsRefused)
{
    SimMount sim(kSim300);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(300), 0);
    sim.set(kDev300 + "statusDATA", "2A");
    u16 v = 7;
    errno = 0;
    EXPECT_EQ(get_status_param(223, &v), -1);
    EXPECT_EQ(errno, EBADMSG);
}

// write_eeprom(block, 4, 3) writes the length as four hex digits, then the offset as two, then the
// data as upper-case hex pairs, in that order. Reading with the same length and offset returns the
// same bytes.
TEST(Eeprom, BlockRoundTrip)
{
    SimMount sim(kSim100);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    const u8 block[4] = {0x00, 0xAB, 0x7F, 0x10};
    sim.clearLog();
    ASSERT_EQ(write_eeprom(block, 4, 3), 0);
    EXPECT_EQ(accessLines(sim),
              (std::vector<std::string>{"write eeprom_length 0004\n", "write eeprom_offset 03\n",
                                        "write eeprom_data 00AB7F10\n"}));
    u8 back[4] = {};
    ASSERT_EQ(read_eeprom(back, 4, 3), 0);
    EXPECT_EQ(memcmp(back, block, 4), 0);
}

// The text is a state, optionally followed by a comma and a list. Anything after the first comma
// is copied to the list, and "1" or "1," gives an empty list. A state of 0 leaves the list
// untouched, and unparsable text fails with connected unchanged at 99. The '#' fill shows which
// bytes were written.
TEST(ScreensList, ConnectedScreensTexts)
{
    SimMount sim(kSim200);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    const std::string attr = driverInfoDir(200) + "driver_connected_screens";
    struct {
        const char *text;
        int result;
        int connected;
        const char *list;
    } cases[] = {
        {"1,USB200-BL,SERIAL", 0, 1, "USB200-BL,SERIAL"},
        {"1", 0, 1, ""},
        {"1,", 0, 1, ""},
        {"0,USB", 0, 0, nullptr},
        {"x", -1, 99, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        sim.set(attr, c.text);
        int connected = 99;
        char list[64];
        memset(list, '#', sizeof list);
        EXPECT_EQ(get_connected_screens(&connected, list, sizeof list), c.result);
        EXPECT_EQ(connected, c.connected);
        if (c.list)
            EXPECT_STREQ(list, c.list);
        else
            EXPECT_EQ(list[0], '#');
    }
    // Too small a buffer: the first len bytes, no terminator, ENOBUFS.
    sim.set(attr, "1,USB200");
    // "USB200" is exactly 6 characters, so the buffer has no room left for a terminator.
    char small[6];
    memset(small, '#', sizeof small);
    int connected = 0;
    errno = 0;
    EXPECT_EQ(get_connected_screens(&connected, small, 6), -1);
    EXPECT_EQ(errno, ENOBUFS);
    EXPECT_EQ(std::string(small, 6), "USB200");
    // No list buffer: the state only.
    connected = 0;
    // A null list with length 0 is accepted.
    EXPECT_EQ(get_connected_screens(&connected, nullptr, 0), 0);
    EXPECT_EQ(connected, 1);
}

// Another driver's list, the current family left as it was; a driver that
// is not loaded fails like the current one would.
TEST(ScreensList, AnotherFamilysList)
{
    // Only 100 and 300 are simulated, yet the query for 200 below succeeds. This matches
    // probe_driver treating 200 and 300 as one module.
    SimMount sim(kSim100And300);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    // Family 100's own list says 0, so the final call shows the current family is still read from
    // 100 after the other queries.
    sim.set(driverInfoDir(100) + "driver_connected_screens", "0");
    int connected = 0;
    char list[64] = {0};
    EXPECT_EQ(get_family_connected_screens(300, &connected, list, sizeof list), 0);
    EXPECT_EQ(connected, 1);
    EXPECT_STREQ(list, "USB300");
    EXPECT_EQ(get_family_connected_screens(200, &connected, nullptr, 0), 0);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(get_device_family(), 100);
    EXPECT_EQ(get_connected_screens(&connected, nullptr, 0), 0);
    EXPECT_EQ(connected, 0);

    // This mount has only the 200 driver. Asking for 100 fails with -19 and leaves connected at
    // 99, and the unknown family 7 also fails, with family 200 kept in both cases.
    SimMount mtOnly(kSim200);
    mtOnly.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    connected = 99;
    errno = 0;
    EXPECT_EQ(get_family_connected_screens(100, &connected, nullptr, 0), -1);
    EXPECT_EQ(errno, -19);
    EXPECT_EQ(connected, 99);
    EXPECT_EQ(get_family_connected_screens(7, &connected, nullptr, 0), -1);
    EXPECT_EQ(get_device_family(), 200);
    // Leaves family 100 selected for the tests that follow.
    select_device_family(FAMILY_100);
}

TEST(DriverInfo, VersionAndMultitouch)
{
    // The driver version text is set through simDriverVersion.
    SimMount sim(simArgs({kSim200, simDriverVersion(200, "2.6.4")}));
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    char buf[20] = {};
    EXPECT_EQ(get_driver_version(buf, 20), 0);
    EXPECT_STREQ(buf, "2.6.4");
    char tiny[5] = {};
    // "2.6.4" needs 6 bytes with its terminator, so a 5-byte buffer fails.
    EXPECT_EQ(get_driver_version(tiny, 5), -1); // "2.6.4" does not fit: untouched
    EXPECT_EQ(tiny[0], '\0');
    bool mt = false;
    EXPECT_EQ(get_driver_multitouch(&mt), 0);
    EXPECT_TRUE(mt);
}

// Plain files stand in for the tree where the simulator cannot show a case.
class PlainTree : public ::testing::Test
{
protected:
    // KELSET_SYSROOT points at the scratch directory, so the library reads plain files under it
    // instead of the simulator.
    ScratchDir scratch{"kelset-plain"};
    EnvGuard rootEnv{"KELSET_SYSROOT", scratch.path};
    std::string settings;
    void SetUp() override
    {
        // kDev100 is appended as is, and put() adds names right after it, so it carries its own
        // trailing separator.
        settings = scratch.path + "/sys/module/" + kDev100;
        std::string cmd = "mkdir -p " + settings;
        ASSERT_EQ(system(cmd.c_str()), 0);
        ASSERT_EQ(select_device_family(100), 0);
    }
    void put(const std::string &name, const std::string &text) { writeFile(settings + name, text); }
};

// An empty file fails at once, under 0.2 s, so it is not retried. errno becomes ENODATA, replacing
// the EPROTO that would otherwise look like a retryable error.
TEST_F(PlainTree, EmptyAttributeFailsAtOnceWithoutAStaleErrno)
{
    put("nvparam_data", "");
    errno = EPROTO; // left over from an earlier call
    auto t = Clock::now();
    EXPECT_EQ(read_device_attr("nvparam_data"), nullptr);
    EXPECT_EQ(errno, ENODATA);
    EXPECT_LT(secondsSince(t), 0.2);
}

// Only the first line is returned, without its newline, and 600 characters are cut to 510.
TEST_F(PlainTree, FirstLineOnlyAtMost510Characters)
{
    put("a", "00FF\nsecond\n");
    char *t = read_device_attr("a");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "00FF");
    free(t);
    put("b", std::string(600, 'x'));
    t = read_device_attr("b");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(strlen(t), 510u);
    free(t);
}

// 26 bytes need exactly 52 hex characters, so both 51 and 53 fail. The length and offset files
// exist empty so their writes can succeed.
TEST_F(PlainTree, EepromReadDemandsTheExactLength)
{
    for (size_t n : {51u, 52u, 53u}) {
        SCOPED_TRACE(n);
        put("eeprom_length", "");
        put("eeprom_offset", "");
        put("eeprom_data", std::string(n, 'A') + "\n");
        u8 data[26];
        EXPECT_EQ(read_eeprom(data, 26, 0), n == 52 ? 0 : -1);
    }
}

TEST_F(PlainTree, LongPathsAreCutAtTheDriversLimit)
{
    // 248 characters of path as the driver sees it, however long the root.
    std::string dir = "/sys/module/" + kDev100;
    // The settings directory plus this name makes 248 characters, so name+"tail" cut at that limit
    // reaches the file just written.
    std::string name(248 - dir.size(), 'n');
    put(name, "01\n");
    char *t = read_device_attr((name + "tail").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, "01");
    free(t);
}

} // namespace

namespace
{

// Only device settings and module settings are tried again; a bootloader or
// driver-information access that fails with a retried errno fails at once.
TEST(RetryRule, BootloaderAndDriverInformationAreTriedOnce)
{
    // Each of EPROTO, ETIMEDOUT and EPERM is injected once per row. A single access is expected,
    // with errno passed through unchanged in under 0.25 s. Injecting a count of 0 afterwards
    // clears that failure before the next errno.
    SimMount sim(kSim200Bl);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    ASSERT_EQ(probe_bootloader(200), 0);
    const std::string bl = blSettingsDir(200);
    // Frees the returned text and reports whether the read failed. Only the pointer's value is
    // compared after the free.
    auto failedRead = [](char *text) {
        free(text);
        return text == nullptr;
    };
    const struct {
        const char *name;
        std::string attr;
        const char *op;
        std::function<bool()> fails;
    } rows[] = {
        {"bootloader write", bl + "bl_ping", "write",
         [] { return write_bootloader_attr("bl_ping", "01") == -1; }},
        {"bootloader read", bl + "bl_ping", "read",
         [&] { return failedRead(read_bootloader_attr("bl_ping")); }},
        {"bootloader version read", bl + "bl_ver_xx", "read",
         [&] { return failedRead(read_bootloader_attr("bl_ver_xx")); }},
        {"driver information read", driverInfoDir(200) + "driver_version", "read",
         [&] { return failedRead(read_driver_info("driver_version")); }},
    };
    for (const auto &row : rows) {
        for (int err : {EPROTO, ETIMEDOUT, EPERM}) {
            SCOPED_TRACE(std::string(row.name) + " " + strerror(err));
            const SimOp op = std::string(row.op) == "write" ? SimOp::Write : SimOp::Read;
            sim.inject(row.attr, err, 1, op);
            sim.clearLog();
            auto t = Clock::now();
            errno = 0;
            EXPECT_TRUE(row.fails());
            EXPECT_EQ(errno, err);
            EXPECT_LT(secondsSince(t), 0.25);
            int tries = 0;
            for (const auto &e : sim.log())
                tries += e.op == row.op && e.path == row.attr;
            EXPECT_EQ(tries, 1);
            sim.inject(row.attr, err, 0, op);
        }
    }
}

} // namespace
