// kelset as a child process on a klvsim's sysroot.
#pragma once

#include "procrun.h"
#include "simmount.h"

#include <sys/stat.h>

inline ProcSpec kelsetSpec(SimMount &sim, std::vector<std::string> args,
                           std::map<std::string, std::string> env)
{
    mkdir((sim.root() + "/var").c_str(), 0755);
    mkdir((sim.root() + "/var/lock").c_str(), 0755);
    ProcSpec s;
    s.argv = {KELSET_PATH};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    // Qt's start-up notes would mix into the streams the tests read.
    s.env = {{"KELSET_SYSROOT", sim.root()},
             {"WAYLAND_DISPLAY", kUnset},
             {"XDG_RUNTIME_DIR", sim.root()}};
    for (auto &[k, v] : env)
        s.env[k] = v;
    s.timeoutSeconds = 20;
    return s;
}
