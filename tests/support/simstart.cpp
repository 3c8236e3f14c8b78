#include "simstart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelctrl.h"

std::unique_ptr<SimMount> startSim(int family)
{
    auto sim = std::make_unique<SimMount>(
        std::vector<std::string>{"--controller", std::to_string(family)});
    sim->exportRoot();
    EXPECT_EQ(select_device_family(unsigned(family)), 0);
    return sim;
}
