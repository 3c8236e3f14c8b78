/*
 * Starts a klvsim mount for a test and maps a device family number to its directories under the
 * mount point. Family 100 has its own tree, and every other family shares the klv_mt_common
 * layout.
 */
#include "simstart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelctrl.h"

std::unique_ptr<SimMount> startSim(int family, const std::vector<std::string> &args)
{
    auto sim = std::make_unique<SimMount>(args.empty() ? simController(family) : args);
    sim->exportRoot();
    EXPECT_EQ(select_device_family(unsigned(family)), 0);
    sim->clearLog();
    return sim;
}

std::string settingsDir(int family)
{
    if (family == 100) return kDev100;
    // For family 300 this gives "klv_mt_common/klv300_dev/settings/", the same as kDev300.
    return "klv_mt_common/klv" + std::to_string(family) + "_dev/settings/";
}

std::string blSettingsDir(int family)
{
    if (family == 100) return "klv100_common/klv100_bl/settings_bl/";
    return "klv_mt_common/klv" + std::to_string(family) + "_bl/settings/";
}

std::string driverInfoDir(int family)
{
    return family == 100 ? "klv100_common/driver_information/"
                         : "klv_mt_common/driver_information/";
}
