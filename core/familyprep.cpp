// Family preparation at start-up: every found family starts from a known
// controller state, and the KLV100 family gets its statistics object.
#include "familydetection.h"

#include "kelctrl.h"
#include "processstate.h"

void prepareFamily(int family)
{
    switch (family) {
    case FAMILY_300:
    case FAMILY_200:
        // A raw view that ended without switching it off leaves it on.
        set_raw_test_mode(false);
        break;
    case FAMILY_100:
        set_raw_mode(false);
        if (!g_controllerStats) g_controllerStats = new ControllerStats;
        g_controllerStats->captureRecord(ControllerStats::RecordInitial);
        g_controllerStats->setPollingEnabled(true);
        break;
    default:
        break;
    }
}
