// The controllers the tests simulate, as klvsim's arguments.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

using SimArgs = std::vector<std::string>;

// One controller of `family` ("200"), in application mode or, with `mode`
// ":bl", in the bootloader.
inline SimArgs simController(const std::string &family, const std::string &mode = "")
{
    return {"--controller", family + mode};
}
inline SimArgs simController(int family, const std::string &mode = "")
{
    return simController(std::to_string(family), mode);
}

inline const SimArgs kSim100 = simController(100);
inline const SimArgs kSim200 = simController(200);
inline const SimArgs kSim300 = simController(300);
inline const SimArgs kSim100Bl = simController(100, ":bl");
inline const SimArgs kSim200Bl = simController(200, ":bl");
inline const SimArgs kSim300Bl = simController(300, ":bl");
// Several klvsim arguments in order: simArgs({kSim200, kSimModule100}).
inline SimArgs simArgs(std::initializer_list<SimArgs> parts)
{
    SimArgs all;
    for (const SimArgs &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Two controllers at once: the detection order's cases.
inline const SimArgs kSim100And300 = simArgs({kSim100, kSim300});
inline const SimArgs kSim200And300 = simArgs({kSim200, kSim300});

// A driver module ("100" or "mt") loaded with no controller behind it.
inline SimArgs simModule(const std::string &module)
{
    return {"--module", module};
}
inline const SimArgs kSimModule100 = simModule("100");
inline const SimArgs kSimModuleMt = simModule("mt");
inline const SimArgs kSimModules = simArgs({kSimModule100, kSimModuleMt});

// A controller's table (its defaults) from `file`, and its driver's version text.
inline SimArgs simTable(int family, const std::string &file)
{
    return {"--table", std::to_string(family) + "=" + file};
}
inline SimArgs simDriverVersion(int family, const std::string &text)
{
    return {"--driver-version", std::to_string(family) + "=" + text};
}
