// Start-up preparation: which writes happen, in which order, for the families
// found; the statistics object only for the KLV100 family.
#include "accesslog.h"
#include "familydetection.h"
#include "kelctrl.h"
#include "processstate.h"
#include "simcontrollers.h"
#include "simstart.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

using namespace rectest;

namespace
{

// The writes of the log, in order, and the reads after the last write.
std::string writes(SimMount &sim)
{
    std::string out;
    for (const SimLogEntry &e : sim.log()) {
        if (e.op != "write") continue;
        std::string name;
        std::string tag = dirTag(e.path, &name);
        std::string bytes = e.bytes;
        if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
        out += (out.empty() ? "" : "; ") + tag + name + "=" + bytes;
    }
    return out;
}

struct PrepCase {
    const char *name;
    std::vector<std::string> args;
    const char *writes;
    int family; // current at the end
    bool stats;
};

void PrintTo(const PrepCase &c, std::ostream *os)
{
    *os << c.name;
}

class FamilyPrep : public testing::TestWithParam<PrepCase>
{
protected:
    void SetUp() override
    {
        delete g_controllerStats;
        g_controllerStats = nullptr;
        ControllerStats::resetEventHolds();
    }
};

TEST_P(FamilyPrep, WritesInOrder)
{
    const PrepCase &c = GetParam();
    SimMount sim(c.args);
    sim.exportRoot();
    select_device_family(FAMILY_100); // as a fresh process starts
    sim.clearLog();
    FamilyProbe probe;
    ASSERT_TRUE(detectFamilies(&probe));
    // Detection only reads: the lock is taken between the two steps.
    EXPECT_EQ(writes(sim), "");
    ASSERT_TRUE(prepareFoundFamilies(probe));
    EXPECT_EQ(writes(sim), c.writes);
    EXPECT_EQ(get_device_family(), c.family);
    ASSERT_EQ(g_controllerStats != nullptr, c.stats);
    if (c.stats) {
        EXPECT_TRUE(g_controllerStats->pollingEnabled());
        // The first noise report is the initial, latest and baseline record.
        for (int t = 0; t < 3; ++t)
            EXPECT_NE(g_controllerStats->record(t)->seconds, 0) << t;
        EXPECT_EQ(g_controllerStats->record(3)->seconds, 0);
        EXPECT_EQ(g_controllerStats->totalWires(), 64);
        EXPECT_STREQ(g_controllerStats->uniqueId(), "KLV1-00A3-5F21-7C90");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Attached, FamilyPrep,
    testing::Values(PrepCase{"nothing", kSimModules, "", 300, false},
                    // The KLV100 module alone: the family stays 100, without statistics.
                    PrepCase{"klv100_module_only", kSimModule100, "", 100, false},
                    PrepCase{"only200", kSim200, "dev200:raw_test_mode=0", 200, false},
                    PrepCase{"only100", kSim100, "dev100:raw_mode=00", 100, true},
                    PrepCase{"klv100_and_300", kSim100And300,
                             "dev300:raw_test_mode=0; dev100:raw_mode=00", 100, true},
                    PrepCase{"all_three", simArgs({kSim100, kSim200, kSim300}),
                             "dev300:raw_test_mode=0; dev200:raw_test_mode=0; dev100:raw_mode=00",
                             100, true},
                    // A controller in its bootloader is found, but has no raw modes to switch.
                    PrepCase{"bootloader200", kSim200Bl, "", 200, false}),
    [](const testing::TestParamInfo<PrepCase> &i) { return std::string(i.param.name); });

TEST(FamilyPrepKlv100, ReadsIdentityAndFirstReportAfterRawModeOff)
{
    delete g_controllerStats;
    g_controllerStats = nullptr;
    SimMount sim(kSim100);
    sim.exportRoot();
    sim.counter(100, "nae4", 12);
    select_device_family(FAMILY_100);
    FamilyProbe probe;
    ASSERT_TRUE(detectFamilies(&probe));
    ASSERT_TRUE(prepareFoundFamilies(probe));
    std::string log = accesses(sim);
    size_t rawOff = log.find("W dev100:raw_mode=00");
    ASSERT_NE(rawOff, std::string::npos) << log;
    EXPECT_EQ(log.substr(rawOff),
              "W dev100:raw_mode=00; R dev100:num_x_wires; R dev100:num_y_wires; "
              "R dev100:firmware_version; R dev100:unique_id; R dev100:noise_report");
    int v = 0;
    ASSERT_EQ(g_controllerStats->recordNae(2, 4, &v), 0);
    EXPECT_EQ(v, 12);
}

TEST(FamilyPrepKlv100, FailuresNeverStopTheStart)
{
    delete g_controllerStats;
    g_controllerStats = nullptr;
    SimMount sim(kSim100And300);
    sim.exportRoot();
    sim.inject(kDev300 + "raw_test_mode", EIO, 1);
    sim.inject(kDev100 + "raw_mode", EIO, 1);
    sim.inject(kDev100 + "noise_report", EIO, 1);
    select_device_family(FAMILY_100);
    FamilyProbe probe;
    ASSERT_TRUE(detectFamilies(&probe));
    ASSERT_TRUE(prepareFoundFamilies(probe));
    ASSERT_NE(g_controllerStats, nullptr);
    EXPECT_TRUE(g_controllerStats->pollingEnabled());
    EXPECT_EQ(g_controllerStats->record(0)->seconds, 0); // no valid first snapshot
    EXPECT_EQ(get_device_family(), 100);
}

} // namespace
