/*
 * Single definitions of the process-wide state; the version buffers start zero-filled.
 */
#include "processstate.h"

char g_driverVersion100[20];
char g_driverVersionMT[20];
bool g_stayOnTop = false;
bool g_ledPollSuspended = false;
ControllerStats *g_controllerStats = nullptr;
bool g_firmwareTransferRunning = false;
int g_advancedMode = 0;
