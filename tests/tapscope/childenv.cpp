/*
 * Builds a child's environment from this process's environment, minus DISPLAY and LD_PRELOAD, with
 * the caller's changes on top, as "NAME=value" strings sorted by name.
 */
#include "childenv.h"

#include <cstring>

extern char **environ;

std::vector<std::string> testEnvironment(const std::map<std::string, std::string> &changes)
{
    std::map<std::string, std::string> vars;
    // Entries without '=' are skipped, and a later duplicate name overwrites an earlier one.
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq) vars[std::string(*e, eq - *e)] = eq + 1;
    }
    vars.erase("DISPLAY");
    vars.erase("LD_PRELOAD");
    for (const auto &[k, v] : changes) {
        // {{"HOME", ""}} removes HOME, so a variable cannot be set to an empty value here.
        if (v.empty())
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> env;
    for (const auto &[k, v] : vars)
        env.push_back(k + "=" + v);
    return env;
}
