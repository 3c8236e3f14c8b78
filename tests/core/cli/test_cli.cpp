// kelset's command line as a shell sees it: streams, texts, exit statuses,
// the lock file and the signals, against the simulated driver.
#include "filetext.h"
#include "kelsetrun.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// The shell's view without the C.UTF-8 locale the other command-line tests set.
struct Kelset : KelsetRun {
    explicit Kelset(SimMount &s) : KelsetRun(s) { env.erase("LC_ALL"); }
    std::string lockPath() const { return sim.root() + "/var/lock/kelset.lck"; }
};

bool exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

struct VerbCase {
    std::vector<std::string> args;
    std::string out, err;
    int status;
};

class CliMt : public ::testing::Test
{
protected:
    SimMount sim{kSim200};
    Kelset kelset{sim};
    void SetUp() override
    {
        sim.param(200, SimParam::Config, 0x08, 0x0002);
        sim.param(200, SimParam::Status, 0xDF, 0x002A);
    }
};

TEST_F(CliMt, VerbTable)
{
    const std::string cfg8 = "Reading config parameter 8 (0x08)\t";
    const VerbCase cases[] = {
        {{"SET", "8", "3"}, "Writing 3 (0x0003) value to config parameter 8 (0x08)\n", "", 0},
        {{"set", "8", "2"}, "Writing 2 (0x0002) value to config parameter 8 (0x08)\n", "", 0},
        {{"SET", "255", "65535"},
         "Writing 65535 (0xffff) value to config parameter 255 (0xff)\n",
         "",
         0},
        {{"SET", "256", "1"}, "", "Writing failed: Index error\n", 255},
        {{"SET", "8", "65536"}, "", "Writing failed: Value error\n", 255},
        {{"SET", "8"}, "", "Writing failed: Missing index or value\n", 255},
        {{"SET"}, "", "Writing failed: Missing index or value\n", 255},
        {{"SET", "-1", "1"}, "", "Writing failed: Index error\n", 255},
        {{"SET", "8", "0x10"}, "", "Writing failed: Value error\n", 255},
        // Past 32 bits: refused, not wrapped round to parameter 0 or value 2.
        {{"SET", "4294967296", "1"}, "", "Writing failed: Index error\n", 255},
        {{"SET", "8", "4294967298"}, "", "Writing failed: Value error\n", 255},
        {{"GET", "4294967304"}, "", "Reading failed: Index error\n", 255},
        {{"GET", "8"}, "", cfg8 + "= 2 (0x0002)\n", 0},
        {{"get", "8", "extra"}, "", cfg8 + "= 2 (0x0002)\n", 0},
        {{"GET"}, "", "Reading failed: Missing index\n", 255},
        {{"GET", "0x10"}, "", "Reading failed: Index error\n", 255},
        {{"GET", "256"}, "", "Reading failed: Index error\n", 255},
        {{"GET", ""}, "", "Reading failed: Index error\n", 255},
        {{"STATUS", "223"}, "", "Reading status parameter 223 (0xdf)\t= 42 (0x002a)\n", 0},
        {{"Status"}, "", "Reading failed: Missing index\n", 255},
        {{"STATUS", "x"}, "", "Reading failed: Index error\n", 255},
        {{"TOP", "GET", "8"}, "", cfg8 + "= 2 (0x0002)\n", 0},
        {{"top", "get", "8"}, "", cfg8 + "= 2 (0x0002)\n", 0},
        {{"GET", "TOP"}, "", "Reading failed: Index error\n", 255},
    };
    for (const auto &c : cases) {
        std::string name;
        for (const auto &a : c.args)
            name += a + " ";
        SCOPED_TRACE(name);
        sim.param(200, SimParam::Config, 0x08, 0x0002);
        ProcResult r = kelset.run(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_FALSE(exists(kelset.lockPath()));
    }
}

// The console language is answered without Qt unless a word is not ASCII
// (Qt case-maps it as Unicode) or begins with "-" (Qt may take it as its own
// option); a trailing word that none of these lines reads sends it to Qt.
// (A reset is left out: the controller is away for a while after it.)
TEST_F(CliMt, ConsoleLinesAnswerAlikeWithAndWithoutQt)
{
    const std::vector<std::vector<std::string>> lines = {
        {"versions"},
        {"Get-Versions"},
        {"help"},
        {"??"},
        {"foo", "bar"},
        {"versions//x"},
        {"//comment"},
        {" //x"},
        {"restore-defaults"},
        {"force_equalization"},
        {"firmware-update", "/no/such/file.klf"},
    };
    for (const auto &line : lines) {
        SCOPED_TRACE(line.front());
        ProcResult plain = kelset.run(line);
        for (const char *extra : {"\xc3\xa9", "-x"}) {
            std::vector<std::string> args = line;
            args.push_back(extra);
            ProcResult qt = kelset.run(args);
            EXPECT_EQ(qt.out, plain.out);
            EXPECT_EQ(qt.err, plain.err);
            EXPECT_EQ(qt.status, plain.status);
        }
        EXPECT_FALSE(exists(kelset.lockPath()));
    }
    ProcResult v = kelset.run({"versions"});
    EXPECT_EQ(v.out.rfind("Running: VERSIONS...Hardware version:", 0), 0u) << v.out;
    EXPECT_EQ(v.status, 0);
}

TEST_F(CliMt, SetWritesTheParameterPair)
{
    sim.clearLog();
    ProcResult r = kelset.run({"SET", "8", "300"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(sim.param(200, SimParam::Config, 0x08), "012C");
    std::vector<std::string> writes;
    for (const auto &e : sim.log())
        if (e.op == "write") writes.push_back(e.path + " " + e.bytes);
    const std::string dir = settingsDir(200);
    // The start-up switches the raw test mode off first.
    EXPECT_EQ(writes, (std::vector<std::string>{dir + "raw_test_mode 0\n", dir + "configID 08\n",
                                                dir + "configDATA 012C\n"}));
}

TEST_F(CliMt, FailuresReportOnStandardError)
{
    sim.inject(settingsDir(200) + "configDATA", EIO, 1, SimOp::Write);
    ProcResult r = kelset.run({"SET", "8", "5"});
    EXPECT_EQ(r.out, "Writing 5 (0x0005) value to config parameter 8 (0x08)\n");
    EXPECT_EQ(r.err, "Writing failed\n");
    EXPECT_EQ(r.status, 255);

    sim.inject(settingsDir(200) + "configDATA", EIO, 1, SimOp::Read);
    r = kelset.run({"GET", "8"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Reading config parameter 8 (0x08)\t\nRead failed\n");
    EXPECT_EQ(r.status, 255);

    sim.set(settingsDir(200) + "statusDATA", "2A");
    r = kelset.run({"STATUS", "223"});
    EXPECT_EQ(r.err, "Reading status parameter 223 (0xdf)\t\nRead failed\n");
    EXPECT_EQ(r.status, 255);
}

TEST_F(CliMt, WorksWithDisplayVariablesSetToo)
{
    Kelset k = kelset;
    k.env["DISPLAY"] = ":4711"; // no such server: GET must not need it
    ProcResult r = k.run({"GET", "8"});
    EXPECT_EQ(r.err, "Reading config parameter 8 (0x08)\t= 2 (0x0002)\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(CliMt, WindowVerbWithoutDisplayIsRefusedAndLeavesNoLock)
{
    for (auto args : std::vector<std::vector<std::string>>{{"RAWVIEW"}, {}}) {
        ProcResult r = kelset.run(args);
        EXPECT_NE(r.err.find("needs a display"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 255);
        EXPECT_FALSE(exists(kelset.lockPath()));
    }
}

TEST_F(CliMt, QtFailingToStartLeavesNoLock)
{
    Kelset k = kelset;
    k.env["DISPLAY"] = ":4711"; // set, but no server answers there
    k.env["XAUTHORITY"] = "/nonexistent";
    ProcResult r = k.run({"RAWVIEW"});
    EXPECT_TRUE(r.status != 0 || r.signal != 0);
    EXPECT_FALSE(exists(kelset.lockPath()));
}

TEST_F(CliMt, LockFileRefusesASecondInstanceAndKeepsTheFirstOnesLock)
{
    // The first instance sits in the driver's retry loop, each try slowed, so
    // it holds the lock however slowly the second starts; released below.
    const std::string data = settingsDir(200) + "configDATA";
    sim.inject(data, ETIMEDOUT, 14, SimOp::Read);
    sim.delay(data, 700, 14);
    Proc first(kelset.spec({"GET", "8"}));
    // Bounded by the child: a sanitizer build or an emulator on a loaded
    // machine starts slowly.
    ASSERT_TRUE(first.waitFor([&] { return readFile(kelset.lockPath()).size() == 12; }))
        << first.errSoFar();
    char expect[16];
    snprintf(expect, sizeof expect, "%10d\n", int(first.pid()));
    std::string lock = readFile(kelset.lockPath());
    EXPECT_EQ(lock, std::string(expect, 12)); // with its terminating zero byte
    struct stat st;
    ASSERT_EQ(stat(kelset.lockPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ProcResult second = kelset.run({"GET", "8"});
    EXPECT_EQ(second.out, "/var/lock/kelset.lck exists - exiting\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.status, 150);
    EXPECT_EQ(readFile(kelset.lockPath()), lock);

    sim.delay(data, 0);
    sim.inject(data, ETIMEDOUT, 0, SimOp::Read);
    ProcResult r = first.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "Reading config parameter 8 (0x08)\t= 2 (0x0002)\n");
    EXPECT_FALSE(exists(kelset.lockPath()));
}

TEST_F(CliMt, ARefusedInstanceWritesNothingToTheController)
{
    // Another instance holds the lock, and perhaps the raw test mode.
    writeFile(kelset.lockPath(), "      4242\n");
    sim.clearLog();
    for (std::vector<std::string> args : {std::vector<std::string>{"GET", "8"}, {"versions"}}) {
        ProcResult r = kelset.run(args);
        EXPECT_EQ(r.out, "/var/lock/kelset.lck exists - exiting\n");
        EXPECT_EQ(r.status, 150);
    }
    for (const SimLogEntry &e : sim.log())
        EXPECT_NE(e.op, "write") << e.path << " " << e.bytes;
    EXPECT_EQ(readFile(kelset.lockPath()), "      4242\n");
}

// Whatever keeps the lock from being made, the line and the status stay
// those of another instance (scripts look for them); a cause other than an
// existing lock is said beside them. Nothing reaches the controller.
TEST_F(CliMt, LockFailuresKeepTheLineAndSayAnyOtherCause)
{
    KelsetRun k{sim}; // English reasons
    const std::string lockDir = sim.root() + "/var/lock";
    const bool root = geteuid() == 0;
    // Root writes in any directory: without that override it is refused as
    // a user is.
    const std::vector<std::string> asUser = {"setpriv",
                                             "--bounding-set=-dac_override,-dac_read_search", "--"};
    const struct {
        const char *what;
        std::function<std::string()> make; // why the row cannot run here, or ""
        std::function<void()> undo;
        bool dropRootOverride;
        std::string err;
    } cases[] = {
        {"another instance's lock",
         [&] {
             writeFile(lockDir + "/kelset.lck", "      4242\n");
             return std::string();
         },
         [&] { unlink((lockDir + "/kelset.lck").c_str()); }, false, ""},
        {"no /var/lock",
         [&] { return rmdir(lockDir.c_str()) == 0 ? "" : std::string(strerror(errno)); }, [] {},
         false, "kelset: cannot create /var/lock/kelset.lck: No such file or directory\n"},
        {"/var/lock not writable for the user",
         [&] { return chmod(lockDir.c_str(), 0555) == 0 ? "" : std::string(strerror(errno)); },
         [&] { chmod(lockDir.c_str(), 0755); }, root,
         "kelset: cannot create /var/lock/kelset.lck: Permission denied\n"},
        {"/var/lock read-only",
         [&] {
             return mount("tmpfs", lockDir.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0
                        ? ""
                        : std::string("no read-only tmpfs: ") + strerror(errno);
         },
         [&] { umount2(lockDir.c_str(), MNT_DETACH); }, false,
         "kelset: cannot create /var/lock/kelset.lck: Read-only file system\n"},
    };
    std::string skipped;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ProcSpec spec = k.spec({"GET", "8"}); // makes /var/lock
        if (c.dropRootOverride) spec = runUnder(asUser, spec);
        if (const std::string why = c.make(); !why.empty()) {
            skipped += std::string(c.what) + ": " + why + "\n";
            continue;
        }
        sim.clearLog();
        ProcResult r = runProcess(spec);
        const bool lockLeft = exists(lockDir + "/kelset.lck");
        const std::string lockAfter = readFile(lockDir + "/kelset.lck");
        c.undo();
        mkdir(lockDir.c_str(), 0755);
        EXPECT_EQ(r.out, "/var/lock/kelset.lck exists - exiting\n");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 150);
        // Another instance's lock stays as it was; no other lock is made.
        EXPECT_EQ(lockLeft, c.err.empty());
        if (c.err.empty()) {
            EXPECT_EQ(lockAfter, "      4242\n");
        }
        for (const SimLogEntry &e : sim.log())
            EXPECT_NE(e.op, "write") << e.path << " " << e.bytes;
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// GET ended before it printed its value did not do its work: 255, and the
// read it did not finish is said.
TEST_F(CliMt, ASignalDuringARetrySleepEndsCleanly)
{
    const std::string data = settingsDir(200) + "configDATA";
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        sim.inject(data, ETIMEDOUT, 15, SimOp::Read);
        sim.clearLog();
        Proc p(kelset.spec({"GET", "8"}));
        // In the retries: a read refused. Bounded by the child: a sanitizer
        // build or an emulator on a loaded machine starts slowly.
        ASSERT_TRUE(p.waitFor([&] {
            for (const SimLogEntry &e : sim.log())
                if (e.op == "read" && e.path == data && e.result < 0) return true;
            return false;
        })) << p.errSoFar();
        // Timed from the signal: the start-up may be slow on a loaded machine,
        // but the retries left (over 3 s of sleeps) must not be waited out.
        const auto signalled = std::chrono::steady_clock::now();
        p.kill(sig);
        ProcResult r = p.wait();
        const std::chrono::duration<double> toExit = std::chrono::steady_clock::now() - signalled;
        const std::string number = std::to_string(sig);
        EXPECT_EQ(r.out, "handling signal " + number + "\n");
        EXPECT_EQ(r.err, "Reading config parameter 8 (0x08)\t\nkelset: ended by signal " + number +
                             ": config parameter 8 was not read\n");
        EXPECT_EQ(r.status, 255);
        // Over 3.5 s of the retries' sleeps are left when the signal comes.
        EXPECT_LT(toExit.count(), 3.0);
        EXPECT_FALSE(exists(kelset.lockPath()));
        sim.inject(data, ETIMEDOUT, 0, SimOp::Read);
    }
}

TEST(CliFamilies, PriorityWithSeveralControllers)
{
    struct {
        std::vector<std::string> args;
        std::string dataPath;
    } cases[] = {
        {simArgs({kSim100, kSim200}), kDev100 + "nvparam_data"},
        {kSim200And300, settingsDir(200) + "configDATA"},
        {kSim300, kDev300 + "configDATA"},
        {kSim100And300, kDev100 + "nvparam_data"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dataPath);
        SimMount sim(c.args);
        Kelset kelset(sim);
        sim.clearLog();
        ProcResult r = kelset.run({"GET", "8"});
        EXPECT_EQ(r.status, 0) << r.err;
        bool seen = false;
        for (const auto &e : sim.log())
            if (e.op == "read" && e.path == c.dataPath) seen = true;
        EXPECT_TRUE(seen);
    }
}

TEST(CliFamilies, NoControllerFailsTheParameterVerbs)
{
    SimMount sim(kSimModuleMt);
    Kelset kelset(sim);
    ProcResult r = kelset.run({"GET", "8"});
    EXPECT_EQ(r.err, "Reading config parameter 8 (0x08)\t\nRead failed\n");
    EXPECT_EQ(r.status, 255);
    r = kelset.run({"SET", "8", "1"});
    EXPECT_EQ(r.err, "Writing failed\n");
    EXPECT_EQ(r.status, 255);
}

TEST(CliFamilies, Klv100HasNoStatusWords)
{
    SimMount sim(kSim100);
    Kelset kelset(sim);
    ProcResult r = kelset.run({"STATUS", "2"});
    EXPECT_EQ(r.err, "Reading status parameter 2 (0x02)\t\nRead failed\n");
    EXPECT_EQ(r.status, 255);
}

} // namespace
