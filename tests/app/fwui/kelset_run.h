// Runs kelset against a SimMount the way a shell would.
#pragma once

#include "procrun.h"
#include "simmount.h"

#include <sys/stat.h>

struct KelsetRun {
    SimMount &sim;
    std::map<std::string, std::string> env;

    // No display: the command-language lines must do without one.
    explicit KelsetRun(SimMount &s) : sim(s)
    {
        mkdir((sim.root() + "/var").c_str(), 0755);
        mkdir((sim.root() + "/var/lock").c_str(), 0755);
        env = {{"KELSET_SYSROOT", sim.root()},
               {"DISPLAY", kUnset},
               {"WAYLAND_DISPLAY", kUnset},
               {"QT_QPA_PLATFORM", kUnset},
               {"LC_ALL", "C.UTF-8"}};
    }
    ProcSpec spec(std::vector<std::string> args, double timeout = 30) const
    {
        ProcSpec s;
        s.argv = {KELSET_PATH};
        s.argv.insert(s.argv.end(), args.begin(), args.end());
        s.env = env;
        s.timeoutSeconds = timeout;
        return s;
    }
    ProcResult run(std::vector<std::string> args, double timeout = 30) const
    {
        return runProcess(spec(args, timeout));
    }
};
