/*
 * Builds the ProcSpecs that run kelset on a simulator's sysroot. KELSET_SYSROOT is set first, the
 * caller's variables go on top, and runUnder puts a wrapper and the emulator's words ahead of
 * kelset.
 */
#include "kelsetrun.h"

#include "emulation.h"

#include <sys/stat.h>

void makeLockDir(SimMount &sim)
{
    // mkdir makes no parents, so /var comes first; failures, such as a directory that already
    // exists, are ignored.
    mkdir((sim.root() + "/var").c_str(), 0755);
    mkdir((sim.root() + "/var/lock").c_str(), 0755);
}

ProcSpec kelsetSpec(SimMount &sim, const std::vector<std::string> &args,
                    const std::map<std::string, std::string> &env, double timeout)
{
    makeLockDir(sim);
    ProcSpec s;
    s.argv = {KELSET_PATH};
    s.argv.insert(s.argv.end(), args.begin(), args.end());
    s.env = {{"KELSET_SYSROOT", sim.root()}};
    for (auto &[k, v] : env)
        s.env[k] = v;
    s.timeoutSeconds = timeout;
    return s;
}

ProcSpec runUnder(const std::vector<std::string> &wrapper, ProcSpec spec)
{
    std::vector<std::string> argv = wrapper;
    // With argv[0] now the host wrapper, Proc adds no emulator of its own, so it is added here.
    for (const std::string &word : testEmulator())
        argv.push_back(word);
    argv.insert(argv.end(), spec.argv.begin(), spec.argv.end());
    spec.argv = argv;
    return spec;
}

KelsetRun::KelsetRun(SimMount &s)
    : sim(s), env{{"DISPLAY", kUnset},
                  {"WAYLAND_DISPLAY", kUnset},
                  {"QT_QPA_PLATFORM", kUnset},
                  {"LC_ALL", "C.UTF-8"}}
{
    makeLockDir(sim);
}
