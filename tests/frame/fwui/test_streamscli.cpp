// kelset's standard streams as a shell may hand them over: closed (>&-),
// whose numbers the program's own files must not take, and full
// (>/dev/full), whose lost output fails the run.
#include "filetext.h"
#include "firmwarefiles.h"
#include "kelsetrun.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A state file without the date and time of its save.
std::string undated(const std::string &file)
{
    static const std::regex stamp("# (Date|Time) [^\r\n]*\r\n");
    return std::regex_replace(file, stamp, "");
}

class StreamsCli : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    KelsetRun kelset{sim};
    ScratchDir dir;
    const std::string lock = sim.root() + "/var/lock/kelset.lck";
    const std::string data = kDev300 + "configDATA";
    void SetUp() override
    {
        kelset.env["QT_QPA_PLATFORM"] = "offscreen";
        // Small ranges for a quick save: status 00-01 and FF, configuration 00-03 and FE-FF.
        sim.param(300, SimParam::Status, 0x10, 0x0002);
        sim.param(300, SimParam::Status, 0xED, 0x0001);
        sim.param(300, SimParam::Status, 0x0F, 0x0004);
        sim.param(300, SimParam::Status, 0xEC, 0x0002);
        sim.param(300, SimParam::Config, 0x08, 0x0002);
    }
    bool readScreens()
    {
        for (const SimLogEntry &e : sim.log())
            if (e.op == "read" && baseName(e.path) == "driver_connected_screens") return true;
        return false;
    }
};

// The lock file is the first file kelset opens, an attribute the next: with
// a stream closed, either one would take its number and receive what is
// written to it ("handling signal 15" into configDATA).
TEST_F(StreamsCli, AClosedStreamIsNoFileOfTheRun)
{
    const std::string state = dir.file("state.kls");
    ASSERT_EQ(kelset.run({"save", state}).status, 0);
    const std::string saved = undated(readFile(state));
    const std::string seen = lock + ".seen"; // the lock file's bytes once it is gone

    // Start-up's first write after the lock is taken, refused and retried
    // while the lock file is looked at; released below.
    const std::string hold = kDev300 + "raw_test_mode";
    struct Verb {
        const char *what;
        std::vector<std::string> args;
        std::string slow;                       // an attribute whose next access is slowed
        std::function<bool(Proc &)> signalWhen; // SIGTERM once it holds; none if empty
    };
    const Verb verbs[] = {
        {"versions", {"versions"}, "", {}},
        {"GET", {"GET", "8"}, "", {}},
        // The value's write slowed, so that the signal lands during it.
        {"SET, a signal mid-write",
         {"SET", "8", "11"},
         data,
         [&](Proc &p) { return holdsOpen(p.pid(), sim.path(data)); }},
        {"SAVE", {"save", state}, "", {}},
        {"the main window, ended by a signal", {}, "", [&](Proc &) { return readScreens(); }},
    };
    const struct {
        const char *shell;
        std::vector<int> closed;
    } streams[] = {{">&-", {1}}, {"2>&-", {2}}, {"<&- >&-", {0, 1}}, {"<&- >&- 2>&-", {0, 1, 2}}};
    static const std::regex value("[0-9A-F]+\n");
    for (const Verb &v : verbs)
        for (const auto &s : streams) {
            SCOPED_TRACE(std::string(v.what) + " " + s.shell);
            unlink(seen.c_str());
            unlink(state.c_str());
            sim.clearLog();
            sim.inject(hold, ETIMEDOUT, 14, SimOp::Write);
            sim.delay(hold, 200, 14);
            if (!v.slow.empty()) sim.delay(v.slow, 1500, 1);
            ProcSpec spec = kelset.spec(v.args, 60);
            spec.closed = s.closed;
            Proc p(spec);
            // Bounded by the child: a sanitizer build or an emulator on a
            // loaded machine starts slowly.
            ASSERT_TRUE(p.waitFor([&] { return readFile(lock).size() >= 12; })) << p.errSoFar();
            ASSERT_EQ(link(lock.c_str(), seen.c_str()), 0) << strerror(errno);
            sim.delay(hold, 0);
            sim.inject(hold, ETIMEDOUT, 0, SimOp::Write);
            if (v.signalWhen) {
                ASSERT_TRUE(p.waitFor([&] { return v.signalWhen(p); })) << p.errSoFar();
                p.kill(SIGTERM);
            }
            ProcResult r = p.finish(30);
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, 0) << r.err;
            char pid[16];
            snprintf(pid, sizeof pid, "%10d\n", int(p.pid()));
            EXPECT_EQ(readFile(seen), std::string(pid, 12));
            for (const std::string &w : writeNames(sim.log())) {
                const std::string bytes = w.substr(w.find(' ') + 1);
                EXPECT_TRUE(std::regex_match(bytes, value)) << w;
            }
            if (!v.args.empty() && v.args[0] == "save") {
                EXPECT_EQ(undated(readFile(state)), saved);
            }
            struct stat st;
            EXPECT_NE(stat(lock.c_str(), &st), 0);
        }
    unlink(seen.c_str());
}

// Output lost to a full device fails the run (a reader that left does not:
// see the closed-pipe test), with the reason where standard error still
// takes it; the verb's work is done all the same.
TEST_F(StreamsCli, OutputThatCannotBeWrittenFailsTheRun)
{
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0) << strerror(errno);
    const std::string fw = dir.file("KLV300_test.klf");
    writeFirmwareFile(fw, 300);
    const std::string lost = "kelset: write error: No space left on device\n";
    const std::string got8 = "Reading config parameter 8 (0x08)\t= 2 (0x0002)\n";
    const struct {
        const char *what;
        std::vector<std::string> args;
        int fd; // on /dev/full
        int status;
        std::string err; // standard error whole, unless it is the full one
        bool signal = false;
    } cases[] = {
        {"versions >/dev/full", {"versions"}, 1, 255, lost},
        {"versions 2>/dev/full", {"versions"}, 2, 0, ""},
        {"help >/dev/full", {"help"}, 1, 255, lost},
        {"help 2>/dev/full", {"help"}, 2, 0, ""},
        {"GET 8 >/dev/full", {"GET", "8"}, 1, 0, got8},
        {"GET 8 2>/dev/full", {"GET", "8"}, 2, 255, ""},
        {"SET 8 11 >/dev/full", {"SET", "8", "11"}, 1, 255, lost},
        {"SET 8 11 2>/dev/full", {"SET", "8", "11"}, 2, 0, ""},
        // The end's own line is lost; the read it ended is said.
        {"GET 8 >/dev/full, ended by a signal",
         {"GET", "8"},
         1,
         255,
         "Reading config parameter 8 (0x08)\t\nkelset: ended by signal 15: config parameter 8 "
         "was not read\n" +
             lost,
         true},
        // Through the Qt part, whose worker sends the image.
        {"firmware-update >/dev/full", {"firmware-update", fw}, 1, 255, lost},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim.param(300, SimParam::Config, 0x08, 0x0002);
        sim.clearLog();
        if (c.signal) sim.delay(data, 1500, 1);
        ProcSpec spec = kelset.spec(c.args, 60);
        spec.fds = {{c.fd, full}};
        Proc p(spec);
        if (c.signal) {
            ASSERT_TRUE(p.waitFor([&] { return holdsOpen(p.pid(), sim.path(data)); }))
                << p.errSoFar();
            p.kill(SIGTERM);
        }
        ProcResult r = p.finish(60);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        if (c.args[0] == "SET") {
            EXPECT_EQ(writesTo(sim.log(), "configDATA"), std::vector<std::string>{"000B\n"});
            EXPECT_EQ(sim.param(300, SimParam::Config, 0x08), "000B");
        }
        if (c.args[0] == "firmware-update") {
            EXPECT_EQ(countWrites(sim.log(), "bl_reboot"), 1);
            EXPECT_EQ(sim.get(driverInfoDir(300) + "driver_connected_screens"), "1,USB300");
        }
    }
    close(full);
}

} // namespace
