// A stand-in machine for the command runner: answers the root and "which"
// probes from a description, gives the process a display or none, records
// every command exactly and fakes (or lets through) the rest.
#pragma once

#include "kelctrl.h"
#include "scratchdir.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Words joined by blanks; a word with a blank or nothing in it is quoted.
inline std::string joinArgv(const CommandArgv &argv)
{
    std::string s;
    for (const auto &w : argv) {
        if (!s.empty()) s += ' ';
        if (w.empty() || w.find(' ') != std::string::npos)
            s += '"' + w + '"';
        else
            s += w;
    }
    return s;
}

// This process's display as the front-end probe sees it: on, WAYLAND_DISPLAY
// names a socket that listens; off, neither DISPLAY nor WAYLAND_DISPLAY is set.
class FakeDisplay
{
public:
    FakeDisplay() : dir_("kelset-display"), path_(dir_.file("wayland-0"))
    {
        sockaddr_un addr{};
        if (path_.size() >= sizeof addr.sun_path)
            throw std::runtime_error("display socket path too long: " + path_);
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(fd_, 8) != 0) {
            if (fd_ >= 0) close(fd_);
            throw std::runtime_error("display socket");
        }
        *this = true;
    }
    ~FakeDisplay() { close(fd_); }
    FakeDisplay(const FakeDisplay &) = delete;
    FakeDisplay &operator=(bool on)
    {
        on_ = on;
        display_.unset();
        if (on)
            wayland_.set(path_);
        else
            wayland_.unset();
        return *this;
    }
    operator bool() const { return on_; }

private:
    EnvGuard display_{"DISPLAY"}, wayland_{"WAYLAND_DISPLAY"};
    ScratchDir dir_;
    std::string path_;
    int fd_ = -1;
    bool on_ = true;
};

struct FakeMachine {
    bool root = false;
    FakeDisplay xServer;               // a display of our own (default on)
    std::set<std::string> installed;   // programs "which" finds
    std::map<std::string, int> status; // joined command -> its status
    int otherStatus = 0;               // commands not listed above
    bool runOthers = false;            // let unlisted commands really run
    std::vector<std::string> commands; // every command, joined, in order
    std::vector<unsigned> flags;
    std::function<void(const CommandArgv &)> onCommand; // sees each command as it runs

    FakeMachine()
    {
        forget_privilege_prefix();
        set_command_hook(
            [this](const CommandArgv &argv, unsigned f, std::string *) { return answer(argv, f); });
    }
    ~FakeMachine()
    {
        set_command_hook({});
        forget_privilege_prefix();
    }
    FakeMachine(const FakeMachine &) = delete;
    FakeMachine &operator=(const FakeMachine &) = delete;

    std::optional<int> answer(const CommandArgv &argv, unsigned f)
    {
        std::string joined = joinArgv(argv);
        commands.push_back(joined);
        flags.push_back(f);
        if (onCommand) onCommand(argv);
        if (joined == "sh -c \"id -u | grep ^0$ > /dev/null\"") return root ? 0 : 1;
        if (argv.size() == 2 && argv[0] == "which") return installed.count(argv[1]) ? 0 : 1;
        auto it = status.find(joined);
        if (it != status.end()) return it->second;
        if (runOthers) return std::nullopt;
        return otherStatus;
    }

    // The commands other than the probes.
    std::vector<std::string> actions() const
    {
        std::vector<std::string> out;
        for (const auto &c : commands)
            if (c.rfind("sh -c ", 0) != 0 && c.rfind("which ", 0) != 0) out.push_back(c);
        return out;
    }
    size_t probes() const { return commands.size() - actions().size(); }
};

inline const char *const kRootProbe = "sh -c \"id -u | grep ^0$ > /dev/null\"";
