// The controllers the tests simulate, as klvsim's arguments.
#pragma once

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
// Two controllers at once: the detection order's cases.
inline const SimArgs kSim100And300 = {"--controller", "100", "--controller", "300"};
inline const SimArgs kSim200And300 = {"--controller", "200", "--controller", "300"};
