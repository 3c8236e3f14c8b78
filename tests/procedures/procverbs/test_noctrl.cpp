// A procedure verb needs a controller in application mode; without one it
// says so, opens nothing and ends with 255.
#include "kelsetrun.h"
#include "simcontrollers.h"

#include <gtest/gtest.h>

namespace
{

struct NoCtrlCase {
    const char *name;
    std::vector<std::string> sim;
    const char *message;
    SimPrep prep = nullptr; // run once klvsim is up
};

void PrintTo(const NoCtrlCase &c, std::ostream *os)
{
    *os << c.name;
}

const char kNone[] = "kelset: no controller is connected in application mode\n";
const char kBootloader[] =
    "kelset: the controller is in its bootloader and needs a firmware update\n";

class NoController : public ::testing::TestWithParam<NoCtrlCase>
{
};

TEST_P(NoController, EveryProcedureVerbRefuses)
{
    SimMount sim(GetParam().sim);
    if (GetParam().prep) GetParam().prep(sim);
    for (const char *verb : {"RAWVIEW", "SENSOR_TEST", "SETUP", "CALIBRATE", "sensor-test"}) {
        SCOPED_TRACE(verb);
        sim.clearLog();
        // On the offscreen platform a dialog that opened would wait for ever.
        ProcResult r = runProcess(kelsetSpec(sim, {verb},
                                             {{"QT_QPA_PLATFORM", "offscreen"},
                                              // Qt's start-up notes would mix into the streams.
                                              {"WAYLAND_DISPLAY", kUnset},
                                              {"XDG_RUNTIME_DIR", sim.root()}},
                                             20));
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, GetParam().message);
        EXPECT_EQ(r.out, "");
        // Nothing was written to the driver.
        for (const SimLogEntry &e : sim.log())
            EXPECT_NE(e.op, "write") << e.path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NoController,
    ::testing::Values(NoCtrlCase{"NoneMt", kSimModuleMt, kNone}, NoCtrlCase{"NoneAtAll", {}, kNone},
                      NoCtrlCase{"Disconnected", simController(200, ":app"), kNone,
                                 [](SimMount &s) { s.mode(200, SimMode::None); }},

                      NoCtrlCase{"Bootloader200", kSim200Bl, kBootloader},
                      NoCtrlCase{"Bootloader300", kSim300Bl, kBootloader},
                      NoCtrlCase{"Bootloader100", kSim100Bl, kBootloader}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
