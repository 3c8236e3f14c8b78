// The family rows. A new family, or a fact that differs between families, is
// added here, and the code above the library reads it through familyProfile().
#include "familyprofile.h"

#include "controllerstats.h"
#include "kelctrl.h"
#include "processstate.h"

#include <iterator>

namespace
{

// A raw view that ended without switching it off leaves it on.
void prepareMt()
{
    set_raw_test_mode(false);
}

// Makes the statistics object only on the first call and reuses it after, then records the initial
// values and turns polling on.
void prepareKlv100()
{
    set_raw_mode(false);
    if (!g_controllerStats) g_controllerStats = new ControllerStats;
    g_controllerStats->captureRecord(ControllerStats::RecordInitial);
    g_controllerStats->setPollingEnabled(true);
}

// The row of no family still needs a prepare, so callers can call it without a null check.
void prepareNothing() {}

// Read through the MtSizeGuide fields: a sensor-size word of 1600 is above 1270 and 1590 but not
// 1740, so it is size 2, 46 inches; a touch threshold of 100 gives column 100 / 25 - 2 = 2 of
// palmSetup, which is 255 for the smallest size.
const MtSizeGuide kSizes200 = {
    {22, 32, 46, 55},
    {1270, 1590, 1740},
    {225, 200, 200, 160},
    {100, 125, 125, 90},
    {{375, 315, 225, 200},
     {285, 280, 210, 160},
     {255, 245, 185, 150},
     {205, 225, 155, 120},
     {180, 190, 150, 100},
     {135, 155, 130, 90},
     {130, 125, 125, 85}},
    {{375, 285, 255, 205, 180, 180, 135, 135, 130, 130},
     {315, 280, 245, 225, 190, 190, 155, 155, 125, 125},
     {225, 210, 185, 155, 150, 150, 130, 130, 125, 125},
     {200, 160, 150, 120, 100, 100, 90, 90, 85, 85}},
};

// The KLV300's tables in the same layout; its words are lower, so the same word of 1600 is above
// all three and gives size 3, 84 inches.
const MtSizeGuide kSizes300 = {
    {55, 65, 72, 84},
    {1010, 1080, 1170},
    {225, 200, 200, 140},
    {140, 125, 120, 100},
    {{450, 315, 300, 240},
     {410, 280, 240, 195},
     {310, 245, 210, 180},
     {280, 225, 155, 155},
     {220, 190, 145, 145},
     {180, 155, 105, 105},
     {145, 125, 95, 90}},
    {{460, 410, 310, 280, 220, 220, 180, 180, 145, 145},
     {315, 280, 245, 225, 190, 190, 155, 155, 125, 125},
     {300, 240, 210, 155, 145, 145, 105, 105, 95, 95},
     {240, 195, 180, 155, 145, 145, 105, 105, 90, 90}},
};

// The first row is that of no family. Every row names every field.
const FamilyProfile kProfiles[] = {
    {.family = FAMILY_NONE,
     .kind = FamilyKind::None,
     .name = nullptr,
     .touchDevicePattern = "*KLV??0*",
     .firmwarePattern = "KLV0*.klf",
     .sizes = nullptr,
     .prepare = prepareNothing,
     .fullWiresX = 0,
     .fullWiresY = 0,
     .frameRateLimit = 50,
     .sensorDetectExtraTicks = 0,
     .setupRestoreTicks = 40,
     .otherDriverFamily = FAMILY_100,
     .setupRestoreCountdown = false,
     .bootloaderInfoLine = false},
    {.family = FAMILY_100,
     .kind = FamilyKind::Klv100,
     .name = "KLV100",
     .touchDevicePattern = "*Kelvane*Touchscreen*",
     .firmwarePattern = "KLV100*.klf",
     .sizes = nullptr,
     .prepare = prepareKlv100,
     .fullWiresX = 0,
     .fullWiresY = 0,
     .frameRateLimit = 200,
     .sensorDetectExtraTicks = 0,
     .setupRestoreTicks = 40,
     .otherDriverFamily = FAMILY_200,
     .setupRestoreCountdown = false,
     .bootloaderInfoLine = false},
    {.family = FAMILY_200,
     .kind = FamilyKind::Mt,
     .name = "KLV200",
     .touchDevicePattern = "*KLV??0*",
     .firmwarePattern = "KLV200*.klf",
     .sizes = &kSizes200,
     .prepare = prepareMt,
     .fullWiresX = 80,
     .fullWiresY = 48,
     .frameRateLimit = 200,
     .sensorDetectExtraTicks = 0,
     .setupRestoreTicks = 40,
     .otherDriverFamily = FAMILY_100,
     .setupRestoreCountdown = false,
     .bootloaderInfoLine = true},
    // The KLV300 equalizes for longer: Sensor Detected and Basic Setup's
    // factory settings wait for it.
    {.family = FAMILY_300,
     .kind = FamilyKind::Mt,
     .name = "KLV300",
     .touchDevicePattern = "*KLV??0*",
     .firmwarePattern = "KLV300*.klf",
     .sizes = &kSizes300,
     .prepare = prepareMt,
     .fullWiresX = 160,
     .fullWiresY = 96,
     .frameRateLimit = 150,
     .sensorDetectExtraTicks = 10,
     .setupRestoreTicks = 240,
     .otherDriverFamily = FAMILY_100,
     .setupRestoreCountdown = true,
     .bootloaderInfoLine = false},
};

} // namespace

// FAMILY_NONE matches row 0 and any unknown code falls back to it, so callers always get a row,
// with a null name and null sizes for no family.
const FamilyProfile &familyProfile(int family)
{
    for (const FamilyProfile &p : kProfiles)
        if (p.family == family) return p;
    return kProfiles[0];
}

// Asks the library on every call, so the row follows the family the library currently has
// selected.
const FamilyProfile &familyProfile()
{
    return familyProfile(get_device_family());
}
