// Gaining root rights through a front-end, the boot-service tools and the
// serial-screen service.
#include "kelctrl.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "scratch.h"

namespace
{

// One way of running a command with root rights. The prefix text is only for reporting; the words
// are the argv entries actually placed in front of the command.
struct FrontEnd {
    const char *tool;   // probed with which
    const char *prefix; // the prefix text as reported
    // What goes in front of the command, padded with null: plain pointers,
    // so that the table costs nothing at start-up.
    std::array<const char *, 3> words;
    bool oneLine; // takes the command as a single shell line
};

// kRoot adds no words, so commands run unchanged; callers test its empty prefix to skip the
// privilege step.
const FrontEnd kRoot = {nullptr, "", {}, false};
const FrontEnd kSudo = {nullptr, "sudo", {"sudo"}, false};
// These are tried in this order and the first one installed wins. gnomesu is the only one that
// takes the command as a single shell line after "-c".
const FrontEnd kGraphical[] = {
    {"gksudo", "gksudo -D \"Klv100lib\"", {"gksudo", "-D", "Klv100lib"}, false},
    {"kdesudo",
     "kdesudo --comment \"<b>Klv100lib</b> needs administrative privileges. Please enter your "
     "password.\"",
     {"kdesudo", "--comment",
      "<b>Klv100lib</b> needs administrative privileges. Please enter your password."},
     false},
    {"beesu", "beesu", {"beesu"}, false},
    {"gnomesu", "gnomesu -c", {"gnomesu", "-c"}, true},
};

// The cached choice, cleared only by forget_privilege_prefix. It stays null when no front-end was
// found, so the probes run again on the next call.
const FrontEnd *g_frontEnd = nullptr;

bool installed(const std::string &tool)
{
    // which exits 0 only when the tool is found on PATH; its output is discarded.
    return run_command({"which", tool}, nullptr, RUN_DISCARD_OUTPUT) == 0;
}

const FrontEnd *front_end()
{
    // Root is checked first (id -u prints 0), then sudo when no display answers, then the
    // graphical front-ends.
    if (g_frontEnd) return g_frontEnd;
    // Fixed probe texts: nothing from outside goes into them.
    if (run_command({"sh", "-c", "id -u | grep ^0$ > /dev/null"}) == 0) {
        g_frontEnd = &kRoot;
    } else if (!own_display_reachable()) {
        g_frontEnd = &kSudo;
    } else {
        for (const auto &fe : kGraphical) {
            if (installed(fe.tool)) {
                g_frontEnd = &fe;
                break;
            }
        }
    }
    return g_frontEnd;
}

// Whether a stream socket accepts a connection; a full backlog still means
// that something listens.
bool connects(int fd, const sockaddr *addr, socklen_t len)
{
    // A nonblocking connect usually reports EINPROGRESS; poll then waits up to 1000 ms for
    // writability, and SO_ERROR tells whether the connect completed. The descriptor is closed in
    // every case, so callers hand it over.
    bool ok = connect(fd, addr, len) == 0 || errno == EAGAIN;
    if (!ok && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int err = 0;
        socklen_t errLen = sizeof err;
        ok = poll(&p, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) == 0 &&
             err == 0;
    }
    close(fd);
    return ok;
}

bool unix_socket_answers(const std::string &name, bool abstract)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t skip = abstract ? 1 : 0; // an abstract name starts with a zero byte
    // The name must fit in sun_path with one byte to spare, counting the leading zero byte of an
    // abstract name.
    if (name.empty() || name.size() + skip >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path + skip, name.data(), name.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The length covers only the bytes in use. For an abstract name this matters, because trailing
    // zero bytes would count as part of the name.
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + skip + name.size());
    return connects(fd, reinterpret_cast<const sockaddr *>(&addr), len);
}

bool tcp_answers(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    // AI_NUMERICSERV makes the port plain decimal text with no service lookup. Each returned
    // address is tried until one connects.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool ok = false;
    for (addrinfo *a = found; a && !ok; a = a->ai_next) {
        int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd >= 0) ok = connects(fd, a->ai_addr, a->ai_addrlen);
    }
    freeaddrinfo(found);
    return ok;
}

// DISPLAY is [host]:number[.screen]: a local server listens on
// /tmp/.X11-unix/X<number> (and the abstract name of that path), a remote one
// on TCP port 6000 + number.
bool x_display_answers(const std::string &display)
{
    // The last colon is taken, so "localhost:10.0" gives host "localhost", number "10" and port
    // 6010, while "host::0" leaves a host ending in ':' and is refused below.
    size_t colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = display.substr(0, colon);
    size_t end = display.find('.', colon + 1);
    std::string number =
        display.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    // At most five digits keeps stoi from overflowing; the port check below then rejects values
    // such as 60000.
    if (number.empty() || number.size() > 5 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int n = std::stoi(number);
    if (host.empty() || host == "unix") {
        // The abstract name is tried first, then the socket file under the sysroot.
        std::string socketPath = "/tmp/.X11-unix/X" + number;
        return unix_socket_answers(socketPath, true) ||
               unix_socket_answers(sysroot_path(socketPath.c_str()), false);
    }
    if (host.back() == ':' || 6000 + n > 65535) return false; // DECnet, or no port
    return tcp_answers(host, 6000 + n);
}

bool wayland_display_answers(const std::string &name)
{
    // Absolute names are used as they stand, and others are taken relative to XDG_RUNTIME_DIR, for
    // example "wayland-0". The name is never empty here because the caller checks it.
    if (name[0] == '/') return unix_socket_answers(name, false);
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    return unix_socket_answers(std::string(runtime) + "/" + name, false);
}

// One word as the shell reads it back unchanged.
std::string shell_quote(const std::string &word)
{
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so "it's"
    // becomes 'it'\''s'.
    std::string q = "'";
    for (char c : word) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

const char *const kServiceConfig = "/etc/klv100_connect_serial_screen.conf";

std::string service_script(const char *service)
{
    return sysroot_path("/etc/init.d/") + service;
}

int run_service_action(const char *action)
{
    // The service's init script runs with root rights, with the action as its only argument.
    return run_privileged({service_script(SERIAL_SERVICE_NAME), action}, RUN_DISCARD_OUTPUT);
}

// The boot-service tools in the order they are preferred.
enum class BootTool { SysvRcConf, Chkconfig, UpdateRcD };
// Pairs a tool kind with the name or path used both to probe for it and to run it.
struct BootToolProbe {
    BootTool tool;
    std::string program;
};

// Each inner vector is one command, and a chain runs them in order. sysv-rc-conf turns runlevels
// 2345 on and 016 off, or all seven off. chkconfig uses --add or --del. update-rc.d uses defaults
// with sequence 99, or a forced remove.
std::vector<CommandArgv> boot_steps(BootTool tool, const std::string &program,
                                    const std::string &service, bool enable)
{
    switch (tool) {
    case BootTool::SysvRcConf:
        if (enable)
            return {{program, "--level", "2345", service, "on"},
                    {program, "--level", "016", service, "off"}};
        return {{program, "--level", "0123456", service, "off"}};
    case BootTool::Chkconfig:
        return {{program, enable ? "--add" : "--del", service}};
    case BootTool::UpdateRcD:
        if (enable) return {{program, service, "defaults", "99"}};
        return {{program, "-f", service, "remove"}};
    }
    // Reached only for a value outside the enum; the empty result means no steps.
    return {};
}

} // namespace

// Wayland is tried first, and X only when Wayland is unset or does not answer. Empty variables
// count as unset.
bool own_display_reachable()
{
    const char *wayland = getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland && wayland_display_answers(wayland)) return true;
    const char *x = getenv("DISPLAY");
    return x && *x && x_display_answers(x);
}

const char *privilege_prefix()
{
    const FrontEnd *fe = front_end();
    // Null when no front-end could be found.
    return fe ? fe->prefix : nullptr;
}

void forget_privilege_prefix()
{
    // The next call runs the probes again.
    g_frontEnd = nullptr;
}

// Builds the front-end words (null padding skipped) followed by the command, either as separate
// words or as one shell-quoted line. For example, gnomesu with {"cp","a b","c"} gives
// {"gnomesu","-c","'cp' 'a b' 'c'"}. out is left untouched on failure.
int privileged_argv(const CommandArgv &command, CommandArgv *out)
{
    if (command.empty() || !out) {
        errno = EINVAL;
        return -1;
    }
    const FrontEnd *fe = front_end();
    if (!fe) {
        errno = EPERM;
        return -1;
    }
    CommandArgv argv;
    for (const char *w : fe->words)
        if (w) argv.emplace_back(w);
    if (fe->oneLine) {
        std::string line;
        for (const auto &w : command) {
            if (!line.empty()) line += ' ';
            line += shell_quote(w);
        }
        argv.push_back(line);
    } else {
        argv.insert(argv.end(), command.begin(), command.end());
    }
    *out = std::move(argv);
    return 0;
}

int run_privileged(const CommandArgv &command, unsigned flags, std::string *output)
{
    CommandArgv argv;
    if (privileged_argv(command, &argv) != 0) return -1;
    int status = run_command(argv, output, flags);
    // The caller reports errno: a status alone would leave it at whatever it was.
    if (status > 0) {
        // A zero status leaves errno alone, and a negative one keeps the errno set by run_command.
        if (status == 127)
            errno = ENOENT; // the shell's "command not found"
        else if (status == 126)
            errno = EACCES;
        else if (status > 128)
            errno = EINTR; // ended by a signal
        else
            errno = EPERM; // refused rights, or the command itself failed
    }
    return status;
}

// Uses the first installed tool in the probe list: by name on PATH first, then at fixed paths
// under the sysroot. With usePrefix each step is wrapped by privileged_argv. Having no tool or a
// failed wrap gives an empty vector, which callers treat as failure.
std::vector<CommandArgv> boot_service_command(const char *service, bool enable, bool usePrefix)
{
    if (!service || !*service) return {};
    const BootToolProbe probes[] = {
        {BootTool::SysvRcConf, "sysv-rc-conf"},
        {BootTool::Chkconfig, "chkconfig"},
        {BootTool::Chkconfig, sysroot_path("/sbin/chkconfig")},
        {BootTool::UpdateRcD, "update-rc.d"},
        {BootTool::UpdateRcD, sysroot_path("/usr/sbin/update-rc.d")},
    };
    for (const auto &p : probes) {
        if (!installed(p.program)) continue;
        std::vector<CommandArgv> steps = boot_steps(p.tool, p.program, service, enable);
        if (usePrefix) {
            for (auto &step : steps) {
                CommandArgv full;
                if (privileged_argv(step, &full) != 0) return {};
                step = std::move(full);
            }
        }
        return steps;
    }
    return {};
}

bool valid_serial_device(const char *device)
{
    // The path must start with "/dev/" and name something after it. Spaces and control characters
    // (c <= ' ', or DEL) are rejected.
    if (!device || strncmp(device, "/dev/", 5) != 0 || device[5] == '\0') return false;
    for (const char *p = device; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7f) return false;
    }
    // "/dev/../etc/x" is not under /dev.
    std::string path = device;
    size_t start = 0;
    // Splits on '/' and rejects any component that is exactly "..". Using start <= size also
    // checks the last component, so "/dev/ttyS0/.." fails while "/dev/..x" passes.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

int stop_serial_service(bool disableAtBoot)
{
    const char *prefix = privilege_prefix();
    // A null prefix means rights cannot be gained, so nothing is run.
    if (!prefix) return -1;
    int status = run_service_action("stop");
    // Without disabling, only the stop result counts; with disabling, only the boot-service chain
    // decides the result.
    if (!disableAtBoot) return status == 0 ? 0 : -1;
    std::vector<CommandArgv> steps =
        boot_service_command(SERIAL_SERVICE_NAME, false, *prefix != '\0');
    if (steps.empty()) return -1;
    return run_command_chain(steps, RUN_DISCARD_OUTPUT) == 0 ? 0 : -1;
}

int write_serial_screen_config(const char *device)
{
    if (!valid_serial_device(device)) {
        errno = EINVAL;
        return -1;
    }
    const char *prefix = privilege_prefix();
    if (!prefix) return -1;
    std::string line = std::string(device) + "\n";
    std::string target = sysroot_path(kServiceConfig);
    // As root the file is written directly; otherwise it goes to a scratch file that is then
    // installed with root rights.
    if (!*prefix) {
        int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        int r = write_whole(fd, line);
        // The write's errno is saved so that close cannot overwrite it; close's errno is used only
        // when the write itself succeeded.
        int e = errno;
        if (close(fd) != 0 && r == 0) {
            r = -1;
            e = errno;
        }
        errno = e;
        return r;
    }
    ScratchFile scratch("klv100_connect_serial_screen.conf");
    if (scratch.write(line) != 0) return -1;
    return install_as_root(scratch.path(), target, RUN_DISCARD_OUTPUT);
}

int restart_serial_service(const char *device)
{
    // The config is written before the restart so the service starts with the new device.
    if (write_serial_screen_config(device) != 0) return -1;
    return run_service_action("restart") == 0 ? 0 : -1;
}

int connect_serial_screen(const char *device)
{
    if (restart_serial_service(device) != 0) return -1;
    const char *prefix = privilege_prefix();
    if (!prefix) return -1;
    std::vector<CommandArgv> steps =
        boot_service_command(SERIAL_SERVICE_NAME, true, *prefix != '\0');
    if (steps.empty()) return -1;
    return run_command_chain(steps, RUN_DISCARD_OUTPUT) == 0 ? 0 : -1;
}

char *trim_whitespace(char *text)
{
    // Works in place: the text after leading whitespace is moved to the start with memmove,
    // because the regions overlap, and trailing whitespace is cut off. For example, "  ab \n"
    // becomes "ab". The same pointer is returned.
    if (!text || !*text) return text;
    char *start = text;
    while (*start && isspace(static_cast<unsigned char>(*start)))
        ++start;
    size_t n = strlen(start);
    while (n > 0 && isspace(static_cast<unsigned char>(start[n - 1])))
        --n;
    memmove(text, start, n);
    text[n] = '\0';
    return text;
}
