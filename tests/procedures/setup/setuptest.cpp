#include "setuptest.h"

#include "kelctrl.h"

namespace setuptest
{

std::unique_ptr<SimMount> startSim(int family)
{
    auto sim = std::make_unique<SimMount>(
        std::vector<std::string>{"--controller", std::to_string(family)});
    sim->exportRoot();
    select_device_family(unsigned(family));
    return sim;
}

static std::string baseName(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static bool endsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::vector<std::string> writes(SimMount &sim)
{
    std::vector<std::string> out;
    std::string pendingConfigId;
    for (const SimLogEntry &e : sim.log()) {
        if (e.op != "write" || e.result < 0) continue;
        std::string name = baseName(e.path);
        std::string value = e.bytes;
        while (!value.empty() && (value.back() == '\n' || value.back() == '\0'))
            value.pop_back();
        std::string lower;
        for (char c : name)
            lower += char(tolower(c));
        bool config = lower.rfind("config", 0) == 0 || lower.rfind("nvparam", 0) == 0;
        if (config && endsWith(lower, "id")) {
            pendingConfigId = value;
            continue;
        }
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
    std::vector<std::string> out;
    for (const std::string &s : all)
        for (const std::string &p : prefixes)
            if (s.rfind(p, 0) == 0) {
                out.push_back(s);
                break;
            }
    return out;
}

} // namespace setuptest
