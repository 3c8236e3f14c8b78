// The controller families' facts and the operations that differ between them,
// one row per family. Everything above the library asks the row instead of
// comparing family codes, so a family fact is written in one place.
#pragma once

// Which page set, raw view, status lights and touch-count source a family
// uses: the KLV100's, the MT families', or none.
enum class FamilyKind { None, Klv100, Mt };

// An MT family's sensor sizes and the guides that go by them.
struct MtSizeGuide {
    int inches[4]; // the sizes, smallest first
    // The sensor-size status word: above wordAbove[i] it is size i + 1.
    int wordAbove[3];
    // Help: touch thresholds for 4 mm and 8 mm glass, per size.
    int senseThin[4];
    int senseThick[4];
    // Help: palm thresholds per touch-threshold range (50-75 ... 250-300), per size.
    int palmHelp[7][4];
    // Basic Setup: palm threshold per size, by touch threshold / 25 - 2.
    int palmSetup[4][10];
};

struct FamilyProfile {
    int family; // the library's code (FAMILY_NONE for the row of no family)
    FamilyKind kind;
    // The controller's name as the Install Wizard takes it; null for none.
    const char *name;
    // The /dev/input/by-id name of the family's touch device (glob).
    const char *touchDevicePattern;
    // The firmware files offered for the family (glob).
    const char *firmwarePattern;
    const MtSizeGuide *sizes; // null: the family has no size tables
    // Right after the family's selection at start-up: the controller put in a
    // known state (raw modes off, the KLV100's statistics object made).
    void (*prepare)();
    // The MT integration tests: a full sensor's wires (0 for none), the frame
    // rate below which the controller fails, the ticks Sensor Detected adds.
    int fullWiresX, fullWiresY;
    int frameRateLimit;
    int sensorDetectExtraTicks;
    // MT Basic Setup's RestoreDefaults, in ticks.
    int setupRestoreTicks;
    // The family whose driver's list tells that a controller of the other
    // driver is connected.
    int otherDriverFamily;
    // Basic Setup's RestoreDefaults text counts its ticks down (the KLV300
    // takes long enough to need it).
    bool setupRestoreCountdown;
    // In its bootloader the information bar shows the bootloader line.
    bool bootloaderInfoLine;
};

// The row of a family code; the row of no family for any other code.
const FamilyProfile &familyProfile(int family);
// The row of the current family: the one the start-up's detection selected
// in the library, which nothing above the library selects again.
const FamilyProfile &familyProfile();
