/*
 * Runs one klvsim process for each SimMount. The constructor sweeps dead mounts left under the
 * scratch base, makes a fresh scratch sysroot, forks klvsim with a control socket and the mount
 * point, and polls until the FUSE mount is live and a ping is answered. Every control call goes
 * through request(), which connects lazily, sends one command line and gathers reply lines; ctl()
 * turns failures into test failures, or into a note while refuses() runs. stop(), run by the
 * destructor and before each constructor throw, quits and reaps klvsim, unmounts by escalating
 * means and removes the scratch directories.
 */
#include "simmount.h"

#include "filetext.h"
#include "linereader.h"
#include "scratchdir.h"
#include "sim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef KLVSIM_PATH
#error KLVSIM_PATH must name the klvsim executable
#endif

namespace
{

using Clock = std::chrono::steady_clock;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Live or dead FUSE mount on `dir` (a dead one fails stat with ENOTCONN).
bool isMounted(const std::string &dir)
{
    // A live mount shows a device number different from its parent directory's; ECONNABORTED also
    // counts as a dead mount.
    struct stat mp, parent;
    if (stat(dir.c_str(), &mp) != 0) return errno == ENOTCONN || errno == ECONNABORTED;
    // The parent is everything before the last slash, so dir is expected without a trailing slash:
    // with one, up names dir itself, and a live mount reads as not mounted.
    std::string up = dir.substr(0, dir.rfind('/'));
    if (stat(up.c_str(), &parent) != 0) return false;
    return mp.st_dev != parent.st_dev;
}

// Wait for pid up to ms; true if it was reaped.
bool reap(int pid, int ms)
{
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int st;
        pid_t r = waitpid(pid, &st, WNOHANG);
        // ECHILD means pid is no longer a child that can be waited for, which counts as gone;
        // other errors keep polling until the deadline.
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (Clock::now() >= end) return false;
        sleepMs(5);
    }
}

void runFusermountUnmount(const std::string &dir)
{
    pid_t pid = fork();
    if (pid == 0) {
        // The child silences fusermount3's stdout and stderr; -u -z unmounts lazily, and exit
        // status 127 marks a failed exec.
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("fusermount3", "fusermount3", "-u", "-z", dir.c_str(), (char *)nullptr);
        _exit(127);
    }
    // Waits up to 5 s; a helper still running after that is not waited for.
    if (pid > 0) reap(pid, 5000);
}

// /proc/self/mounts writes blanks and the like as \ooo.
std::string unescapeMountField(const std::string &in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // Needs three characters after the backslash, all of them octal digits: "\040" becomes
        // char 32 (a space), and i then skips past the digits.
        if (in[i] == '\\' && i + 3 < in.size() &&
            in.find_first_not_of("01234567", i + 1) >= i + 4) {
            out += char(std::stoi(in.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += in[i];
        }
    }
    return out;
}

} // namespace

void sweepDeadSimMounts(const std::string &base)
{
    // A mount point is accepted only as prefix + six characters + suffix, with no slash among the
    // six, which is the shape mkdtemp gives the constructor's template.
    const std::string prefix = base + "/klvsim.", suffix = "/sys/module";
    std::vector<std::string> dead;
    std::ifstream in("/proc/self/mounts");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dev, mp, type;
        if (!(fields >> dev >> mp >> type) || type != "fuse.klvsim") continue;
        // Unescaped before comparing, since a base with blanks in it shows up as \040 in the
        // mounts file.
        mp = unescapeMountField(mp);
        // Only a scratch dir of this fixture's own naming: <base>/klvsim.XXXXXX/sys/module.
        if (mp.size() != prefix.size() + 6 + suffix.size() || mp.rfind(prefix, 0) != 0 ||
            mp.compare(mp.size() - suffix.size(), suffix.size(), suffix) != 0 ||
            mp.find('/', prefix.size()) != prefix.size() + 6)
            continue;
        // A live klvsim answers; a dead mount's stat fails with ENOTCONN.
        struct stat st;
        if (stat(mp.c_str(), &st) == 0 || errno != ENOTCONN) continue;
        dead.push_back(mp);
    }
    // Removal waits until the mounts file has been read. Each dead mount gets a lazy unmount, then
    // a detach, and is skipped if it is still mounted, so removeTree never walks into it.
    for (const std::string &mp : dead) {
        runFusermountUnmount(mp);
        if (isMounted(mp)) umount2(mp.c_str(), MNT_DETACH);
        if (isMounted(mp)) continue;
        // Removes the whole klvsim.XXXXXX directory: the mount point minus "/sys/module".
        removeTree(mp.substr(0, mp.size() - suffix.size()));
    }
}

bool simUnescape(const std::string &s, std::string &out)
{
    return klvsim::cUnescape(s, out);
}

bool parseSimLogLine(const std::string &line, SimLogEntry &out)
{
    // For a line like write 200/a "1\n" 2 0.5: the op runs up to the first space, the path up to
    // the second, and a quote must follow directly.
    size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos) return false;
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || sp2 + 1 >= line.size() || line[sp2 + 1] != '"') return false;
    size_t q = sp2 + 2;
    // Stops at the closing quote, stepping over two characters at each backslash so an escaped
    // quote does not end the bytes; with no closing quote, the line is rejected.
    while (q < line.size() && line[q] != '"')
        q += line[q] == '\\' ? 2 : 1;
    if (q >= line.size()) return false;
    SimLogEntry e;
    e.op = line.substr(0, sp1);
    e.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (!simUnescape(line.substr(sp2 + 2, q - sp2 - 2), e.bytes)) return false;
    std::istringstream rest(line.substr(q + 1));
    // After the quote come the result (long) and the time in ms (double); both must parse, and out
    // is written only on success.
    if (!(rest >> e.result >> e.ms)) return false;
    out = std::move(e);
    return true;
}

SimMount::SimMount(std::vector<std::string> args)
{
    const std::string base = scratchBase();
    // A run killed with its klvsim (a timeout's SIGKILL) may have left one.
    sweepDeadSimMounts(base);
    // mkdtemp replaces the six X's in place, which is why the template is passed as writable data.
    std::string tmpl = base + "/klvsim.XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("SimMount: mkdtemp in " + base + ": " + strerror(errno));
    root_ = tmpl;
    mkdir((root_ + "/sys").c_str(), 0755);
    mkdir(mountPoint().c_str(), 0755);
    sock_ = root_ + "/klvsim.sock";
    // A Unix socket path, with its terminating NUL, must fit in sun_path, so a deep scratch base
    // sends the socket to a shorter directory.
    if (sock_.size() >= sizeof(sockaddr_un::sun_path)) {
        // A shorter dir of its own for the socket: under the same base while
        // the path still fits a socket address, else under /tmp.
        std::string t = base + "/klvsock.XXXXXX";
        // The + 2 leaves room for the "/s" appended below.
        if (t.size() + 2 >= sizeof(sockaddr_un::sun_path)) t = "/tmp/klvsock.XXXXXX";
        if (!mkdtemp(t.data()))
            throw std::runtime_error("SimMount: mkdtemp " + t + ": " + strerror(errno));
        sockDir_ = t;
        sock_ = t + "/s";
    }

    // argv holds klvsim's path, the caller's args, then --control <socket>, with the mount point
    // last; its pointers stay valid because argvS outlives execv.
    std::vector<std::string> argvS = {KLVSIM_PATH};
    argvS.insert(argvS.end(), args.begin(), args.end());
    argvS.insert(argvS.end(), {"--control", sock_, mountPoint()});
    std::vector<char *> argv;
    for (auto &s : argvS)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::string errFile = root_ + "/klvsim.err";

    // Taken before the fork, so the child can tell whether its parent has already died.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        // stop() cleans up the scratch directories, because a constructor that throws runs no
        // destructor.
        stop();
        throw std::runtime_error(std::string("SimMount: fork: ") + strerror(errno));
    }
    if (pid == 0) {
        // klvsim goes down (and unmounts) with the test process. Its own
        // session keeps a kill of the test's process group (a timeout) from
        // taking klvsim and its unmount helper down before they unmount.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would ever come; the child
        // sees this as a changed parent pid after reparenting, and gives up.
        if (getppid() != parent) _exit(1);
        setsid();
        int in = open("/dev/null", O_RDONLY);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in >= 0) dup2(in, 0);
        if (err >= 0) {
            dup2(err, 1);
            dup2(err, 2);
        }
        // execv returns only on failure, hence _exit(127), which also skips the parent's copied
        // atexit handlers and buffers.
        execv(argv[0], argv.data());
        _exit(127);
    }
    pid_ = pid;

    // Generous: sanitizer builds on a loaded machine start slowly.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        int st;
        // An early exit means klvsim failed to start; pid_ is cleared first, so stop() does not
        // try to quit or reap it.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            std::string msg =
                "SimMount: klvsim exited (status " + std::to_string(st) + "): " + stderrText();
            stop();
            throw std::runtime_error(msg);
        }
        std::string payload, err;
        // Ready only once the mount is live and klvsim also answers a ping over the control
        // socket.
        if (isMounted(mountPoint()) && request("ping", payload, err)) break;
        if (Clock::now() >= deadline) {
            std::string msg = "SimMount: klvsim did not come up within 10 s: " + stderrText();
            stop();
            throw std::runtime_error(msg);
        }
        sleepMs(10);
    }
}

SimMount::~SimMount()
{
    stop(); // rootEnv_ puts KELSET_SYSROOT back after
}

void SimMount::stop()
{
    // Shutdown escalates: a quit command with 3 s to exit, then SIGTERM with 2 s, then SIGKILL
    // with 2 s more.
    if (pid_ > 0) {
        std::string payload, err;
        // The result is ignored, because a klvsim that cannot answer is handled by the signals
        // below.
        request("quit", payload, err);
        if (!reap(pid_, 3000)) {
            kill(pid_, SIGTERM);
            if (!reap(pid_, 2000)) {
                kill(pid_, SIGKILL);
                reap(pid_, 2000);
            }
        }
        pid_ = -1;
    }
    closeCtl();
    if (!root_.empty()) {
        std::string mp = mountPoint();
        // auto_unmount's helper may still be finishing: give it a moment.
        for (int i = 0; i < 50 && isMounted(mp); ++i)
            sleepMs(10);
        // If the mount is still there after up to 500 ms (50 × 10 ms), a lazy fusermount3 unmount
        // is tried, then a detach.
        if (isMounted(mp)) runFusermountUnmount(mp);
        if (isMounted(mp)) umount2(mp.c_str(), MNT_DETACH);
        // Never into a mount that is somehow still there.
        removeTree(root_);
        // Clearing root_ makes a second stop() skip this block.
        root_.clear();
    }
    if (!sockDir_.empty()) {
        // The socket file is removed first, so rmdir finds the directory empty.
        unlink(sock_.c_str());
        rmdir(sockDir_.c_str());
        sockDir_.clear();
    }
}

bool SimMount::connectCtl()
{
    // Once made, the connection is reused by every request until closeCtl().
    if (fd_ >= 0) return true;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and at most size - 1 bytes are copied, so sun_path stays NUL-terminated.
    strncpy(addr.sun_path, sock_.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, (sockaddr *)&addr, sizeof addr) != 0) {
        close(fd);
        return false;
    }
    // 10 s timeouts on sending and receiving keep a stuck klvsim from hanging the test
    // indefinitely.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    fd_ = fd;
    // The reader is bound to this fd, and closeCtl() resets it before the fd is closed.
    reader_ = std::make_unique<klvsim::LineReader>(fd_);
    return true;
}

void SimMount::closeCtl()
{
    reader_.reset();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool SimMount::request(const std::string &cmd, std::string &payload, std::string &err)
{
    payload.clear();
    err.clear();
    if (!connectCtl()) {
        err = "cannot connect to " + sock_;
        return false;
    }
    // A failed send closes the connection, so the next request reconnects.
    if (!klvsim::sendAll(fd_, cmd + "\n")) {
        err = "send failed";
        closeCtl();
        return false;
    }
    bool first = true;
    // Joins reply lines with "\n" between them: the lines "a" and "b" give "a\nb".
    auto add = [&](const std::string &l) {
        if (!first) payload += "\n";
        payload += l;
        first = false;
    };
    switch (klvsim::readReply(*reader_, add, err)) {
    case klvsim::ReplyEnd::Ok:
        return true;
    // After ERR the connection stays open for further commands.
    case klvsim::ReplyEnd::Err:
        return false;
    case klvsim::ReplyEnd::Lost:
        break;
    }
    // A lost reply leaves the stream out of step, so it is closed and the next request reconnects.
    err = "connection to klvsim lost";
    closeCtl();
    return false;
}

bool SimMount::ctlOk(const std::string &cmd, std::string *payload)
{
    std::string p, err;
    bool ok = request(cmd, p, err);
    // On failure, the caller's payload receives the error text instead.
    if (payload) *payload = ok ? p : err;
    return ok;
}

std::string SimMount::ctl(const std::string &cmd)
{
    std::string p, err;
    if (!request(cmd, p, err)) {
        // Inside refuses(), a failure is only noted, and the test goes on.
        if (tolerant_) {
            refused_ = true;
            return "";
        }
        ADD_FAILURE() << "klvsim command \"" << cmd << "\" failed: " << err;
        return "";
    }
    return p;
}

std::vector<SimLogEntry> SimMount::log()
{
    std::vector<SimLogEntry> out;
    // Each call fetches the whole current log; a failed ctl returns "", so the list comes back
    // empty.
    std::istringstream in(ctl("log"));
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines are skipped; a line that fails to parse fails the test but does not stop the
        // others.
        if (line.empty()) continue;
        SimLogEntry e;
        if (parseSimLogLine(line, e))
            out.push_back(e);
        else
            ADD_FAILURE() << "unparsable klvsim log line: " << line;
    }
    return out;
}

void SimMount::clearLog()
{
    ctl("log clear");
}

namespace
{

const char *opWord(SimOp op)
{
    switch (op) {
    case SimOp::Read:
        return "read";
    case SimOp::Write:
        return "write";
    case SimOp::Open:
        return "open";
    case SimOp::Any:
        break;
    }
    return "any";
}

std::string paramHead(int family, SimParam kind, unsigned id)
{
    char hex[8];
    // At least two upper-case hex digits: id 5 gives "05", so family 200, Config, 5 gives "param
    // 200 config 05".
    snprintf(hex, sizeof hex, "%02X", id);
    return "param " + std::to_string(family) +
           (kind == SimParam::Config ? " config " : " status ") + hex;
}

} // namespace

void SimMount::inject(const std::string &rel, int err, unsigned count, SimOp op, unsigned after)
{
    // By name where klvsim knows one, so that its replies and our failures read alike.
    const char *name = klvsim::errnoName(err);
    // For example, rel "200/x", count 2, SimOp::Read and after 3 give "inject 200/x <errno> 2 read
    // after 3"; after 0 leaves out the clause.
    ctl("inject " + rel + " " + (name ? std::string(name) : std::to_string(err)) + " " +
        std::to_string(count) + " " + opWord(op) +
        (after ? " after " + std::to_string(after) : std::string()));
}

void SimMount::param(int family, SimParam kind, unsigned id, unsigned value)
{
    ctl(paramHead(family, kind, id) + " " + hex4(value));
}

std::string SimMount::param(int family, SimParam kind, unsigned id)
{
    return ctl(paramHead(family, kind, id));
}

void SimMount::set(const std::string &rel, const std::string &text)
{
    ctl("set " + rel + " " + text);
}

void SimMount::unset(const std::string &rel)
{
    ctl("unset " + rel);
}

std::string SimMount::get(const std::string &rel)
{
    return ctl("get " + rel);
}

const char *simModeWord(SimMode mode)
{
    return mode == SimMode::App ? "app" : mode == SimMode::Bl ? "bl" : "none";
}

void SimMount::mode(int family, SimMode mode, std::optional<unsigned> delayMs)
{
    // The delay is sent only when given: family 200, Bl and 50 give "mode 200 bl 50".
    ctl("mode " + std::to_string(family) + " " + simModeWord(mode) +
        (delayMs ? " " + std::to_string(*delayMs) : std::string()));
}

void SimMount::touch(int family, int x, int y, std::optional<int> level)
{
    ctl("touch " + std::to_string(family) + " " + std::to_string(x) + " " + std::to_string(y) +
        (level ? " " + std::to_string(*level) : std::string()));
}

void SimMount::untouch(int family)
{
    ctl("untouch " + std::to_string(family));
}

void SimMount::delay(const std::string &rel, unsigned ms, std::optional<unsigned> count)
{
    ctl("delay " + rel + " " + std::to_string(ms) +
        (count ? " " + std::to_string(*count) : std::string()));
}

void SimMount::setRaw(const std::string &rel, const std::string &bytes)
{
    ctl("setraw " + rel + " " + bytes);
}

std::string SimMount::sensor(int family, unsigned base, std::optional<unsigned> noise)
{
    return ctl("sensor " + std::to_string(family) + " base " + std::to_string(base) +
               (noise ? " noise " + std::to_string(*noise) : std::string()));
}

void SimMount::counter(int family, const std::string &name, unsigned value)
{
    ctl("counter " + std::to_string(family) + " " + name + " " + std::to_string(value));
}

void SimMount::counterAdd(int family, const std::string &name, unsigned n)
{
    // The "+" marks an increase rather than a new value: "counter 200 fps +3".
    ctl("counter " + std::to_string(family) + " " + name + " +" + std::to_string(n));
}

void SimMount::fingerTap(int x, int y, std::optional<unsigned> reads)
{
    // The single-touch record belongs to family 100, so that family is fixed in the command.
    ctl("finger 100 tap " + std::to_string(x) + " " + std::to_string(y) +
        (reads ? " " + std::to_string(*reads) : std::string()));
}

void SimMount::fingerHold(int x, int y)
{
    ctl("finger 100 tap " + std::to_string(x) + " " + std::to_string(y) + " hold");
}

void SimMount::fingerClear()
{
    ctl("finger 100 clear");
}

std::string simTurnText(SimTurn turn)
{
    // Each flag adds a word with a leading space, which substr(1) then drops: swap and revY give
    // "swap revy", and no flags give "".
    std::string words = std::string(turn.swap ? " swap" : "") + (turn.revX ? " revx" : "") +
                        (turn.revY ? " revy" : "");
    return words.empty() ? words : words.substr(1);
}

void SimMount::fingerMount(SimTurn turn)
{
    const std::string words = simTurnText(turn);
    ctl("finger 100 mount" + (words.empty() ? words : " " + words));
}

std::string SimMount::rawImage(int family)
{
    return ctl("rawimage " + std::to_string(family));
}

void SimMount::rawImageSize(int family, unsigned cols, unsigned rows)
{
    ctl("rawimage " + std::to_string(family) + " size " + std::to_string(cols) + " " +
        std::to_string(rows));
}

void SimMount::rawImageKey(int family, const std::string &key)
{
    ctl("rawimage " + std::to_string(family) + " key " + key);
}

std::string SimMount::blState(int family)
{
    return ctl("bl " + std::to_string(family));
}

std::string SimMount::blImage(int family)
{
    return ctl("bl " + std::to_string(family) + " image");
}

void SimMount::blFail(int family, unsigned k, std::optional<int> err)
{
    std::string cmd = "bl " + std::to_string(family) + " fail " + std::to_string(k);
    if (err) {
        const char *name = klvsim::errnoName(*err);
        cmd += " " + (name ? std::string(name) : std::to_string(*err));
    }
    ctl(cmd);
}

void SimMount::blRebootDelay(int family, unsigned ms)
{
    ctl("bl " + std::to_string(family) + " reboot-delay " + std::to_string(ms));
}

std::string SimMount::eeprom(int family, unsigned offset, unsigned count)
{
    return ctl("eeprom " + std::to_string(family) + " " + std::to_string(offset) + " " +
               std::to_string(count));
}

void SimMount::eepromStore(int family, unsigned offset, const std::string &hex)
{
    ctl("eeprom " + std::to_string(family) + " " + std::to_string(offset) + " = " + hex);
}

void SimMount::token(int family, SimMode mode, const std::optional<std::string> &text)
{
    ctl("token " + std::to_string(family) + " " + simModeWord(mode) +
        (text ? " " + *text : std::string()));
}

void SimMount::resetDelay(unsigned ms)
{
    ctl("resetdelay " + std::to_string(ms));
}

unsigned SimMount::equalizations(int family)
{
    // Prepending "0" makes an empty reply, from a refused or failed command, parse as 0; a reply
    // of "3" becomes "03", which is 3.
    return unsigned(std::stoul("0" + ctl("equalizations " + std::to_string(family))));
}

bool SimMount::refuses(const std::function<void()> &calls)
{
    // Saves the outer state, so refuses() calls can nest.
    bool outer = tolerant_, before = refused_;
    tolerant_ = true;
    refused_ = false;
    calls();
    bool refused = refused_;
    tolerant_ = outer;
    // The outer flag keeps any earlier refusal and gains this one, so an enclosing refuses() also
    // sees refusals made inside a nested call.
    refused_ = before || refused;
    return refused;
}

void SimMount::exportRoot()
{
    // The guard is created only on the first call, so later calls just set the variable again.
    if (!rootEnv_) rootEnv_.emplace("KELSET_SYSROOT");
    rootEnv_->set(root_);
}

std::string SimMount::stderrText() const
{
    // A missing file reads as an empty string.
    std::ifstream in(root_ + "/klvsim.err");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
