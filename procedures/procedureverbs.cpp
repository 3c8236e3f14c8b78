#include "procedureverbs.h"

#include "calibrationdialog.h"
#include "k2integtests.h"
#include "k2setupsensdialog.h"
#include "verbs.h"

void registerProcedureVerbs()
{
    registerVerb("SENSOR_TEST", runSensorTestVerb);
    registerVerb("SETUP", runSetupVerb);
    registerVerb("CALIBRATE", runCalibrateVerb);
}
