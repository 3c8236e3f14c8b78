#include "procedureverbs.h"

#include "calibrationdialog.h"
#include "k2integtests.h"
#include "k2setupsensdialog.h"
#include "k2testsensorframe.h"
#include "kelctrl.h"
#include "verbs.h"

#include <cstdio>

namespace
{

// A procedure needs a controller that runs its application: without one its
// view shows nothing and its tests judge readings that were never taken.
bool applicationModeOrSay()
{
    const int family = get_device_family();
    if (probe_device(family) == 0) return true;
    if (probe_bootloader(family) == 0)
        fputs("kelset: the controller is in its bootloader and needs a firmware update\n", stderr);
    else
        fputs("kelset: no controller is connected in application mode\n", stderr);
    return false;
}

template <VerbFn verb> int whenConnected(const QStringList &args)
{
    return applicationModeOrSay() ? verb(args) : -1;
}

} // namespace

void registerProcedureVerbs()
{
    registerVerb("RAWVIEW", whenConnected<runRawViewVerb>);
    registerVerb("SENSOR_TEST", whenConnected<runSensorTestVerb>);
    registerVerb("SETUP", whenConnected<runSetupVerb>);
    registerVerb("CALIBRATE", whenConnected<runCalibrateVerb>);
}
