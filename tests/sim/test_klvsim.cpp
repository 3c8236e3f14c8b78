// klvsim through plain open/read/write on its mount, and its control socket.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "filetext.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

namespace
{

using Clock = std::chrono::steady_clock;

// One sysfs-style store: open (truncating), one write, close. 0 or errno.
int writeAttr(const std::string &path, const std::string &text)
{
    // The sim logs this open as "wt". One write() carries the whole text, and a short count is
    // turned into EIO so that a partial store reads as a failure.
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return errno;
    ssize_t n = write(fd, text.data(), text.size());
    int err = n < 0 ? errno : (n == (ssize_t)text.size() ? 0 : EIO);
    close(fd);
    return err;
}

// Whole file through read() calls. 0 or errno.
int readAttr(const std::string &path, std::string &out)
{
    // The output is emptied first, so after an error it holds only the bytes read before that
    // error.
    out.clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return errno;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            // errno is saved before close(), which may overwrite it.
            int err = errno;
            close(fd);
            return err;
        }
        // A read of 0 bytes is end of file; until then the loop gathers replies that arrive split
        // over several reads.
        if (n == 0) break;
        out.append(buf, n);
    }
    close(fd);
    return 0;
}

std::string readText(const std::string &path)
{
    // A failed read is recorded as a test failure, but the function still returns whatever text
    // was gathered, so the test goes on to its later checks.
    std::string s;
    int err = readAttr(path, s);
    EXPECT_EQ(err, 0) << path << ": " << strerror(err);
    return s;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool mountedAt(const std::string &dir)
{
    // The second field of each line in /proc/self/mounts is the mount point, and it must equal dir
    // exactly.
    std::ifstream in("/proc/self/mounts");
    std::string dev, mp;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        ls >> dev >> mp;
        if (mp == dir) return true;
    }
    return false;
}

// "1,USB200" etc.: the connected-screens text of a module, or "absent".
std::string screens(SimMount &sim, const std::string &module)
{
    std::string p = sim.path(module + "/driver_information/driver_connected_screens");
    // A module without this file gives "absent", which the screens cases expect for a module that
    // was not started.
    if (!exists(p)) return "absent";
    return readText(p);
}

// The KLV200 settings directory with its trailing slash, since file names are appended to it
// directly and log paths are cut at its length.
const std::string kDev200 = settingsDir(200);

// ---- parameters -----------------------------------------------------------

TEST(KlvsimParams, ConfigPairStoresAndLogsExactBytes)
{
    SimMount sim;
    // Ids are stored upper-case, so "0d" reads back as "0D". Likewise a data write of "beEF" reads
    // back, and sits in the table, as "BEEF".
    ASSERT_EQ(writeAttr(sim.path(kDev200 + "configID"), "0d\n"), 0);
    EXPECT_EQ(readText(sim.path(kDev200 + "configID")), "0D\n");
    EXPECT_EQ(readText(sim.path(kDev200 + "configDATA")), "0001\n"); // from the table
    ASSERT_EQ(writeAttr(sim.path(kDev200 + "configDATA"), "beEF\n"), 0);
    EXPECT_EQ(readText(sim.path(kDev200 + "configDATA")), "BEEF\n");
    EXPECT_EQ(sim.param(200, SimParam::Config, 0x0D), "BEEF");

    // Each log entry holds the op, the path, the bytes (or the open mode) and the result. Reads
    // and writes report their byte count, and opens report 0.
    auto log = sim.log();
    std::vector<std::string> want = {
        "open configID wt 0",       "write configID 0d\n 3",     "open configID r 0",
        "read configID 0D\n 3",     "open configDATA r 0",       "read configDATA 0001\n 5",
        "open configDATA wt 0",     "write configDATA beEF\n 5", "open configDATA r 0",
        "read configDATA BEEF\n 5",
    };
    std::vector<std::string> got;
    for (const auto &e : log) {
        // rfind at position 0 only matches at the start, so this checks that every logged path
        // lies under kDev200.
        EXPECT_EQ(e.path.rfind(kDev200, 0), 0u) << e.path;
        got.push_back(e.op + " " + e.path.substr(kDev200.size()) + " " + e.bytes + " " +
                      std::to_string(e.result));
    }
    EXPECT_EQ(got, want);
    // Log times never go backwards.
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].ms, log[i].ms);
}

struct PairCase {
    // The family is given as text so it serves both in the instance name and, through stoi, as the
    // family number.
    const char *family;
    const char *dir;
    const char *idName, *dataName;
    bool hasStatus;
};

class KlvsimPairs : public ::testing::TestWithParam<PairCase>
{
};

TEST_P(KlvsimPairs, ValidatesAndKeepsSelection)
{
    // Ids must be exactly two hex digits and data exactly four, each with at most one trailing
    // newline. Any other store gives EINVAL.
    const PairCase &pc = GetParam();
    const int fam = std::stoi(pc.family);
    SimMount sim(simController(fam));
    std::string dir = pc.dir, id = sim.path(dir + pc.idName), data = sim.path(dir + pc.dataName);

    // The control call sets id 0x42 to 0x1234 directly, so the file read afterwards checks only
    // the selection.
    sim.param(fam, SimParam::Config, 0x42, 0x1234);
    ASSERT_EQ(writeAttr(id, "42"), 0); // the newline is optional
    EXPECT_EQ(readText(data), "1234\n");
    for (const char *bad : {"420\n", "4\n", "G2\n", "\n", "42\n\n", " 42\n", "42 \n"})
        EXPECT_EQ(writeAttr(id, bad), EINVAL) << bad;
    EXPECT_EQ(readText(id), "42\n"); // refused writes keep the selection
    for (const char *bad : {"123\n", "12345\n", "12G4\n", "0x12\n"})
        EXPECT_EQ(writeAttr(data, bad), EINVAL) << bad;
    EXPECT_EQ(readText(data), "1234\n");
    ASSERT_EQ(writeAttr(data, "ffff"), 0);
    EXPECT_EQ(sim.param(fam, SimParam::Config, 0x42), "FFFF");

    // On the MT families statusDATA is read-only, so writing it gives EACCES and the value stays
    // 002A.
    if (pc.hasStatus) {
        sim.param(fam, SimParam::Status, 0xDF, 0x002A);
        ASSERT_EQ(writeAttr(sim.path(dir + "statusID"), "DF\n"), 0);
        EXPECT_EQ(readText(sim.path(dir + "statusDATA")), "002A\n");
        EXPECT_EQ(writeAttr(sim.path(dir + "statusDATA"), "0001\n"), EACCES);
        EXPECT_EQ(sim.param(fam, SimParam::Status, 0xDF), "002A");
        EXPECT_EQ(readText(data), "FFFF\n"); // the status id is a selection of its own
    } else {
        // A KLV100 has none of the MT status or config files.
        EXPECT_FALSE(exists(sim.path(dir + "statusID")));
        EXPECT_FALSE(exists(sim.path(dir + "statusDATA")));
        EXPECT_FALSE(exists(sim.path(dir + "configID")));
    }
}

INSTANTIATE_TEST_SUITE_P(Families, KlvsimPairs,
                         ::testing::Values(PairCase{"100", "klv100_common/klv100_dev/settings/",
                                                    "nvparam_id", "nvparam_data", false},
                                           PairCase{"200", "klv_mt_common/klv200_dev/settings/",
                                                    "configID", "configDATA", true},
                                           PairCase{"300", "klv_mt_common/klv300_dev/settings/",
                                                    "configID", "configDATA", true}),
                         [](const auto &info) { return std::string("klv") + info.param.family; });

TEST(KlvsimParams, TwoMtControllersKeepTheirOwnValues)
{
    SimMount sim(kSim200And300);
    // The same status id 07 reads a different value from each controller, so each keeps its own
    // table.
    ASSERT_EQ(writeAttr(sim.path(kDev200 + "statusID"), "07\n"), 0);
    ASSERT_EQ(writeAttr(sim.path("klv_mt_common/klv300_dev/settings/statusID"), "07\n"), 0);
    EXPECT_EQ(readText(sim.path(kDev200 + "statusDATA")), "0F00\n"); // 80 x 48 cells
    EXPECT_EQ(readText(sim.path("klv_mt_common/klv300_dev/settings/statusDATA")), "3C00\n");
}

// ---- injected errors and delays --------------------------------------------

TEST(KlvsimInject, FailsExactlyCountAccessesThenSucceeds)
{
    SimMount sim;
    const std::string data = kDev200 + "configDATA";
    // Exactly two reads fail. The write in between is not counted and succeeds, so the third read
    // returns the newly written value. Failures are logged with the negated errno.
    sim.inject(data, EPROTO, 2, SimOp::Read);
    std::string s;
    EXPECT_EQ(readAttr(sim.path(data), s), EPROTO);
    EXPECT_EQ(readAttr(sim.path(data), s), EPROTO);
    EXPECT_EQ(writeAttr(sim.path(data), "0002\n"), 0); // a read injection leaves writes alone
    EXPECT_EQ(readAttr(sim.path(data), s), 0);
    EXPECT_EQ(s, "0002\n");
    int fails = 0;
    for (const auto &e : sim.log())
        fails += e.result == -EPROTO;
    EXPECT_EQ(fails, 2);
}

TEST(KlvsimInject, RetriesOnTheSameDescriptorSeeTheFailures)
{
    SimMount sim;
    const std::string id = kDev200 + "configID";
    // Without an op word the injection covers reads and writes alike.
    sim.ctl("inject " + id + " ETIMEDOUT 2"); // no op word: reads and writes
    int fd = open(sim.path(id).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // Both failures reach the same descriptor, so a writer that retries without reopening sees
    // them, and the third write goes through.
    EXPECT_EQ(write(fd, "05\n", 3), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_EQ(write(fd, "05\n", 3), -1);
    EXPECT_EQ(write(fd, "05\n", 3), 3);
    close(fd);
    EXPECT_EQ(sim.get(id), "05");

    auto log = sim.log();
    // The four entries are the open, two failed writes with their bytes, and the successful 3-byte
    // write.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1].op, "write");
    EXPECT_EQ(log[1].bytes, "05\n");
    EXPECT_EQ(log[1].result, -ETIMEDOUT);
    EXPECT_EQ(log[3].result, 3);
}

// A fault on the Kth access whatever the time between accesses: only the
// matching op counts, and each waiting injection counts every access.
TEST(KlvsimInject, AfterLetsTheFirstAccessesThrough)
{
    SimMount sim;
    const std::string data = kDev200 + "configDATA";
    const std::string id = kDev200 + "configID";
    // The last argument is how many matching accesses pass first. For data, one write passes, then
    // two fail, then writes pass again.
    sim.inject(data, EIO, 2, SimOp::Write, 1);
    sim.inject(id, ENXIO, 1, SimOp::Any, 2);
    int fd = open(sim.path(data).c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    std::string s;
    // The fd was opened before this read, and neither the read nor the opens count against a write
    // injection.
    EXPECT_EQ(readAttr(sim.path(data), s), 0); // a read is no write: not counted
    const struct {
        const char *text;
        int err;
    } writes[] = {{"0001\n", 0}, {"0002\n", EIO}, {"0003\n", EIO}, {"0004\n", 0}};
    for (const auto &w : writes) {
        errno = 0;
        const ssize_t n = write(fd, w.text, 5);
        EXPECT_EQ(n < 0 ? errno : 0, w.err) << w.text;
    }
    close(fd);
    EXPECT_EQ(sim.get(data), "0004");
    // Reads and writes both count for "any".
    EXPECT_EQ(readAttr(sim.path(id), s), 0);
    EXPECT_EQ(writeAttr(sim.path(id), "01\n"), 0);
    EXPECT_EQ(readAttr(sim.path(id), s), ENXIO);
    EXPECT_EQ(readAttr(sim.path(id), s), 0);
    // Replaced by a new one for the same op, so a test can move its fault.
    sim.inject(data, EIO, 1, SimOp::Write, 5);
    sim.inject(data, EPERM, 1, SimOp::Write, 0);
    EXPECT_EQ(writeAttr(sim.path(data), "0005\n"), EPERM);
    EXPECT_EQ(writeAttr(sim.path(data), "0006\n"), 0);
}

TEST(KlvsimInject, OpenAndNumericErrno)
{
    SimMount sim;
    const std::string id = kDev200 + "configID";
    // The errno may be given by number; 5 is EIO on Linux. The op "open" makes the open itself
    // fail once, and the log shows that open with its mode "r" as the bytes.
    sim.ctl("inject " + id + " 5 1 open"); // the errno by number
    std::string s;
    EXPECT_EQ(readAttr(sim.path(id), s), EIO);
    EXPECT_EQ(readAttr(sim.path(id), s), 0);
    auto log = sim.log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].op, "open");
    EXPECT_EQ(log[0].bytes, "r");
    EXPECT_EQ(log[0].result, -EIO);
}

TEST(KlvsimDelay, SlowsCountedAccesses)
{
    SimMount sim;
    const std::string data = kDev200 + "configDATA";
    // Only the first counted access is held back 200 ms; the second must take under 150 ms.
    sim.delay(data, 200, 1);
    std::string s;
    auto t0 = Clock::now();
    EXPECT_EQ(readAttr(sim.path(data), s), 0);
    auto t1 = Clock::now();
    EXPECT_EQ(readAttr(sim.path(data), s), 0);
    auto t2 = Clock::now();
    EXPECT_GE(t1 - t0, std::chrono::milliseconds(200));
    EXPECT_LT(t2 - t1, std::chrono::milliseconds(150));
}

// ---- modes and the tree ----------------------------------------------------

TEST(KlvsimMode, DelayedSwitchToBootloaderAndBack)
{
    SimMount sim;
    const std::string dev = sim.path("klv_mt_common/klv200_dev"),
                      bl = sim.path("klv_mt_common/klv200_bl/settings");
    // The switch to the bootloader waits 300 ms. At 150 ms the app directory is still there; at
    // 400 ms the bootloader directory has replaced it and the screens text carries the -BL suffix.
    sim.mode(200, SimMode::Bl, 300);
    EXPECT_TRUE(exists(dev));
    EXPECT_FALSE(exists(bl));
    // usleep counts microseconds.
    usleep(150 * 1000);
    EXPECT_TRUE(exists(dev)); // not before the delay
    usleep(250 * 1000);
    EXPECT_FALSE(exists(dev));
    EXPECT_TRUE(exists(bl));
    EXPECT_EQ(screens(sim, "klv_mt_common"), "1,USB200-BL\n");

    // Without a delay, the switch back to the app is done by the time mode returns.
    sim.mode(200, SimMode::App);
    EXPECT_TRUE(exists(dev + "/settings/configID"));
    EXPECT_FALSE(exists(bl));
    EXPECT_EQ(screens(sim, "klv_mt_common"), "1,USB200\n");

    // None removes both controller directories but keeps the module, whose screens text drops to
    // "0".
    sim.mode(200, SimMode::None);
    EXPECT_FALSE(exists(dev));
    EXPECT_FALSE(exists(sim.path("klv_mt_common/klv200_bl")));
    EXPECT_TRUE(exists(sim.path("klv_mt_common/settings"))); // the module stays
    EXPECT_EQ(screens(sim, "klv_mt_common"), "0\n");
}

TEST(KlvsimMode, OpenFileOfAVanishedDirectoryFailsWithEnodev)
{
    SimMount sim;
    // A descriptor opened before the switch stays open, but reads through it fail with ENODEV once
    // its directory has vanished.
    int fd = open(sim.path(kDev200 + "configDATA").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    sim.mode(200, SimMode::Bl);
    char buf[16];
    EXPECT_EQ(read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ENODEV);
    close(fd);
}

TEST(KlvsimMode, ModeCreatesAMissingController)
{
    // The module starts with no controller. mode creates one in the requested mode, and for family
    // 300 it even creates the MT module that was not there.
    SimMount sim(kSimModule100);
    EXPECT_EQ(screens(sim, "klv100_common"), "0\n");
    EXPECT_FALSE(exists(sim.path("klv_mt_common")));
    EXPECT_FALSE(exists(sim.path("klv100_common/klv100_dev")));
    sim.mode(100, SimMode::Bl);
    EXPECT_TRUE(exists(sim.path("klv100_common/klv100_bl/settings_bl")));
    EXPECT_EQ(screens(sim, "klv100_common"), "1,USB100-BL\n");
    sim.mode(300, SimMode::App);
    EXPECT_TRUE(exists(sim.path("klv_mt_common/klv300_dev/settings/statusDATA")));
    EXPECT_EQ(screens(sim, "klv_mt_common"), "1,USB300\n");
}

struct ScreensCase {
    const char *name;
    std::vector<std::string> args;
    // The expected screens texts of the two modules, or "absent" where a module does not exist.
    const char *klv100, *mt;
};

class KlvsimScreens : public ::testing::TestWithParam<ScreensCase>
{
};

TEST_P(KlvsimScreens, ListsEveryConnectedController)
{
    SimMount sim(GetParam().args);
    EXPECT_EQ(screens(sim, "klv100_common"), GetParam().klv100);
    EXPECT_EQ(screens(sim, "klv_mt_common"), GetParam().mt);
}

// The KLV100 shows as a bare "USB". With several MT controllers, USB200-BL comes before USB300
// although 300 was given first.
INSTANTIATE_TEST_SUITE_P(
    Combinations, KlvsimScreens,
    ::testing::Values(ScreensCase{"Mt200", kSim200, "absent", "1,USB200\n"},
                      ScreensCase{"Mt300Bl", kSim300Bl, "absent", "1,USB300-BL\n"},
                      ScreensCase{"K100", kSim100, "1,USB\n", "absent"},
                      ScreensCase{"K100BlEmptyMt", simArgs({kSim100Bl, kSimModuleMt}),
                                  "1,USB100-BL\n", "0\n"},
                      ScreensCase{"Mt200BlAnd300", simArgs({kSim300, kSim200Bl}), "absent",
                                  "1,USB200-BL,USB300\n"},
                      ScreensCase{"K100AndMt200", simArgs({simController(200, ":app"), kSim100}),
                                  "1,USB\n", "1,USB200\n"},
                      ScreensCase{"ModulesOnly", kSimModules, "0\n", "0\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KlvsimInfo, DriverInformationTextsAndOverrides)
{
    // simDriverVersion(100, "") gives the KLV100 an empty version line, while the KLV200 keeps
    // 2.6.4.
    SimMount sim(simArgs({kSim200, kSim100, simDriverVersion(100, "")}));
    const std::string mt = driverInfoDir(200), k1 = driverInfoDir(100);
    EXPECT_EQ(readText(sim.path(mt + "driver_version")), "2.6.4\n");
    EXPECT_EQ(readText(sim.path(k1 + "driver_version")), "\n");
    EXPECT_EQ(readText(sim.path(mt + "driver_multitouch")), "01\n");
    EXPECT_EQ(readText(sim.path(k1 + "driver_multitouch")), "00\n");

    // set overrides a computed text and appends the newline. The override stays through the mode
    // change, and unset brings back the computed list, which now includes the new 300.
    sim.set(mt + "driver_connected_screens", "1,USB200-BL,SERIAL");
    EXPECT_EQ(readText(sim.path(mt + "driver_connected_screens")), "1,USB200-BL,SERIAL\n");
    sim.mode(300, SimMode::App); // the override holds while the controllers change
    EXPECT_EQ(readText(sim.path(mt + "driver_connected_screens")), "1,USB200-BL,SERIAL\n");
    sim.unset(mt + "driver_connected_screens");
    EXPECT_EQ(readText(sim.path(mt + "driver_connected_screens")), "1,USB200,USB300\n");

    sim.set(mt + "driver_version", "3.0.0 beta");
    EXPECT_EQ(readText(sim.path(mt + "driver_version")), "3.0.0 beta\n");
    // setRaw stores the bytes exactly as given, with no newline added.
    sim.setRaw(k1 + "driver_connected_screens", "1");
    EXPECT_EQ(readText(sim.path(k1 + "driver_connected_screens")), "1");
}

TEST(KlvsimTree, SysfsLikeFiles)
{
    SimMount sim;
    struct stat st;
    // Attribute files look like sysfs ones: regular, 4096 bytes in size, 0644 when writable and
    // 0444 when read-only. Directories are 0755.
    ASSERT_EQ(stat(sim.path(kDev200 + "configID").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_size, 4096);
    ASSERT_EQ(stat(sim.path(kDev200 + "statusDATA").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    ASSERT_EQ(stat(sim.path("klv_mt_common/klv200_dev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    EXPECT_FALSE(exists(sim.path(kDev200 + "nvparam_id")));
    // A missing name gives ENOENT, and O_CREAT creates nothing.
    EXPECT_EQ(open(sim.path(kDev200 + "no_such").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(open(sim.path(kDev200 + "no_such").c_str(), O_WRONLY | O_CREAT, 0644), -1);
    EXPECT_FALSE(exists(sim.path(kDev200 + "no_such")));

    // A read at offset 0 computes the line; later offsets get the rest.
    sim.param(200, SimParam::Config, 0x00, 0xABCD);
    int fd = open(sim.path(kDev200 + "configDATA").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    // The first read at offset 0 builds "ABCD\n" and returns two bytes. The next read does not see
    // the change to 0000 and gets the remaining three, and a third read hits end of file. pread at
    // offset 0 builds the line again from the current value.
    EXPECT_EQ(read(fd, buf, 2), 2);
    sim.param(200, SimParam::Config, 0x00, 0x0000); // not seen by the same read sequence
    EXPECT_EQ(read(fd, buf + 2, 8 - 2), 3);
    EXPECT_EQ(read(fd, buf, 8), 0);
    EXPECT_EQ(std::string(buf, 5), "ABCD\n");
    EXPECT_EQ(pread(fd, buf, 8, 0), 5); // offset 0 again: the current value
    EXPECT_EQ(std::string(buf, 5), "0000\n");
    close(fd);

    auto log = sim.log();
    ASSERT_EQ(log.size(), 4u); // the EOF read is not an access
    EXPECT_EQ(log[1].bytes, "AB");
    EXPECT_EQ(log[2].bytes, "CD\n");
    EXPECT_EQ(log[3].bytes, "0000\n");

    // Listing follows the model.
    std::vector<std::string> names;
    std::string ls = sim.path(kDev200);
    // If the directory cannot be opened, names stays empty and every has() check below fails.
    if (DIR *d = opendir(ls.c_str())) {
        while (dirent *e = readdir(d))
            names.push_back(e->d_name);
        closedir(d);
    }
    // Other features add their own; the family filter decides what is here.
    auto has = [&](const char *n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    for (const char *n : {".", "..", "configDATA", "configID", "statusDATA", "statusID"})
        EXPECT_TRUE(has(n)) << n;
    for (const char *n : {"nvparam_id", "nvparam_data", "eeprom_data"})
        EXPECT_FALSE(has(n)) << n;
}

// ---- EEPROM ----------------------------------------------------------------

TEST(KlvsimEeprom, RoundTripAndRefusals)
{
    SimMount sim(kSim100);
    auto p = [&](const char *n) { return sim.path(kDev100 + n); };
    // The length is four hex digits and the offset two. eeprom_data reads length bytes from the
    // offset, as hex, with FF where the EEPROM is erased. Trace: 6 bytes from 0x0F give FF, the
    // four bytes written at 0x10 to 0x13, then FF at 0x14.
    ASSERT_EQ(writeAttr(p("eeprom_length"), "0004\n"), 0);
    ASSERT_EQ(writeAttr(p("eeprom_offset"), "10\n"), 0);
    EXPECT_EQ(readText(p("eeprom_data")), "FFFFFFFF\n"); // erased
    ASSERT_EQ(writeAttr(p("eeprom_data"), "DEADbeef\n"), 0);
    EXPECT_EQ(readText(p("eeprom_data")), "DEADBEEF\n");
    EXPECT_EQ(readText(p("eeprom_length")), "0004\n");
    EXPECT_EQ(readText(p("eeprom_offset")), "10\n");
    EXPECT_EQ(sim.ctl("eeprom 100 0x0F 6"), "FFDEADBEEFFF"); // a hex offset

    // With a length of 4 the data must be exactly 8 hex digits. Six digits, ten digits, a non-hex
    // digit and an empty line are refused, and the stored bytes stay.
    for (const char *bad : {"DEADBE\n", "DEADBEEF00\n", "DEADBEEG\n", "\n"})
        EXPECT_EQ(writeAttr(p("eeprom_data"), bad), EINVAL) << bad;
    EXPECT_EQ(sim.ctl("eeprom 100 0x10 4"), "DEADBEEF");

    // 0x0101 is 257. "04" has too few digits for a length, and "100" too many for an offset.
    EXPECT_EQ(writeAttr(p("eeprom_length"), "0101\n"), EINVAL); // above 256 bytes
    EXPECT_EQ(writeAttr(p("eeprom_length"), "04\n"), EINVAL);
    EXPECT_EQ(writeAttr(p("eeprom_offset"), "100\n"), EINVAL);
    ASSERT_EQ(writeAttr(p("eeprom_offset"), "FE\n"), 0);
    std::string s;
    // 0xFE is 254, and 254 + 4 = 258 runs past the 256 bytes, so both the read and the write are
    // refused.
    EXPECT_EQ(readAttr(p("eeprom_data"), s), EINVAL); // FE + 4 runs past the end
    EXPECT_EQ(writeAttr(p("eeprom_data"), "00000000\n"), EINVAL);
}

// ---- tables ------------------------------------------------------------------

TEST(KlvsimTable, CustomTableWithAttrLines)
{
    ScratchDir dir("klvtbl");
    const std::string file = dir.file("t.tbl");
    // Lines may carry # comments. Config and status lines give a hex id and value, stored
    // upper-case. Attr lines give a name followed by the rest of the line, spaces included, or
    // nothing.
    writeFile(file, "# test table\n"
                    "config 08 0005  # touches\n"
                    "status df 00aa\n"
                    "attr touch_threshold_u 0064\n"
                    "attr version_firmware 5.01.18 beta\n"
                    "attr empty_one\n");
    {
        SimMount sim(simArgs({kSim200, simTable(200, file)}));
        EXPECT_EQ(sim.param(200, SimParam::Config, 0x08), "0005");
        EXPECT_EQ(sim.param(200, SimParam::Status, 0xDF), "00AA");
        EXPECT_EQ(sim.param(200, SimParam::Config, 0x0D), "0000"); // not in this table
        EXPECT_EQ(readText(sim.path(kDev200 + "version_firmware")), "5.01.18 beta\n");
        EXPECT_EQ(readText(sim.path(kDev200 + "empty_one")), "\n");
        ASSERT_EQ(writeAttr(sim.path(kDev200 + "touch_threshold_u"), "0070\n"), 0);
        EXPECT_EQ(readText(sim.path(kDev200 + "touch_threshold_u")), "0070\n");
        // get returns the value without its newline.
        EXPECT_EQ(sim.get(kDev200 + "touch_threshold_u"), "0070");
    }
    writeFile(file, "config 08 0005\nbogus 1 2\n");
    // An unknown keyword makes the SimMount constructor throw, with the file name and line number
    // in the message.
    try {
        SimMount sim(simArgs({kSim200, simTable(200, file)}));
        ADD_FAILURE() << "klvsim started with a bad table";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("t.tbl:2: unknown keyword 'bogus'"), std::string::npos)
            << e.what();
    }
    {
        // A controller made later by "mode" is refused at once, delayed or not.
        SimMount sim(simArgs({kSim200, simTable(300, file)}));
        std::string msg;
        // The table is loaded only when mode creates the 300, and the refusal comes at once even
        // with a 50 ms delay. 80 ms later no directory has appeared, and the sim still answers.
        EXPECT_FALSE(sim.ctlOk("mode 300 app 50", &msg));
        EXPECT_NE(msg.find("unknown keyword 'bogus'"), std::string::npos) << msg;
        EXPECT_FALSE(sim.ctlOk("mode 300 bl", &msg));
        usleep(80 * 1000);
        EXPECT_FALSE(exists(sim.path("klv_mt_common/klv300_dev")));
        EXPECT_TRUE(sim.ctlOk("ping"));
    }
}

// ---- control interface -----------------------------------------------------

TEST(KlvsimControl, ErrorsAndPayloads)
{
    SimMount sim;
    std::string msg;
    // An unknown command is named in the error text.
    EXPECT_FALSE(sim.ctlOk("frobnicate now", &msg));
    EXPECT_EQ(msg, "unknown command frobnicate");
    // Each of these is refused: missing or extra arguments, an unknown errno name, a negative
    // count, an unknown op, family or mode, ids and values of the wrong length, and unknown paths.
    for (const char *bad :
         {"", "ping extra", "inject " /*no args*/, "inject x EWHAT 1", "inject x EIO -1",
          "inject x EIO 1 sideways", "mode 400 app", "mode 200 sleep", "mode 200 app soon",
          "param 200 config 1FF", "param 200 config 01 12345", "param 100 status 01 x",
          "param 300 config 01", "get klv_mt_common/nothing", "set nowhere 1", "delay x y",
          "log everything", "eeprom 100 0 1"})
        EXPECT_FALSE(sim.ctlOk(bad, &msg)) << bad;
    // A malformed after clause is refused wherever it stands.
    for (const char *bad :
         {"inject x EIO 1 write after y", "inject x EIO after 2", "inject x EIO 1 read after"})
        EXPECT_FALSE(sim.ctlOk(bad, &msg)) << bad;
    // The connection survives errors and serves further commands.
    EXPECT_TRUE(sim.ctlOk("ping"));
    EXPECT_EQ(sim.get(kDev200 + "configDATA"), "0000");
    // A payload line that looks like the end line travels intact.
    sim.set(driverInfoDir(200) + "driver_version", "OK");
    EXPECT_EQ(sim.get(driverInfoDir(200) + "driver_version"), "OK");
    sim.set(driverInfoDir(200) + "driver_version", ".ERR x");
    EXPECT_EQ(sim.get(driverInfoDir(200) + "driver_version"), ".ERR x");
    // get neither logs nor consumes injections.
    sim.inject(kDev200 + "configID", EIO, 1);
    sim.get(kDev200 + "configID");
    EXPECT_TRUE(sim.log().empty());
    std::string s;
    // This read is the first counted access, so the count-1 injection hits it.
    EXPECT_EQ(readAttr(sim.path(kDev200 + "configID"), s), EIO);
}

std::string runCtl(const std::string &sock, const std::string &args, int &status)
{
    // Runs klvsimctl with stderr merged into its output, returns what it printed, and puts its
    // exit status in status.
    std::string cmd = std::string(KLVSIMCTL_PATH) + " " + sock + " " + args + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    status = WEXITSTATUS(pclose(p));
    return out;
}

TEST(KlvsimControl, KlvsimctlExitStatus)
{
    SimMount sim;
    int status;
    // The exit status is 0 on success, 1 with the error printed for a refused command, and 2 when
    // no socket answers.
    EXPECT_EQ(runCtl(sim.socketPath(), "param 200 config 0D", status), "0001\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(runCtl(sim.socketPath(), "nonsense", status),
              "klvsimctl: unknown command nonsense\n");
    EXPECT_EQ(status, 1);
    runCtl(sim.root() + "/no.sock", "ping", status);
    EXPECT_EQ(status, 2);
}

// A payload line that looks like the end line, or starts with ".", is
// printed as it was, without the "." it travelled with.
TEST(KlvsimControl, KlvsimctlPrintsPayloadIntact)
{
    SimMount sim;
    const std::string attr = driverInfoDir(200) + "driver_version";
    // Each text is set, then printed back by klvsimctl unchanged, with one newline added.
    for (const std::string text : {"OK", "ERR x", ".x", "..", "plain"}) {
        sim.set(attr, text);
        int status;
        EXPECT_EQ(runCtl(sim.socketPath(), "get " + attr, status), text + "\n") << text;
        EXPECT_EQ(status, 0) << text;
    }
}

// ---- life cycle ----------------------------------------------------------------

TEST(KlvsimLifecycle, QuitUnmounts)
{
    std::string mp;
    {
        // Leaving the scope quits klvsim; the mount disappears and its mount point is removed.
        SimMount sim;
        mp = sim.mountPoint();
        EXPECT_TRUE(mountedAt(mp));
    }
    EXPECT_FALSE(mountedAt(mp));
    EXPECT_FALSE(exists(mp));
}

// auto_unmount: even a killed klvsim leaves no mount behind.
TEST(KlvsimLifecycle, KilledSimLeavesNoMount)
{
    SimMount sim;
    std::string mp = sim.mountPoint();
    // SIGKILL gives klvsim no chance to unmount, and the test waits up to 5 s for the mount to go.
    ASSERT_EQ(kill(sim.pid(), SIGKILL), 0);
    EXPECT_TRUE(waitUntil([&] { return !mountedAt(mp); }, std::chrono::seconds(5)));
}

// A test process that dies without cleaning up takes klvsim and its mount
// along: when it leaves without a word, and when its timeout kills it.
TEST(KlvsimLifecycle, DiesWithItsParent)
{
    // A child starts a SimMount it never destroys, sends the mount point through the pipe, then
    // either exits or waits to be killed. The parent then requires the mount to vanish without
    // leaving a dead one behind.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "SIGKILL" : "exit");
        int pfd[2];
        ASSERT_EQ(pipe(pfd), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pfd[0]);
            try {
                // Allocated on the heap so no destructor runs. A failure leaves the pipe silent
                // and mp empty, which the assertion below catches.
                auto *sim = new SimMount; // never destroyed
                std::string msg = sim->mountPoint() + "\n";
                (void)!write(pfd[1], msg.data(), msg.size());
            } catch (...) {
            }
            if (killed)
                for (;;)
                    pause();
            _exit(0);
        }
        close(pfd[1]);
        std::string mp;
        char c;
        // Reads one byte at a time up to the newline; if the child closes the pipe early, the loop
        // ends.
        while (read(pfd[0], &c, 1) == 1 && c != '\n')
            mp += c;
        close(pfd[0]);
        if (killed) kill(child, SIGKILL);
        int st;
        waitpid(child, &st, 0);
        ASSERT_FALSE(mp.empty());
        EXPECT_TRUE(waitUntil([&] { return !mountedAt(mp); }, std::chrono::seconds(5)));
        struct stat sst;
        // stat failing with ENOTCONN is the sign of a dead mount.
        EXPECT_FALSE(stat(mp.c_str(), &sst) != 0 && errno == ENOTCONN) << "dead mount " << mp;
        // The scratch root is the mount point with its /sys/module tail cut off. It is removed
        // here because the child's fixture never cleaned up.
        std::string root = mp.substr(0, mp.size() - std::string("/sys/module").size());
        removeTree(root);
    }
}

// Fixtures started meanwhile by tests running beside this one sweep their
// own base; a base of this test's own keeps them off its dead mount.
struct PrivateTmpdir {
    // top owns the scratch dir, and TMPDIR is set to dir through the EnvGuard.
    ScratchDir top{"klvsim-sweep"};
    std::string dir = top.path;
    EnvGuard tmpdir{"TMPDIR"};
    // length: of the path TMPDIR names, padded with a subdirectory.
    explicit PrivateTmpdir(size_t length = 0)
    {
        // Pads with one subdirectory of d's so that dir is exactly length bytes. With a 30-byte
        // top and a length of 81, the name is 50 d's after the slash. A length of 0, or one not
        // past the slash, leaves dir as it is.
        if (length > dir.size() + 1) {
            dir += "/" + std::string(length - dir.size() - 1, 'd');
            if (mkdir(dir.c_str(), 0700) != 0) throw std::runtime_error("mkdir: " + dir);
        }
        tmpdir.set(dir);
    }
};

// Killed together with its unmount helper, klvsim leaves a dead mount; the
// next fixture clears it before it starts, and leaves live ones alone.
TEST(KlvsimLifecycle, FixtureClearsDeadMountsOfItsOwn)
{
    PrivateTmpdir base;
    SimMount live;
    // --no-auto-unmount keeps the mount in place after the kill, so it turns into a dead mount.
    SimMount dead(simArgs({kSim200, {"--no-auto-unmount"}}));
    const std::string mp = dead.mountPoint(), root = dead.root();
    ASSERT_EQ(kill(dead.pid(), SIGKILL), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            struct stat st;
            return stat(mp.c_str(), &st) != 0 && errno == ENOTCONN;
        },
        std::chrono::seconds(5)))
        << "no dead mount to clear";

    // Starting a new fixture under the same TMPDIR clears the dead mount and its scratch dir,
    // while the live one stays mounted and still answers.
    SimMount next;
    EXPECT_FALSE(mountedAt(mp));
    EXPECT_FALSE(exists(root)) << "the dead mount's scratch dir stayed";
    EXPECT_TRUE(mountedAt(live.mountPoint()));
    EXPECT_EQ(readText(live.path(kDev200 + "touch_threshold_u")).size(), 5u); // "XXXX\n"
}

// A socket's path holds 107 bytes: under a long TMPDIR the control socket
// moves to a shorter dir, under TMPDIR while that fits, else under /tmp.
TEST(KlvsimLifecycle, ControlSocketFitsUnderLongTmpdir)
{
    // Trace of the boundaries: up to 81 bytes of TMPDIR the socket lies in the sim's root, from 82
    // to 90 it lies under TMPDIR with a klvsock. prefix, and from 91 on under /tmp.
    enum Where { Root, Tmpdir, Tmp };
    const struct {
        size_t length;
        Where where;
    } cases[] = {{81, Root}, {82, Tmpdir}, {90, Tmpdir}, {91, Tmp}, {150, Tmp}};
    for (const auto &c : cases) {
        PrivateTmpdir base(c.length);
        ASSERT_EQ(base.dir.size(), c.length);
        SCOPED_TRACE(base.dir);
        std::string sock;
        {
            SimMount sim;
            sock = sim.socketPath();
            const std::string want = c.where == Root     ? sim.root() + "/klvsim.sock"
                                     : c.where == Tmpdir ? base.dir + "/klvsock."
                                                         : "/tmp/klvsock.";
            EXPECT_EQ(sock.rfind(want, 0), 0u) << sock;
            // The path must leave room for the terminating zero in sun_path.
            EXPECT_LT(sock.size(), sizeof(sockaddr_un::sun_path));
            EXPECT_TRUE(sim.ctlOk("ping"));
            EXPECT_EQ(readText(sim.path(kDev200 + "touch_threshold_u")).size(), 5u);
        }
        // After the sim quits, its socket is gone, and so, outside the root, is the dir made for
        // it.
        EXPECT_FALSE(exists(sock));
        if (c.where != Root) {
            EXPECT_FALSE(exists(sock.substr(0, sock.rfind('/'))));
        }
    }
}

} // namespace

namespace
{

TEST(KlvsimFinger, TapsPlayOnePerReadsAndFollowMountAndOrientation)
{
    SimMount sim(kSim100);
    const std::string dir = kDev100;
    const std::string record = sim.path(dir + "single_touch_data");
    // Held for two reads, then one lifted read with the last position.
    sim.fingerTap(291, 1110);
    sim.fingerTap(4000, 100, 1);
    std::vector<std::string> got;
    for (int i = 0; i < 6; ++i)
        got.push_back(readText(record));
    // Positions are four hex digits: 291 is 0123, 1110 is 0456, 4000 is 0FA0 and 100 is 0064. Once
    // the taps run out, the record stays lifted at the last position.
    EXPECT_EQ(got, (std::vector<std::string>{"07,0123,0456,00\n", "07,0123,0456,00\n",
                                             "00,0123,0456,00\n", "07,0FA0,0064,00\n",
                                             "00,0FA0,0064,00\n", "00,0FA0,0064,00\n"}));

    // A sensor lying swapped and mirrored in X, seen through each orientation
    // and the flips.
    sim.fingerMount({.swap = true, .revX = true});
    struct Case {
        const char *orientation, *flips, *record;
    };
    const Case cases[] = {
        {"01", "00,00", "07,0F9F,0064,00\n"}, // raw: x = 4095 - 96, y = 100
        {"02", "00,00", "07,0F9B,0F9F,00\n"}, // quarter turn: swap, reverse x
        {"03", "00,00", "07,0060,0F9B,00\n"}, // half turn
        {"04", "00,00", "07,0064,0060,00\n"}, // three quarters: swap, reverse y
        {"01", "01,00", "07,0060,0064,00\n"}, {"01", "01,01", "07,0060,0F9B,00\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(
            writeAttr(sim.path(dir + "sensor_orientation"), std::string(c.orientation) + "\n"), 0);
        ASSERT_EQ(writeAttr(sim.path(dir + "axes_flipped"), std::string(c.flips) + "\n"), 0);
        // Each case taps once with a one-read hold, and the read after it lifts the finger so the
        // cases do not overlap.
        sim.fingerTap(100, 96, 1);
        EXPECT_EQ(readText(record), c.record) << c.orientation << " " << c.flips;
        readText(record); // lift
    }

    // Never lifted until cleared; the raw frame sees the finger meanwhile.
    sim.fingerHold(2048, 2048);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(readText(record).substr(0, 2), "07");
    std::string payload;
    // The finger query reports the mount flags and a tap count.
    ASSERT_TRUE(sim.ctlOk("finger 100", &payload));
    EXPECT_EQ(payload, "mount swap revx taps 1");
    sim.fingerClear();
    EXPECT_EQ(readText(record).substr(0, 2), "00");
    // Both malformed finger commands are refused.
    EXPECT_FALSE(sim.ctlOk("finger 100 tap 5000 1"));
    EXPECT_FALSE(sim.ctlOk("finger 100 mount sideways"));
}

} // namespace
