// The control interface: one command a line, each answered with a reply
// (linereader.h).
#include "control.h"
#include "linereader.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace klvsim
{

// Splits on any run of whitespace, so a blank or all-space line yields an empty vector, which
// handleCommand reports as "empty command".
static std::vector<std::string> splitWords(const std::string &s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// Text after the first word of `s` and one blank.
static std::string afterWord(const std::string &s)
{
    // Only one blank after the first word is dropped and later blanks are kept. For example, with
    // rest "a/b  x y", cmdSet gets " x y" as its text.
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_first_of(" \t", b);
    if (e == std::string::npos) return "";
    return s.substr(e + 1);
}

// Strips leading and trailing slashes so "/dev/x/" and "dev/x" key the same injection, override
// and delay entries; inner slashes are left as they are.
static std::string normPath(std::string p)
{
    while (!p.empty() && p.front() == '/')
        p.erase(0, 1);
    while (!p.empty() && p.back() == '/')
        p.pop_back();
    return p;
}

// Returns an empty string on success; `n` is overwritten with whatever resolve gave even when the
// path is not an attribute.
static std::string attrNode(Sim &sim, const std::string &path, Node &n)
{
    n = sim.resolve(path);
    if (n.type != Node::Attr) return "no attribute " + path;
    return "";
}

static std::string cmdInject(Sim &sim, const std::vector<std::string> &a, const std::string &,
                             std::vector<std::string> &)
{
    const char *usage = "usage: inject PATH ERRNO COUNT [read|write|open|any] [after K]";
    std::vector<std::string> w = a;
    unsigned skip = 0;
    // The optional "after K" tail is peeled off first so the rest can be checked by count. For
    // example, "a EIO 2 read after 1" leaves [a, EIO, 2, read] with skip 1.
    if (w.size() >= 2 && w[w.size() - 2] == "after") {
        if (!parseUint(w.back(), skip)) return "bad after " + w.back();
        w.resize(w.size() - 2);
    }
    if (w.size() < 3 || w.size() > 4) return usage;
    int err = errnoFromName(w[1]);
    if (!err) return "unknown errno " + w[1];
    unsigned count;
    if (!parseUint(w[2], count)) return "bad count " + w[2];
    Sim::Op op = Sim::Op::Any;
    if (w.size() == 4) {
        if (w[3] == "read")
            op = Sim::Op::Read;
        else if (w[3] == "write")
            op = Sim::Op::Write;
        else if (w[3] == "open")
            op = Sim::Op::Open;
        else if (w[3] != "any")
            return "bad op " + w[3];
    }
    std::string path = normPath(w[0]);
    // A new injection for the same path and op replaces the old one.
    std::erase_if(sim.injections,
                  [&](const Sim::Injection &i) { return i.path == path && i.op == op; });
    // A count of 0 only removes any earlier injection for this path and op, which gives a way to
    // clear one.
    if (count > 0) sim.injections.push_back({path, op, err, (long)count, (long)skip});
    return "";
}

static std::string cmdSet(Sim &sim, const std::vector<std::string> &a, const std::string &rest,
                          std::vector<std::string> &)
{
    if (a.empty()) return "usage: set PATH TEXT...";
    std::string path = normPath(a[0]);
    Node n;
    std::string err = attrNode(sim, path, n);
    if (!err.empty()) return err;
    std::string text = afterWord(rest);
    // The override is dropped first; otherwise it would keep hiding the value that `set` stores.
    sim.overrides.erase(path);
    if (n.def->set) {
        // Per-controller attributes keep their state on the controller; the others keep it on the
        // family's module.
        StateBag &bag = n.ctl ? (StateBag &)*n.ctl : (StateBag &)sim.module(n.family);
        AttrCtx ctx{sim, n.kind, n.family, n.ctl, bag, n.name, path};
        n.def->set(ctx, text);
    } else {
        // Attributes without a set hook are answered from the override text, with a newline added
        // the way a read would end.
        sim.overrides[path] = text + "\n";
    }
    return "";
}

static std::string cmdSetRaw(Sim &sim, const std::vector<std::string> &a, const std::string &,
                             std::vector<std::string> &)
{
    if (a.size() > 2 || a.empty()) return "usage: setraw PATH [C-ESCAPED-BYTES]";
    std::string path = normPath(a[0]);
    Node n;
    std::string err = attrNode(sim, path, n);
    if (!err.empty()) return err;
    std::string bytes;
    // Bytes are stored exactly, with no newline added. Leaving out the second word stores an empty
    // override. Because arguments are split on whitespace, the escaped bytes cannot contain a
    // blank.
    if (a.size() == 2 && !cUnescape(a[1], bytes)) return "bad escape in " + a[1];
    sim.overrides[path] = bytes;
    return "";
}

static std::string cmdUnset(Sim &sim, const std::vector<std::string> &a, const std::string &,
                            std::vector<std::string> &)
{
    if (a.size() != 1) return "usage: unset PATH";
    // The path is not resolved, so unsetting an unknown path is not an error.
    sim.overrides.erase(normPath(a[0]));
    return "";
}

static std::string cmdGet(Sim &sim, const std::vector<std::string> &a, const std::string &,
                          std::vector<std::string> &payload)
{
    if (a.size() != 1) return "usage: get PATH";
    std::string path = normPath(a[0]);
    Node n;
    std::string err = attrNode(sim, path, n);
    if (!err.empty()) return err;
    std::string text;
    // A negative rc is a negated errno. It is named when errnoName knows it; otherwise it is shown
    // as the number, e.g. "read fails: 5".
    int rc = sim.valueOf(n, path, text);
    if (rc < 0)
        return std::string("read fails: ") +
               (errnoName(-rc) ? errnoName(-rc) : std::to_string(-rc));
    text = std::string(stripNewline(text));
    payload.push_back(text);
    return "";
}

static std::string cmdMode(Sim &sim, const std::vector<std::string> &a, const std::string &,
                           std::vector<std::string> &)
{
    if (a.size() < 2 || a.size() > 3) return "usage: mode FAMILY app|bl|none [DELAY_MS]";
    int fam = parseFamily(a[0]);
    if (!fam) return "bad family " + a[0];
    Mode m;
    if (a[1] == "app")
        m = Mode::App;
    else if (a[1] == "bl")
        m = Mode::Bl;
    else if (a[1] == "none")
        m = Mode::None;
    else
        return "bad mode " + a[1];
    // With no delay given, the mode change is scheduled at 0 ms. Errors thrown by scheduleMode
    // come back as the reply text.
    unsigned delay = 0;
    if (a.size() == 3 && !parseUint(a[2], delay)) return "bad delay " + a[2];
    try {
        sim.scheduleMode(fam, m, delay);
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

static std::string cmdDelay(Sim &sim, const std::vector<std::string> &a, const std::string &,
                            std::vector<std::string> &)
{
    if (a.size() < 2 || a.size() > 3) return "usage: delay PATH MS [COUNT]";
    unsigned ms, count = 0;
    if (!parseUint(a[1], ms)) return "bad delay " + a[1];
    if (a.size() == 3 && (!parseUint(a[2], count) || count == 0)) return "bad count " + a[2];
    std::string path = normPath(a[0]);
    // A delay of 0 removes the entry. An omitted count is stored as -1, and an explicit count of 0
    // is rejected.
    if (ms == 0)
        sim.delays.erase(path);
    else
        sim.delays[path] = {(long)ms, a.size() == 3 ? (long)count : -1};
    return "";
}

static std::string cmdLog(Sim &sim, const std::vector<std::string> &a, const std::string &,
                          std::vector<std::string> &payload)
{
    if (a.size() == 1 && a[0] == "clear") {
        sim.accessLog.clear();
        return "";
    }
    if (!a.empty()) return "usage: log [clear]";
    for (const auto &e : sim.accessLog) {
        char ms[32];
        // Each entry becomes `op path "bytes" result ms`, with the bytes C-escaped and the time
        // given to three decimals.
        snprintf(ms, sizeof ms, "%.3f", e.ms);
        payload.push_back(e.op + " " + e.path + " \"" + cEscape(e.bytes) + "\" " +
                          std::to_string(e.result) + " " + ms);
    }
    return "";
}

std::string Sim::handleCommand(const std::string &line, std::vector<std::string> &payload,
                               bool &quit)
{
    // The lock is held for the whole command, so commands from different connection threads never
    // interleave. applyPending then brings due scheduled changes in before the command looks at
    // the state.
    std::lock_guard lk(mu);
    applyPending();
    auto words = splitWords(line);
    if (words.empty()) return "empty command";
    const std::string &cmd = words[0];
    std::vector<std::string> args(words.begin() + 1, words.end());
    std::string rest = afterWord(line);
    if (cmd == "ping") return args.empty() ? "" : "usage: ping";
    if (cmd == "help") {
        for (const char *h :
             {"ping", "inject PATH ERRNO COUNT [read|write|open|any] [after K]", "set PATH TEXT...",
              "setraw PATH [C-ESCAPED-BYTES]", "unset PATH", "get PATH",
              "mode FAMILY app|bl|none [DELAY_MS]", "delay PATH MS [COUNT]", "log [clear]", "quit"})
            payload.push_back(h);
        for (const auto &name : registry().commandNames())
            payload.push_back(name + " ...");
        return "";
    }
    if (cmd == "quit") {
        quit = true;
        return "";
    }
    // Built-ins are looked up before registry commands, so a registered command with a built-in's
    // name is never reached.
    static const std::map<std::string, CmdFn> builtins = {
        {"inject", cmdInject}, {"set", cmdSet},   {"setraw", cmdSetRaw}, {"unset", cmdUnset},
        {"get", cmdGet},       {"mode", cmdMode}, {"delay", cmdDelay},   {"log", cmdLog},
    };
    auto it = builtins.find(cmd);
    const CmdFn *fn = it != builtins.end() ? &it->second : registry().findCommand(cmd);
    if (!fn) return "unknown command " + cmd;
    return (*fn)(*this, args, rest, payload);
}

// ---- socket server -------------------------------------------------------

static void serveConnection(Sim &sim, int fd, const std::function<void()> &onQuit)
{
    // Trailing CRs are stripped so CRLF clients work too. Each reply is sent before a quit takes
    // effect. A failed send ends this connection only.
    LineReader lines(fd);
    std::string line;
    while (lines.next(line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> payload;
        bool quit = false;
        std::string err = sim.handleCommand(line, payload, quit);
        bool sent = sendAll(fd, encodeReply(payload, err));
        // On quit the connection is closed before onQuit runs; other connections keep their own
        // threads.
        if (quit) {
            close(fd);
            onQuit();
            return;
        }
        if (!sent) break;
    }
    close(fd);
}

int controlListen(const std::string &path, std::string &err)
{
    sockaddr_un addr{};
    // The path plus its terminating NUL must fit in sun_path, hence >= rather than >.
    if (path.size() >= sizeof addr.sun_path) {
        err = "control socket path too long: " + path;
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = std::string("socket: ") + strerror(errno);
        return -1;
    }
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Any socket file left at the path would make bind fail, so it is removed first.
    unlink(path.c_str());
    if (bind(fd, (sockaddr *)&addr, sizeof addr) < 0 || listen(fd, 16) < 0) {
        err = "cannot listen on " + path + ": " + strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

void controlServe(Sim &sim, int listenFd, std::function<void()> onQuit)
{
    for (;;) {
        // Each connection gets a detached thread that captures `sim` by reference, so `sim` must
        // outlive every connection. EINTR and ECONNABORTED are retried; any other accept error
        // ends the loop.
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        std::thread([&sim, fd, onQuit] { serveConnection(sim, fd, onQuit); }).detach();
    }
}

} // namespace klvsim
