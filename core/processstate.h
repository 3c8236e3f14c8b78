// The process-wide state: plain variables, all of the GUI thread and without
// locks. Each has exactly one definition, processstate.cpp in the core
// library, so that the window and the verbs see one copy; a value whose
// type needs Qt is declared and defined beside its type.
#pragma once

class ControllerStats;

// Start-up: the driver versions read before any window exists (zero-filled,
// "Missing" for a module that reports none), the "TOP" argument, and the
// flag that keeps the MT status-light poll off the controller (set for every
// verb, and by the Install Wizard around its long steps).
extern char g_driverVersion100[20];
extern char g_driverVersionMT[20];
extern bool g_stayOnTop;
extern bool g_ledPollSuspended;

// The KLV100 statistics object made at start-up; null for the MT families.
// Never freed.
extern ControllerStats *g_controllerStats;

// Raised while the firmware page follows an upload from the switch to the
// bootloader on; the status-light polls leave the controller alone meanwhile.
extern bool g_firmwareTransferRunning;
inline bool firmwareTransferRunning()
{
    return g_firmwareTransferRunning;
}

// The advanced-information flag: 0 at start, set once by the main window's
// key chord. Readers test for non-zero.
extern int g_advancedMode;
inline int advancedMode()
{
    return g_advancedMode;
}
inline void setAdvancedMode(int mode)
{
    g_advancedMode = mode;
}
