#include "procedureverbs.h"

#include "calibrationdialog.h"
#include "k2integtests.h"
#include "k2setupsensdialog.h"
#include "k2testsensorframe.h"
#include "verbs.h"

void registerProcedureVerbs()
{
    registerVerb("RAWVIEW", runRawViewVerb);
    registerVerb("SENSOR_TEST", runSensorTestVerb);
    registerVerb("SETUP", runSetupVerb);
    registerVerb("CALIBRATE", runCalibrateVerb);
}
