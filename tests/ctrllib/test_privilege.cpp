// The privilege front-end, the boot-service commands and the serial-screen
// service, on a faked machine: each command is checked word for word.
#include "fakecommands.h"
#include "kelctrl.h"
#include "scratchroot.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

namespace
{

// Prefixes as privilege_prefix returns them: one string, with the front-end's own argument quoted
// inside it.
const std::string kGksudo = "gksudo -D \"Klv100lib\"";
const std::string kKdesudo = "kdesudo --comment \"<b>Klv100lib</b> needs administrative "
                             "privileges. Please enter your password.\"";

// One expected outcome of privilege_prefix: whether the fake runs as root, whether an X server
// answers, which tools exist, the prefix (null when none is found) and each probe command in the
// order run.
struct PrefixCase {
    bool root, x;
    std::set<std::string> installed;
    const char *prefix; // null: none
    std::vector<std::string> probes;
};

} // namespace

TEST(Privilege, PrefixChoice)
{
    const std::string g = "which gksudo", k = "which kdesudo", b = "which beesu",
                      n = "which gnomesu";
    // Probes run in a fixed order and stop at the first hit: the root probe, then which for
    // gksudo, kdesudo, beesu and gnomesu. Root gives "" and no X gives sudo, each after the root
    // probe alone; with X and none of the four the result is null, even with sudo installed.
    const PrefixCase cases[] = {
        {true, true, {"gksudo"}, "", {kRootProbe}},
        {false, false, {"gksudo"}, "sudo", {kRootProbe}},
        {false, true, {"gksudo", "kdesudo"}, kGksudo.c_str(), {kRootProbe, g}},
        {false, true, {"kdesudo", "beesu"}, kKdesudo.c_str(), {kRootProbe, g, k}},
        {false, true, {"beesu", "gnomesu"}, "beesu", {kRootProbe, g, k, b}},
        {false, true, {"gnomesu"}, "gnomesu -c", {kRootProbe, g, k, b, n}},
        {false, true, {"sudo"}, nullptr, {kRootProbe, g, k, b, n}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefix ? c.prefix : "(none)");
        FakeMachine m;
        m.root = c.root;
        m.xServer = c.x;
        m.installed = c.installed;
        const char *p = privilege_prefix();
        if (c.prefix)
            EXPECT_STREQ(p, c.prefix);
        else
            EXPECT_EQ(p, nullptr);
        EXPECT_EQ(m.commands, c.probes);
        // A found prefix is kept; a failed search is made again.
        m.commands.clear();
        privilege_prefix();
        EXPECT_EQ(m.commands.size(), c.prefix ? 0u : c.probes.size());
    }
}

namespace
{

// A listening socket: a Unix one at a path, or TCP on 127.0.0.1 (port 0: any).
struct Listener {
    // fd is -1 until the socket call; port is set only by the TCP constructor and stays 0 for a
    // Unix socket.
    int fd = -1;
    int port = 0;
    explicit Listener(const std::string &path)
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // snprintf cuts a path longer than sun_path instead of overrunning it.
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << path;
        EXPECT_EQ(listen(fd, 4), 0);
    }
    // Binding to port 0 lets the kernel pick a free port; getsockname then reads back the one it
    // chose.
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(listen(fd, 4), 0);
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // The socket is closed with the listener, so it exists only for the test that made it.
    ~Listener() { close(fd); }
};

} // namespace

// The display decides between sudo and a graphical front-end: this process's
// own DISPLAY or WAYLAND_DISPLAY, and only when a server answers there.
TEST(Privilege, OwnDisplayDecides)
{
    ScratchRoot root;
    FakeMachine m;
    m.installed = {"gksudo"};
    // Display numbers far above what a test's Xvfb takes.
    const std::string xsock = root.path("/tmp/.X11-unix/X64123");
    std::filesystem::create_directories(root.path("/tmp/.X11-unix"));
    Listener x(xsock);
    Listener wayland(root.path("/tmp/wl-0"));
    // A regular file at a Wayland name must not count as a server.
    ScratchRoot::write(root.path("/tmp/wl-file"), "not a socket");
    Listener tcp;
    const std::string tcpDisplay = "127.0.0.1:" + std::to_string(tcp.port - 6000) + ".0";
    const struct {
        const char *display, *wayland, *runtime;
        bool reachable;
    } cases[] = {
        {":64123", nullptr, nullptr, true},
        {":64123.0", nullptr, nullptr, true},
        {"unix:64123", nullptr, nullptr, true},
        {":64124", nullptr, nullptr, false}, // nothing listens
        {tcpDisplay.c_str(), nullptr, nullptr, true},
        {"", nullptr, nullptr, false},
        {"64123", nullptr, nullptr, false},
        {":x", nullptr, nullptr, false},
        {":", nullptr, nullptr, false},
        {"host::0", nullptr, nullptr, false},
        {nullptr, "wl-0", "/tmp", true}, // relative to XDG_RUNTIME_DIR (rooted below)
        {nullptr, "wl-0", nullptr, false},
        {nullptr, "wl-file", "/tmp", false},
        {nullptr, "", "/tmp", false},
        {":64124", "wl-0", "/tmp", true}, // either one will do
        {":64123", "wl-nothing", "/tmp", true},
        {nullptr, nullptr, nullptr, false},
    };
    // The cases cover X names with and without a screen or "unix" host, malformed names, a TCP
    // display, and Wayland names that resolve only against XDG_RUNTIME_DIR; either display being
    // reachable is enough.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " / " +
                     (c.wayland ? c.wayland : "(unset)"));
        // The fake's own X flag is cleared so reachability comes from the environment alone.
        m.xServer = false;
        if (c.display) setenv("DISPLAY", c.display, 1);
        if (c.wayland) setenv("WAYLAND_DISPLAY", c.wayland, 1);
        // XDG_RUNTIME_DIR points into the scratch tree when given and is removed otherwise, so a
        // relative Wayland name cannot resolve against the test's own session.
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", root.path(c.runtime).c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(own_display_reachable(), c.reachable);
        // Dropping the cached prefix makes each case probe again, so its reachability shows in the
        // choice between gksudo and sudo.
        forget_privilege_prefix();
        EXPECT_STREQ(privilege_prefix(), c.reachable ? kGksudo.c_str() : "sudo");
    }
    // Removed after the loop so later tests do not inherit the scratch path.
    unsetenv("XDG_RUNTIME_DIR");
    // Whatever other processes are called, only the root and tool probes run.
    for (const auto &cmd : m.commands)
        EXPECT_TRUE(cmd == kRootProbe || cmd == "which gksudo") << cmd;
}

TEST(Privilege, FrontEndGetsTheProgramAndItsArguments)
{
    // The third word holds a space, which shows where quoting is applied.
    const CommandArgv cmd = {"mv", "-f", "/tmp/a b", "/etc/c"};
    struct Case {
        bool root, x;
        const char *tool;
        std::string expected;
    } cases[] = {
        {true, true, nullptr, "mv -f \"/tmp/a b\" /etc/c"},
        {false, false, nullptr, "sudo mv -f \"/tmp/a b\" /etc/c"},
        {false, true, "gksudo", "gksudo -D Klv100lib mv -f \"/tmp/a b\" /etc/c"},
        {false, true, "kdesudo",
         "kdesudo --comment \"<b>Klv100lib</b> needs administrative privileges. Please enter "
         "your password.\" mv -f \"/tmp/a b\" /etc/c"},
        {false, true, "beesu", "beesu mv -f \"/tmp/a b\" /etc/c"},
        {false, true, "gnomesu", "gnomesu -c \"'mv' '-f' '/tmp/a b' '/etc/c'\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        FakeMachine m;
        m.root = c.root;
        m.xServer = c.x;
        if (c.tool) m.installed = {c.tool};
        CommandArgv argv;
        // In argv form the prefix is split into words without its own quotes ("-D", "Klv100lib");
        // in the joined text a word with a space comes back in double quotes. gnomesu gets the
        // whole command as one -c string with each word single-quoted.
        ASSERT_EQ(privileged_argv(cmd, &argv), 0);
        EXPECT_EQ(joinArgv(argv), c.expected);
        EXPECT_EQ(run_privileged(cmd, RUN_DISCARD_OUTPUT), 0);
        // run_privileged runs exactly the words privileged_argv builds and passes its flag
        // through.
        EXPECT_EQ(m.actions().back(), c.expected);
        EXPECT_EQ(m.flags.back(), RUN_DISCARD_OUTPUT);
    }
}

TEST(Privilege, GnomesuLineGivesBackTheWords)
{
    FakeMachine m;
    m.installed = {"gnomesu"};
    // runOthers lets commands other than the fake's probes really run, so sh can parse the line
    // below.
    m.runOthers = true;
    CommandArgv argv;
    // A single quote, shell expansions and a double quote: the single-quoted gnomesu line must
    // hand each word back unchanged.
    ASSERT_EQ(privileged_argv({"printf", "[%s]", "it's", "$HOME `x`", "a\"b"}, &argv), 0);
    // gnomesu, -c and the one quoted line.
    ASSERT_EQ(argv.size(), 3u);
    std::string out;
    ASSERT_EQ(run_command({"sh", "-c", argv[2]}, &out), 0);
    EXPECT_EQ(out, "[it's][$HOME `x`][a\"b]");
}

TEST(Privilege, NoFrontEndRunsNothing)
{
    FakeMachine m; // X running, nothing installed
    CommandArgv argv;
    // With X up and no front-end, each privileged entry point fails or builds nothing, and
    // m.actions() shows nothing ran.
    EXPECT_EQ(privileged_argv({"mv", "a", "b"}, &argv), -1);
    EXPECT_EQ(run_privileged({"mv", "a", "b"}), -1);
    EXPECT_EQ(stop_serial_service(false), -1);
    EXPECT_EQ(write_serial_screen_config("/dev/ttyS0"), -1);
    EXPECT_TRUE(boot_service_command(SERIAL_SERVICE_NAME, true, true).empty());
    EXPECT_TRUE(m.actions().empty());
}

TEST(Privilege, BootServiceCommands)
{
    ScratchRoot root;
    // The full-path tools sit under the scratch root, so a which probe for them checks that exact
    // path.
    const std::string sbin = root.path("/sbin/chkconfig");
    const std::string usbin = root.path("/usr/sbin/update-rc.d");
    const std::string svc = SERIAL_SERVICE_NAME;
    struct Case {
        std::set<std::string> installed;
        bool enable;
        std::vector<std::string> steps; // bare
        std::vector<std::string> probed;
    } cases[] = {
        {{"sysv-rc-conf", "chkconfig", "update-rc.d"},
         true,
         {"sysv-rc-conf --level 2345 " + svc + " on", "sysv-rc-conf --level 016 " + svc + " off"},
         {"sysv-rc-conf"}},
        {{"sysv-rc-conf"},
         false,
         {"sysv-rc-conf --level 0123456 " + svc + " off"},
         {"sysv-rc-conf"}},
        {{"chkconfig", "update-rc.d"},
         true,
         {"chkconfig --add " + svc},
         {"sysv-rc-conf", "chkconfig"}},
        {{"chkconfig"}, false, {"chkconfig --del " + svc}, {"sysv-rc-conf", "chkconfig"}},
        {{sbin}, true, {sbin + " --add " + svc}, {"sysv-rc-conf", "chkconfig", sbin}},
        {{sbin}, false, {sbin + " --del " + svc}, {"sysv-rc-conf", "chkconfig", sbin}},
        {{"update-rc.d", usbin},
         true,
         {"update-rc.d " + svc + " defaults 99"},
         {"sysv-rc-conf", "chkconfig", sbin, "update-rc.d"}},
        {{"update-rc.d"},
         false,
         {"update-rc.d -f " + svc + " remove"},
         {"sysv-rc-conf", "chkconfig", sbin, "update-rc.d"}},
        {{usbin},
         true,
         {usbin + " " + svc + " defaults 99"},
         {"sysv-rc-conf", "chkconfig", sbin, "update-rc.d", usbin}},
        {{usbin},
         false,
         {usbin + " -f " + svc + " remove"},
         {"sysv-rc-conf", "chkconfig", sbin, "update-rc.d", usbin}},
        {{}, true, {}, {"sysv-rc-conf", "chkconfig", sbin, "update-rc.d", usbin}},
    };
    // Tools are probed as sysv-rc-conf, chkconfig, the /sbin path, update-rc.d, then the /usr/sbin
    // path, stopping at the first found; enabling with sysv-rc-conf takes two steps, the others
    // one, and with no tool the list is empty after all five probes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.steps.empty() ? "(no tool)" : c.steps[0]);
        for (bool usePrefix : {false, true}) {
            FakeMachine m;
            // Without X the prefix is sudo, so usePrefix adds exactly "sudo " in front of each
            // step.
            m.xServer = false; // sudo
            m.installed = c.installed;
            std::vector<CommandArgv> steps =
                boot_service_command(SERIAL_SERVICE_NAME, c.enable, usePrefix);
            std::vector<std::string> got, expected, probed;
            for (const auto &s : steps)
                got.push_back(joinArgv(s));
            for (const auto &s : c.steps)
                expected.push_back(usePrefix ? "sudo " + s : s);
            EXPECT_EQ(got, expected) << "usePrefix " << usePrefix;
            for (const auto &cmd : m.commands)
                if (cmd.rfind("which ", 0) == 0) probed.push_back(cmd.substr(6));
            EXPECT_EQ(probed, c.probed);
            EXPECT_TRUE(m.actions().empty()); // built, not run
        }
    }
}

TEST(Privilege, StopSerialService)
{
    ScratchRoot root;
    const std::string script = root.path("/etc/init.d/klv100_connect_serial_screen");
    {
        FakeMachine m;
        m.root = true;
        // As root the script is called with no prefix and its output discarded; a status of 1 from
        // it fails the call.
        EXPECT_EQ(stop_serial_service(false), 0);
        EXPECT_EQ(m.actions(), std::vector<std::string>{script + " stop"});
        EXPECT_EQ(m.flags.back(), RUN_DISCARD_OUTPUT);
        m.status[script + " stop"] = 1;
        EXPECT_EQ(stop_serial_service(false), -1);
    }
    {
        // The stop's status does not count once the disable runs.
        FakeMachine m;
        m.xServer = false;
        m.installed = {"update-rc.d"};
        m.status["sudo " + script + " stop"] = 1;
        // With disable the stop runs and then the boot-service removal; only the removal's status
        // decides, so status 2 on it gives -1.
        EXPECT_EQ(stop_serial_service(true), 0);
        EXPECT_EQ(m.actions(), (std::vector<std::string>{
                                   "sudo " + script + " stop",
                                   "sudo update-rc.d -f klv100_connect_serial_screen remove"}));
        m.status["sudo update-rc.d -f klv100_connect_serial_screen remove"] = 2;
        EXPECT_EQ(stop_serial_service(true), -1);
    }
    {
        // No tool: the stop has already run.
        FakeMachine m;
        m.root = true;
        // With no boot tool the disable step fails after the stop has run.
        EXPECT_EQ(stop_serial_service(true), -1);
        EXPECT_EQ(m.actions(), std::vector<std::string>{script + " stop"});
    }
}

TEST(Privilege, SerialDeviceIsChecked)
{
    // Accepted only as an absolute path under /dev/ with a name after it, with no whitespace or
    // control characters and no ".." component; a ";" is allowed.
    const struct {
        const char *device;
        bool ok;
    } cases[] = {
        {"/dev/ttyS0", true},
        {"/dev/serial/by-id/usb-X_1-if00", true},
        {"/dev/ttyUSB0;reboot", true}, // a file name, never a command word
        {"ttyS0", false},
        {"/dev/", false},
        {"/tmp/ttyS0", false},
        {"/devices/x", false},
        {"/dev/tty S0", false},
        {"/dev/ttyS0\n", false},
        {"/dev/tty\tS0", false},
        {"/dev/tty\x7f", false},
        {"/dev/../etc/shadow", false},
        {"/dev/x/..", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device ? c.device : "(null)");
        EXPECT_EQ(valid_serial_device(c.device), c.ok);
        if (!c.ok) {
            FakeMachine m;
            m.root = true;
            errno = 0;
            // A rejected device fails with EINVAL before any command, the root probe included, as
            // m.commands stays empty.
            EXPECT_EQ(write_serial_screen_config(c.device), -1);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(connect_serial_screen(c.device), -1);
            EXPECT_TRUE(m.commands.empty());
        }
    }
}

TEST(Privilege, SerialConfigAsRootIsWrittenInPlace)
{
    ScratchRoot root;
    FakeMachine m;
    m.root = true;
    // As root the file is written directly, device plus newline, with no command run and nothing
    // left in /tmp.
    ASSERT_EQ(write_serial_screen_config("/dev/ttyS1"), 0);
    EXPECT_EQ(ScratchRoot::read(root.path("/etc/klv100_connect_serial_screen.conf")),
              "/dev/ttyS1\n");
    EXPECT_TRUE(m.actions().empty());
    EXPECT_TRUE(root.list("/tmp").empty());
}

TEST(Privilege, SerialConfigAsUserGoesThroughAPrivateScratchFile)
{
    ScratchRoot root;
    const std::string etc = root.path("/etc/klv100_connect_serial_screen.conf");
    FakeMachine m;
    m.xServer = false;
    std::string scratch, content;
    mode_t dirMode = 0, fileMode = 0;
    // The scratch file exists only until the move, so the hook reads it and its modes while mv
    // runs; argv is sudo, mv, -f, -T, --, scratch, target, so the scratch path is argv[5].
    m.onCommand = [&](const CommandArgv &argv) {
        if (argv.size() > 1 && argv[1] == "mv") {
            scratch = argv[5];
            content = ScratchRoot::read(scratch);
            struct stat st;
            if (stat(scratch.c_str(), &st) == 0) fileMode = st.st_mode & 07777;
            if (stat(std::filesystem::path(scratch).parent_path().c_str(), &st) == 0)
                dirMode = st.st_mode & 07777;
        }
    };
    ASSERT_EQ(write_serial_screen_config("/dev/ttyUSB3"), 0);
    ASSERT_FALSE(scratch.empty());
    // mv -T treats the target as a file, never a directory to move into; chown then gives the file
    // to root.
    EXPECT_EQ(m.actions(), (std::vector<std::string>{"sudo mv -f -T -- " + scratch + " " + etc,
                                                     "sudo chown root:root -- " + etc}));
    EXPECT_EQ(m.flags.back(), RUN_DISCARD_OUTPUT);
    EXPECT_EQ(content, "/dev/ttyUSB3\n");
    // Its own directory under /tmp, not a name another user can predict.
    const std::string tmp = root.path("/tmp/");
    EXPECT_EQ(scratch.rfind(tmp + "kelset.", 0), 0u) << scratch;
    EXPECT_NE(scratch, tmp + "klv100_connect_serial_screen.conf");
    // The scratch directory is open only to its owner (0700); the file itself is 0644.
    EXPECT_EQ(dirMode, 0700u);
    EXPECT_EQ(fileMode, 0644u);
    EXPECT_TRUE(root.list("/tmp").empty()); // cleaned up afterwards

    // A refused move: no chown, failure, nothing left behind.
    m.commands.clear();
    m.onCommand = [&](const CommandArgv &argv) {
        // Any mv gets status 1, so the move is refused.
        if (argv.size() > 1 && argv[1] == "mv") m.status[joinArgv(argv)] = 1;
    };
    EXPECT_EQ(write_serial_screen_config("/dev/ttyUSB3"), -1);
    // After a refused move no chown runs, and the scratch directory is still removed.
    ASSERT_EQ(m.actions().size(), 1u);
    EXPECT_EQ(m.actions()[0].rfind("sudo mv -f -T -- ", 0), 0u);
    EXPECT_TRUE(root.list("/tmp").empty());
}

TEST(Privilege, RestartAndConnect)
{
    ScratchRoot root;
    const std::string script = root.path("/etc/init.d/klv100_connect_serial_screen");
    {
        FakeMachine m;
        m.root = true;
        m.installed = {"chkconfig"};
        // As root, connect writes the config, runs the script's restart, then enables the service
        // with the one boot tool installed.
        EXPECT_EQ(connect_serial_screen("/dev/ttyS0"), 0);
        EXPECT_EQ(m.actions(),
                  (std::vector<std::string>{script + " restart",
                                            "chkconfig --add klv100_connect_serial_screen"}));
        EXPECT_EQ(ScratchRoot::read(root.path("/etc/klv100_connect_serial_screen.conf")),
                  "/dev/ttyS0\n");
        m.commands.clear();
        m.status[script + " restart"] = 1;
        // A failed restart fails restart_serial_service, and connect stops at it: two restarts in
        // the log and no chkconfig.
        EXPECT_EQ(restart_serial_service("/dev/ttyS0"), -1);
        EXPECT_EQ(connect_serial_screen("/dev/ttyS0"), -1);
        EXPECT_EQ(m.actions(),
                  (std::vector<std::string>{script + " restart", script + " restart"}));
    }
    {
        FakeMachine m;
        m.root = true;
        // Without a boot tool the restart still runs and only the enable step fails.
        EXPECT_EQ(connect_serial_screen("/dev/ttyS0"), -1); // no boot tool
        EXPECT_EQ(m.actions(), std::vector<std::string>{script + " restart"});
    }
}

TEST(Privilege, TrimWhitespace)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"  mv -f a b \t\n", "mv -f a b"}, {"x", "x"}, {"   ", ""}, {"", ""}, {"a  b", "a  b"}};
    for (const auto &c : cases) {
        char buf[64];
        strcpy(buf, c.in);
        // Trimming is in place: the same pointer comes back, both ends lose spaces, tabs and
        // newlines, inner runs of spaces stay, and all-blank input becomes "".
        EXPECT_EQ(trim_whitespace(buf), buf);
        EXPECT_STREQ(buf, c.out);
    }
    // A null pointer is returned as it is.
    EXPECT_EQ(trim_whitespace(nullptr), nullptr);
}
