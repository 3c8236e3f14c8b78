/*
 * Mounts klvsim with one controller of the family, exports its sysroot and selects that family.
 */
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

} // namespace setuptest
