// The family rows: every family has every fact, other codes get the row of
// no family, and the current row is that of the family the detection left.
#include "familydetection.h"
#include "familyprofile.h"
#include "kelctrl.h"
#include "processstate.h"
#include "simcontrollers.h"
#include "simmount.h"

#include <gtest/gtest.h>
#include <string>

namespace
{

TEST(FamilyProfile, EveryFamilyHasItsOwnRowWithEveryFact)
{
    for (int family : {FAMILY_100, FAMILY_200, FAMILY_300}) {
        SCOPED_TRACE(family);
        const FamilyProfile &p = familyProfile(family);
        ASSERT_EQ(p.family, family);
        ASSERT_NE(p.name, nullptr);
        const std::string name = "KLV" + std::to_string(family);
        EXPECT_EQ(p.name, name);
        ASSERT_NE(p.firmwarePattern, nullptr);
        EXPECT_EQ(std::string(p.firmwarePattern), name + "*.klf");
        ASSERT_NE(p.touchDevicePattern, nullptr);
        EXPECT_GT(p.frameRateLimit, 0);
        EXPECT_GT(p.setupRestoreTicks, 0);
        EXPECT_NE(p.prepare, nullptr);
        // The other driver's family is a family with the other driver.
        const FamilyProfile &other = familyProfile(p.otherDriverFamily);
        EXPECT_EQ(other.family, p.otherDriverFamily);
        EXPECT_NE(other.kind == FamilyKind::Klv100, p.kind == FamilyKind::Klv100);
        if (p.kind == FamilyKind::Mt) {
            ASSERT_NE(p.sizes, nullptr);
            EXPECT_GT(p.fullWiresX, 0);
            EXPECT_GT(p.fullWiresY, 0);
            // The size word's bounds and the sizes rise, or a size is never found.
            for (int i = 1; i < 3; ++i)
                EXPECT_LT(p.sizes->wordAbove[i - 1], p.sizes->wordAbove[i]) << i;
            for (int i = 1; i < 4; ++i)
                EXPECT_LT(p.sizes->inches[i - 1], p.sizes->inches[i]) << i;
        } else {
            EXPECT_EQ(p.kind, FamilyKind::Klv100);
            EXPECT_EQ(p.sizes, nullptr);
            EXPECT_EQ(p.fullWiresX, 0);
        }
    }
}

TEST(FamilyProfile, OtherCodesGetTheRowOfNoFamily)
{
    for (int code : {int(FAMILY_NONE), 7, 150, 400, -100}) {
        SCOPED_TRACE(code);
        const FamilyProfile &p = familyProfile(code);
        EXPECT_EQ(p.family, FAMILY_NONE);
        EXPECT_EQ(p.kind, FamilyKind::None);
        EXPECT_EQ(p.name, nullptr);
        EXPECT_EQ(p.sizes, nullptr);
        EXPECT_EQ(p.frameRateLimit, 50);
    }
}

// With the KLV100 driver loaded but nothing connected the family stays 100
// without being prepared: its row is the current one all the same.
TEST(FamilyProfile, CurrentRowIsTheFamilyTheDetectionLeft)
{
    struct Case {
        SimArgs args;
        int family;
    };
    const Case cases[] = {{kSim100And300, FAMILY_100},
                          {kSim200And300, FAMILY_200},
                          {kSimModule100, FAMILY_100},
                          {kSim300, FAMILY_300}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        delete g_controllerStats;
        g_controllerStats = nullptr;
        SimMount sim(c.args);
        sim.exportRoot();
        select_device_family(FAMILY_100); // as a fresh process starts
        FamilyProbe probe;
        ASSERT_TRUE(detectFamilies(&probe));
        ASSERT_TRUE(prepareFoundFamilies(probe));
        EXPECT_EQ(familyProfile().family, c.family);
        EXPECT_EQ(&familyProfile(), &familyProfile(c.family));
    }
    delete g_controllerStats;
    g_controllerStats = nullptr;
    select_device_family(FAMILY_100);
}

} // namespace
