// A stand-in machine for the command runner: answers the root, X server and
// "which" probes from a description, records every command exactly and
// fakes (or lets through) the rest.
#pragma once

#include "kelctrl.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Words joined by blanks; a word with a blank or nothing in it is quoted.
inline std::string join_argv(const CommandArgv &argv)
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

struct FakeMachine {
    bool root = false;
    bool xServer = true;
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
        std::string joined = join_argv(argv);
        commands.push_back(joined);
        flags.push_back(f);
        if (onCommand) onCommand(argv);
        if (joined == "sh -c \"id -u | grep ^0$ > /dev/null\"") return root ? 0 : 1;
        if (joined == "sh -c \"ps -ef | grep bin/X | grep -v grep > /dev/null\"")
            return xServer ? 0 : 1;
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
inline const char *const kXProbe = "sh -c \"ps -ef | grep bin/X | grep -v grep > /dev/null\"";
