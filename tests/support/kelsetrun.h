// kelset as a child process on a klvsim's sysroot.
#pragma once

#include "procrun.h"
#include "simmount.h"

#include <map>
#include <string>
#include <vector>

// The lock file's directory on sim's sysroot.
void makeLockDir(SimMount &sim);

// kelset with args on sim's sysroot (its lock directory made); env's entries
// go on top (kUnset removes one).
ProcSpec kelsetSpec(SimMount &sim, const std::vector<std::string> &args,
                    const std::map<std::string, std::string> &env = {}, double timeout = 30);

// A child's ProcSpec run under a program that then runs kelset (setpriv, prlimit):
// `wrapper`'s words, the emulator's for a cross build, then kelset's.
ProcSpec runUnder(const std::vector<std::string> &wrapper, ProcSpec spec);

// Runs kelset the way a shell would, without a display: the command-language
// lines must do without one.
struct KelsetRun {
    SimMount &sim;
    std::map<std::string, std::string> env;

    explicit KelsetRun(SimMount &s);
    ProcSpec spec(std::vector<std::string> args, double timeout = 30) const
    {
        return kelsetSpec(sim, args, env, timeout);
    }
    ProcResult run(std::vector<std::string> args, double timeout = 30) const
    {
        return runProcess(spec(args, timeout));
    }
};
