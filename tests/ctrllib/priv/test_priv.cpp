// The privileged operations as they really run: priv_probe in a sandbox with
// stand-in front-ends, boot tools and init script first on PATH and a
// stand-in root, once as root and once as an ordinary user under setpriv.
// The runner's record and the stubs' own log are compared word for word.
#include "filetext.h"
#include "kelctrl.h"
#include "scratchdir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

// The user and group id setpriv switches to; etcWritableByUser and the tests' chown calls use the
// same number, so files given to 65534 belong to the user priv_probe runs as.
constexpr const char *kUser = "65534";
// With the "run: " prefix, because priv_probe prints each command that way, so it compares
// directly with lines of its output.
const char *const kRootProbe = "run: sh -c \"id -u | grep ^0$ > /dev/null\"";

// Splits on line feeds. A final line feed adds no empty last line, and empty text gives no lines.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class Sandbox
{
public:
    Sandbox()
    {
        dir_ = scratch_.path;
        // Everything the probe needs sits below this directory, so the user under setpriv must be
        // able to enter it.
        chmod(dir_.c_str(), 0755);
        root_ = dir_ + "/root";
        // Driver module directories are created as in the family tests, so "delete 200" can select
        // its family instead of printing -9.
        for (const char *d : {"/etc/init.d", "/sys/module/klv_mt_common"})
            fs::create_directories(root_ + d);
        fs::create_directories(root_ + "/tmp");
        // World-writable with the sticky bit, like a real /tmp, so the user can create the
        // kelset.* scratch directory the library writes its files into.
        chmod((root_ + "/tmp").c_str(), 01777);
        fs::create_directories(dir_ + "/log");
        // The stubs append to STUB_LOG as whichever user runs them, root or the user under
        // setpriv.
        chmod((dir_ + "/log").c_str(), 0777);
        fs::create_directories(dir_ + "/stubs");
        // Only these real programs are on PATH, so "which" finds nothing else.
        fs::create_directories(dir_ + "/tools");
        for (const char *t : {"sh", "id", "grep", "which", "mv", "chown", "install", "rm"}) {
            std::string real;
            // A missing tool throws, so no test runs with a gap on PATH.
            if (run_command({"which", t}, &real) != 0)
                throw std::runtime_error(std::string("no ") + t);
            // Trims the line feed that which prints, e.g. "/usr/bin/sh\n" becomes "/usr/bin/sh".
            real.erase(real.find_last_not_of('\n') + 1);
            fs::create_symlink(real, dir_ + "/tools/" + t);
        }
        // The probe is copied into the sandbox, where the user can reach and run it with mode
        // 0755.
        fs::copy_file(PRIV_PROBE_PATH, dir_ + "/priv_probe");
        chmod((dir_ + "/priv_probe").c_str(), 0755);
        // Any user may run a process called /usr/bin/X: it must not count.
        stub("ps", "ps");
        initScript();
        // The display a graphical session gives its processes.
        display_ = dir_ + "/display/wayland-0";
        fs::create_directories(dir_ + "/display");
        // SOCK_CLOEXEC keeps this descriptor out of priv_probe and the stubs. The socket only has
        // to exist and listen.
        displayFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", display_.c_str());
        if (bind(displayFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            listen(displayFd_, 8) != 0)
            throw std::runtime_error("display socket");
        // Any user may connect, so the graphical case looks the same to root and to the user.
        chmod(display_.c_str(), 0777);
    }
    ~Sandbox() { close(displayFd_); }

    const std::string &root() const { return root_; }
    // A stub under the name given, from tests/ctrllib/priv/stubs/kind.
    void stub(const std::string &name, const std::string &kind, const std::string &where = "")
    {
        // With no target given, the stub goes to stubs/NAME, which is first on PATH and so shadows
        // a real tool of the same name, as "install" does in FailedCopyKeepsTheOldFile. With a
        // target, NAME is ignored.
        std::string to = where.empty() ? dir_ + "/stubs/" + name : where;
        fs::create_directories(fs::path(to).parent_path());
        // Overwriting lets a test replace an earlier stub.
        fs::copy_file(std::string(PRIV_STUBS_DIR) + "/" + kind, to,
                      fs::copy_options::overwrite_existing);
        chmod(to.c_str(), 0755);
    }
    void initScript() { stub("", "tool", root_ + "/etc/init.d/klv100_connect_serial_screen"); }
    // The stand-in /etc belongs to the user, so a move into it works.
    void etcWritableByUser() { chown((root_ + "/etc").c_str(), 65534, 65534); }

    // Output with the sandbox path and the scratch names' random parts
    // replaced by $ROOT and *.
    std::vector<std::string> run(bool asUser, bool xServer, const std::vector<std::string> &actions,
                                 int *status = nullptr)
    {
        CommandArgv argv;
        if (asUser)
            argv = {"setpriv", std::string("--reuid=") + kUser, std::string("--regid=") + kUser,
                    "--clear-groups"};
        argv.insert(argv.end(), {"env", "-i", "PATH=" + dir_ + "/stubs:" + dir_ + "/tools",
                                 "KELSET_SYSROOT=" + root_, "STUB_LOG=" + dir_ + "/log/stubs",
                                 "STUB_X=1", "DISPLAY=:64321",
                                 "WAYLAND_DISPLAY=" + (xServer ? display_ : dir_ + "/display/none"),
                                 dir_ + "/priv_probe"});
        argv.insert(argv.end(), actions.begin(), actions.end());
        std::string out;
        int st = run_command(argv, &out);
        if (status) *status = st;
        // priv_probe exits 0 even when an action fails, because results are printed. A nonzero
        // status means an unknown action or a crash, and the output is shown with it.
        EXPECT_EQ(st, 0) << out;
        return normalise(out);
    }
    std::vector<std::string> stubLog() { return normalise(readFile(dir_ + "/log/stubs")); }
    std::vector<std::string> normalise(std::string text)
    {
        // The root path is used as a regex, and "$$" is a literal "$" in the replacement, so
        // ".../root/etc/x" becomes "$ROOT/etc/x".
        text = std::regex_replace(text, std::regex(root_), "$$ROOT");
        text = std::regex_replace(
            text, std::regex("kelset\\.[A-Za-z0-9]{6}/([a-z0-9_.]+)\\.[A-Za-z0-9]{6}"),
            "kelset.*/$1.*");
        // Hidden names beside the target are masked too, e.g.
        // "/.klv200_calibration.conf.0123456789abcdef" becomes "/.klv200_calibration.conf.*".
        text = std::regex_replace(text, std::regex("/\\.([a-z0-9_.]+)\\.[0-9a-f]{16}"), "/.$1.*");
        return lines(text);
    }
    // Tests expect this to be empty, which shows the library's kelset.* scratch directory under
    // $ROOT/tmp was removed.
    std::vector<std::string> tmpEntries()
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root_ + "/tmp"))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    // Declared before the strings, so it is built first; the constructor body reads its path.
    ScratchDir scratch_{"kelset-priv"};
    std::string dir_, root_, display_;
    int displayFd_ = -1;
};

// The data line for the six values priv_probe passes to calfile, each printed with six decimals,
// so 0.99999f appears as 0.999990.
const char *const kSampleLine = "1.500000,-0.250000,12.750000,0.001000,0.999990,-4095.500000\n";

// The "which" lines of the boot-tool search, in order, up to and including index upTo (0 to 4).
// bootProbes(3) stops at update-rc.d and bootProbes(1) at chkconfig, the first stubbed tool in
// each test.
std::vector<std::string> bootProbes(int upTo)
{
    const char *tools[] = {"sysv-rc-conf", "chkconfig", "$ROOT/sbin/chkconfig", "update-rc.d",
                           "$ROOT/usr/sbin/update-rc.d"};
    std::vector<std::string> out;
    for (int i = 0; i <= upTo; ++i)
        out.push_back(std::string("run: which ") + tools[i]);
    return out;
}

std::vector<std::string> cat(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// setpriv, chown to other ids and the root case all need an effective uid of 0.
bool needRoot()
{
    return geteuid() == 0;
}

} // namespace

// As root the prefix is empty and commands run without a front-end. The root probe appears once
// for the whole run. calfile writes directly, so no command is printed for it. "stop 1" also
// unregisters the service. "delete 200" moves family 200's file to ".old".
TEST(PrivAsRoot, CommandsRunBare)
{
    if (!needRoot()) GTEST_SKIP() << "not root";
    Sandbox box;
    box.stub("gksudo", "frontend"); // installed, never used by root
    box.stub("sudo", "frontend");
    box.stub("update-rc.d", "tool");
    // This is family 200's file, so "delete 200" moves the file calfile has just written.
    std::string cal = box.root() + "/etc/klv200_calibration.conf";
    auto out = box.run(false, true,
                       {"prefix", "prefix", "calfile", cal, "connect", "/dev/ttyS0", "stop", "1",
                        "delete", "200"});
    auto expected = cat({{kRootProbe, "prefix: ", "prefix: ", "result: 0",
                          "run: $ROOT/etc/init.d/klv100_connect_serial_screen restart"},
                         bootProbes(3),
                         {"run: update-rc.d klv100_connect_serial_screen defaults 99", "result: 0",
                          "run: $ROOT/etc/init.d/klv100_connect_serial_screen stop"},
                         bootProbes(3),
                         {"run: update-rc.d -f klv100_connect_serial_screen remove", "result: 0",
                          "run: mv -f -T -- $ROOT/etc/klv200_calibration.conf "
                          "$ROOT/etc/klv200_calibration.conf.old",
                          "result: 0"}});
    EXPECT_EQ(out, expected);
    // Each stub logs its name and its arguments in brackets, which shows the exact argv each stub
    // received.
    EXPECT_EQ(box.stubLog(), (std::vector<std::string>{
                                 "klv100_connect_serial_screen [restart]",
                                 "update-rc.d [klv100_connect_serial_screen] [defaults] [99]",
                                 "klv100_connect_serial_screen [stop]",
                                 "update-rc.d [-f] [klv100_connect_serial_screen] [remove]"}));
    EXPECT_EQ(readFile(box.root() + "/etc/klv100_connect_serial_screen.conf"), "/dev/ttyS0\n");
    EXPECT_FALSE(fs::exists(cal));
    EXPECT_NE(readFile(box.root() + "/etc/klv200_calibration.conf.old").find(kSampleLine),
              std::string::npos);
}

// As the user with no display, sudo is used even though gksudo is installed. chkconfig, the second
// boot tool searched for, is found first. The calibration file is written in the scratch
// directory, installed beside the target under a hidden name with the old file's mode and owner by
// the front-end, then renamed over it. The second "prefix" runs no new probe, so the choice is
// kept.
TEST(PrivAsUser, SudoWithoutXServer)
{
    if (!needRoot()) GTEST_SKIP() << "setpriv needs root";
    Sandbox box;
    for (const char *fe : {"sudo", "gksudo"})
        box.stub(fe, "frontend");
    box.stub("chkconfig", "tool");
    box.stub("update-rc.d", "tool");
    box.etcWritableByUser();
    // Root's file: the user may not open it for writing, but may replace it.
    // Its mode and owner go to the new one.
    std::string cal = box.root() + "/etc/klv200_calibration.conf";
    writeFile(cal, "old\n");
    // The user's group may read the file but not write it; with mode 0640 the replacement must
    // carry owner 0, group 65534.
    ASSERT_EQ(chown(cal.c_str(), 0, 65534), 0);
    chmod(cal.c_str(), 0640);

    auto out =
        box.run(true, false, {"prefix", "calfile", cal, "connect", "/dev/ttyUSB0", "prefix"});
    auto expected = cat(
        {{kRootProbe, "prefix: sudo",
          "run: sudo install -m 0640 -o 0 -g 65534 -T -- $ROOT/tmp/kelset.*/klv_calib.conf.* "
          "$ROOT/etc/.klv200_calibration.conf.*",
          "run: sudo mv -f -T -- $ROOT/etc/.klv200_calibration.conf.* "
          "$ROOT/etc/klv200_calibration.conf",
          "result: 0",
          "run: sudo mv -f -T -- $ROOT/tmp/kelset.*/klv100_connect_serial_screen.conf.* "
          "$ROOT/etc/klv100_connect_serial_screen.conf",
          "run: sudo chown root:root -- $ROOT/etc/klv100_connect_serial_screen.conf",
          "run: sudo $ROOT/etc/init.d/klv100_connect_serial_screen restart"},
         bootProbes(1),
         {"run: sudo chkconfig --add klv100_connect_serial_screen", "result: 0", "prefix: sudo"}});
    EXPECT_EQ(out, expected);
    // What the front-end was handed: a program and its arguments.
    EXPECT_EQ(
        box.stubLog(),
        (std::vector<std::string>{
            "sudo [install] [-m] [0640] [-o] [0] [-g] [65534] [-T] [--] "
            "[$ROOT/tmp/kelset.*/klv_calib.conf.*] [$ROOT/etc/.klv200_calibration.conf.*]",
            "sudo [mv] [-f] [-T] [--] [$ROOT/etc/.klv200_calibration.conf.*] "
            "[$ROOT/etc/klv200_calibration.conf]",
            "sudo [mv] [-f] [-T] [--] [$ROOT/tmp/kelset.*/klv100_connect_serial_screen.conf.*] "
            "[$ROOT/etc/klv100_connect_serial_screen.conf]",
            "sudo [chown] [root:root] [--] [$ROOT/etc/klv100_connect_serial_screen.conf]",
            "sudo [$ROOT/etc/init.d/klv100_connect_serial_screen] [restart]",
            "klv100_connect_serial_screen [restart]",
            "sudo [chkconfig] [--add] [klv100_connect_serial_screen]",
            "chkconfig [--add] [klv100_connect_serial_screen]"}));
    // The replacement went through: the file now holds the sample data, and nothing is left under
    // $ROOT/tmp.
    EXPECT_NE(readFile(cal).find(kSampleLine), std::string::npos);
    EXPECT_EQ(readFile(box.root() + "/etc/klv100_connect_serial_screen.conf"), "/dev/ttyUSB0\n");
    EXPECT_TRUE(box.tmpEntries().empty());
}

// /etc stays root's here and there is no old file. The install gets the default 0644 and 0:0, it
// fails, and calfile reports -1 with no move and no removal. "stop 0" stops the service without
// the boot-tool search that "stop 1" runs.
TEST(PrivAsUser, RefusedMoveFailsAndLeavesNothing)
{
    if (!needRoot()) GTEST_SKIP() << "setpriv needs root";
    Sandbox box;
    box.stub("sudo", "frontend");
    std::string cal = box.root() + "/etc/klv200_calibration.conf";
    auto out = box.run(true, false, {"calfile", cal, "stop", "0"});
    EXPECT_EQ(out, (std::vector<std::string>{
                       kRootProbe,
                       "run: sudo install -m 0644 -o 0 -g 0 -T -- "
                       "$ROOT/tmp/kelset.*/klv_calib.conf.* $ROOT/etc/.klv200_calibration.conf.*",
                       "result: -1", "run: sudo $ROOT/etc/init.d/klv100_connect_serial_screen stop",
                       "result: 0"}));
    EXPECT_FALSE(fs::exists(cal));
    EXPECT_TRUE(box.tmpEntries().empty());
}

// Root's copy beside the file fails part way: what it left is removed, and
// the old file is kept byte for byte.
TEST(PrivAsUser, FailedCopyKeepsTheOldFile)
{
    if (!needRoot()) GTEST_SKIP() << "setpriv needs root";
    Sandbox box;
    box.stub("sudo", "frontend");
    box.stub("install", "failinstall");
    box.etcWritableByUser();
    const std::string cal = box.root() + "/etc/klv200_calibration.conf";
    const std::string old = "1,0,0,0,1,0\n! echo \"01\" > x\n";
    writeFile(cal, old);
    chmod(cal.c_str(), 0644);
    // The "failinstall" stub shadows the real install. The library then removes the hidden name
    // with "sudo rm" and reports -1.
    auto out = box.run(true, false, {"calfile", cal});
    EXPECT_EQ(out, (std::vector<std::string>{
                       kRootProbe,
                       "run: sudo install -m 0644 -o 0 -g 0 -T -- "
                       "$ROOT/tmp/kelset.*/klv_calib.conf.* $ROOT/etc/.klv200_calibration.conf.*",
                       "run: sudo rm -f -- $ROOT/etc/.klv200_calibration.conf.*", "result: -1"}));
    EXPECT_EQ(readFile(cal), old);
    std::vector<std::string> etc;
    for (const auto &e : fs::directory_iterator(box.root() + "/etc"))
        etc.push_back(e.path().filename().string());
    std::sort(etc.begin(), etc.end());
    EXPECT_EQ(etc, (std::vector<std::string>{"init.d", "klv200_calibration.conf"}));
    EXPECT_TRUE(box.tmpEntries().empty());
}

// With a display, the front-ends are searched in "order". Stubbing only order[i] onward makes
// order[i] the first one found, so the search lines are "which order[0]" through "which order[i]".
// Each front-end gets its own form, and gnomesu gets the command as one quoted string.
TEST(PrivAsUser, GraphicalFrontEnds)
{
    if (!needRoot()) GTEST_SKIP() << "setpriv needs root";
    const char *order[] = {"gksudo", "kdesudo", "beesu", "gnomesu"};
    const struct {
        const char *prefix;
        const char *moveLog;
    } cases[] = {
        {"gksudo -D \"Klv100lib\"",
         "gksudo [-D] [Klv100lib] [mv] [-f] [-T] [--] [$ROOT/tmp/kelset.*/"
         "klv100_connect_serial_screen.conf.*] [$ROOT/etc/klv100_connect_serial_screen.conf]"},
        {"kdesudo --comment \"<b>Klv100lib</b> needs administrative privileges. Please enter your "
         "password.\"",
         "kdesudo [--comment] [<b>Klv100lib</b> needs administrative privileges. Please enter your "
         "password.] [mv] [-f] [-T] [--] [$ROOT/tmp/kelset.*/klv100_connect_serial_screen.conf.*] "
         "[$ROOT/etc/klv100_connect_serial_screen.conf]"},
        {"beesu",
         "beesu [mv] [-f] [-T] [--] [$ROOT/tmp/kelset.*/klv100_connect_serial_screen.conf.*] "
         "[$ROOT/etc/klv100_connect_serial_screen.conf]"},
        {"gnomesu -c", "gnomesu [-c] ['mv' '-f' '-T' '--' "
                       "'$ROOT/tmp/kelset.*/klv100_connect_serial_screen.conf.*' "
                       "'$ROOT/etc/klv100_connect_serial_screen.conf']"},
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(order[i]);
        Sandbox box;
        box.stub("sudo", "frontend"); // never chosen while X runs
        for (int j = i; j < 4; ++j)
            box.stub(order[j], "frontend");
        box.etcWritableByUser();
        auto out = box.run(true, true, {"prefix", "serialconf", "/dev/ttyS3"});
        // At least the root probe, i+1 search lines, the prefix line and a result, so the indexing
        // below stays in range.
        ASSERT_GE(out.size(), size_t(3 + i + 1));
        std::vector<std::string> probes = {kRootProbe};
        for (int j = 0; j <= i; ++j)
            probes.push_back(std::string("run: which ") + order[j]);
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + long(probes.size())), probes);
        EXPECT_EQ(out[probes.size()], std::string("prefix: ") + cases[i].prefix);
        EXPECT_EQ(out.back(), "result: 0");
        auto log = box.stubLog();
        // The move and one more front-end call; only the move's exact form is checked.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], cases[i].moveLog);
        EXPECT_EQ(readFile(box.root() + "/etc/klv100_connect_serial_screen.conf"), "/dev/ttyS3\n");
        EXPECT_TRUE(box.tmpEntries().empty());
    }
}

// With a display and only sudo installed, no front-end is found. Nothing is remembered then: the
// root probe and the whole search run again for each call. calfile fails with -1, runs no stub and
// leaves nothing in tmp.
TEST(PrivAsUser, NoFrontEndIsLookedForAgain)
{
    if (!needRoot()) GTEST_SKIP() << "setpriv needs root";
    Sandbox box;
    box.stub("sudo", "frontend");
    std::string cal = box.root() + "/etc/klv200_calibration.conf";
    auto out = box.run(true, true, {"prefix", "prefix", "calfile", cal});
    std::vector<std::string> search = {kRootProbe, "run: which gksudo", "run: which kdesudo",
                                       "run: which beesu", "run: which gnomesu"};
    auto expected =
        cat({search, {"prefix: (none)"}, search, {"prefix: (none)"}, search, {"result: -1"}});
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(box.stubLog().empty());
    EXPECT_TRUE(box.tmpEntries().empty());
}
