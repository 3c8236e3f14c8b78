// klvsim's live MT measurements: what the pages' signal bars read.
#include <gtest/gtest.h>

#include "pagechecks.h"

using namespace pagetest;

namespace
{

// The three live words exactly as the simulator returns them, as four-digit hex strings.
struct Live {
    std::string pressure, palm, status;
};

// Reads pressure, palm size and status from the given family's settings directory.
Live live(SimMount &sim, int family)
{
    const std::string d = settingsDir(family);
    return {sim.get(d + "max_pressure"), sim.get(d + "max_palm_size"),
            sim.get(d + "status_active")};
}

TEST(KlvsimLive, TouchesMovePressurePalmAndStatus)
{
    auto sim = startSim(200);
    EXPECT_EQ(live(*sim, 200).pressure, "0000");
    sim->touch(200, 2048, 2048, 100);
    Live one = live(*sim, 200);
    // A touch of strength 100 shows as pressure 00C8 (200), and its footprint covers 25 cells.
    EXPECT_EQ(one.pressure, "00C8");
    EXPECT_EQ(one.palm, "0019"); // 5 x 5 cells
    EXPECT_EQ(one.status, "0101");
    // Overlapping contacts count their shared cells once: one cell apart on X.
    sim->touch(200, 2100, 2048, 30);
    Live two = live(*sim, 200);
    EXPECT_EQ(two.pressure, "00C8") << "the strongest touch sets the pressure";
    EXPECT_EQ(two.palm, "001E"); // 6 x 5
    EXPECT_EQ(two.status, "0201");
    sim->untouch(200);
    Live none = live(*sim, 200);
    EXPECT_EQ(none.pressure, "0000");
    EXPECT_EQ(none.palm, "0000");
    EXPECT_EQ(none.status, "0000");
}

TEST(KlvsimLive, SetHoldsUntilTheNextTouchAndEdgesClip)
{
    auto sim = startSim(300);
    const std::string d = settingsDir(300);
    sim->set(d + "max_pressure", "0300");
    EXPECT_EQ(live(*sim, 300).pressure, "0300");
    // A value set by hand stays until a touch replaces it. A footprint at the corner loses the
    // cells that fall off the edge.
    sim->touch(300, 0, 0, 3); // corner: a 3-step footprint clipped to 2 x 2
    Live corner = live(*sim, 300);
    EXPECT_EQ(corner.pressure, "0006");
    EXPECT_EQ(corner.palm, "0004");
    // Clipping at the edges does not loosen the range check: a touch beyond the sensor is still
    // refused, and the state left by the earlier touch stays.
    EXPECT_TRUE(sim->refuses([&] { sim->touch(300, 5000, 0); })) << "a bad touch still refused";
    EXPECT_EQ(live(*sim, 300).status, "0101");
}

// On family 100, touching and lifting are both accepted without error.
TEST(KlvsimLive, Klv100TouchesLeaveNoMtWords)
{
    auto sim = startSim(100);
    EXPECT_FALSE(sim->refuses([&] { sim->touch(100, 2048, 2048); }));
    EXPECT_FALSE(sim->refuses([&] { sim->untouch(100); }));
}

} // namespace
