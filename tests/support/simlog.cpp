/*
 * Filters and reshapes klvsim's access log into the lists that tests compare. Each helper walks
 * the entries once, in log order, and keeps those matching an op and a path test, returning their
 * bytes, a count or "name bytes" lines. The SimMount overloads fetch a fresh log with sim.log() on
 * each call. settingWrites pairs a configuration id write with the data write that follows it, and
 * only() narrows any such list by prefix.
 */
#include "simlog.h"

#include <cctype>

static bool endsWith(const std::string &s, const std::string &tail)
{
    // The size test comes first, so s.size() - tail.size() cannot wrap around when s is short.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string baseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    // Without a slash, the whole path is the name: "a/b/attr" gives "attr", and "attr" stays
    // "attr".
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> writesTo(const std::vector<SimLogEntry> &log, const std::string &suffix)
{
    std::vector<std::string> out;
    for (const auto &e : log)
        if (e.op == "write" && endsWith(e.path, suffix)) out.push_back(e.bytes);
    return out;
}

std::vector<std::string> writeNames(const std::vector<SimLogEntry> &log)
{
    std::vector<std::string> out;
    for (const auto &e : log)
        if (e.op == "write") out.push_back(e.path.substr(e.path.rfind('/') + 1) + " " + e.bytes);
    return out;
}

int writesBegun(const std::vector<SimLogEntry> &log, const std::string &name)
{
    int n = 0;
    for (const SimLogEntry &e : log)
        if (e.op == "open" && baseName(e.path) == name && e.bytes.find('w') != std::string::npos)
            ++n;
    return n;
}

int countWrites(const std::vector<SimLogEntry> &log, const std::string &name)
{
    int n = 0;
    for (const auto &e : log)
        if (e.op == "write" && endsWith(e.path, "/" + name)) ++n;
    return n;
}

int screenTestsAfterWrite(const std::vector<SimLogEntry> &log, const std::string &name)
{
    // -1 means no write has been seen yet. Each matching write restarts the count at 0, so only
    // opens after the last write are counted.
    int tests = -1;
    for (const auto &e : log) {
        if (e.op == "write" && endsWith(e.path, "/" + name))
            tests = 0;
        else if (tests >= 0 && e.op == "open" && endsWith(e.path, "/driver_connected_screens"))
            ++tests;
    }
    return tests;
}

std::vector<std::string> writes(SimMount &sim, const std::string &path)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path == path) out.push_back(e.bytes);
    return out;
}

std::vector<std::string> goodWrites(SimMount &sim, const std::string &path)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path == path && e.result >= 0) out.push_back(e.bytes);
    return out;
}

std::vector<std::string> writesIn(SimMount &sim, const std::string &dir)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path.compare(0, dir.size(), dir) == 0)
            out.push_back(e.path.substr(dir.size()) + " " + e.bytes);
    return out;
}

int reads(SimMount &sim, const std::string &path)
{
    int n = 0;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "read" && e.path == path && e.result > 0) ++n;
    return n;
}

std::vector<std::string> settingWrites(SimMount &sim)
{
    std::vector<std::string> out;
    std::string pendingConfigId;
    for (const SimLogEntry &e : sim.log()) {
        // Failed writes (negative result) never reach the settings list.
        if (e.op != "write" || e.result < 0) continue;
        std::string name = baseName(e.path);
        std::string value = e.bytes;
        // Trailing newlines and NULs are dropped, so "1\n" is kept as "1".
        while (!value.empty() && (value.back() == '\n' || value.back() == '\0'))
            value.pop_back();
        std::string lower;
        for (char c : name)
            lower += char(tolower(c));
        // Lower-cased, so names match whatever their case; rfind at position 0 is a starts-with
        // test.
        bool config = lower.rfind("config", 0) == 0 || lower.rfind("nvparam", 0) == 0;
        // An id write is held until its data write: "config_id" = "12" followed by "config_data" =
        // "0034" yields "config 12=0034".
        if (config && endsWith(lower, "id")) {
            pendingConfigId = value;
            continue;
        }
        // A data write with no id before it falls through and is listed as a plain name=value
        // line; clearing the id makes each id serve a single data write.
        if (config && endsWith(lower, "data") && !pendingConfigId.empty()) {
            out.push_back("config " + pendingConfigId + "=" + value);
            pendingConfigId.clear();
            continue;
        }
        if (endsWith(lower, "id")) continue; // status and other id selections
        out.push_back(name + "=" + value);
    }
    return out;
}

std::vector<std::string> only(const std::vector<std::string> &all,
                              const std::vector<std::string> &prefixes)
{
    // Each line is kept at most once and in its own place, even when several prefixes match it.
    std::vector<std::string> out;
    for (const std::string &s : all)
        for (const std::string &p : prefixes)
            if (s.rfind(p, 0) == 0) {
                out.push_back(s);
                break;
            }
    return out;
}
