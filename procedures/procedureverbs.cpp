/*
 * Binds four command-line verb names to their run functions, each wrapped by qtVerb, in the table
 * of verbs.
 */
#include "procedureverbs.h"

#include "calibrationdialog.h"
#include "k2integtests.h"
#include "k2setupsensdialog.h"
#include "k2testsensorframe.h"
#include "verbs.h"

void bindProcedureVerbs()
{
    bindVerb("RAWVIEW", qtVerb<runRawViewVerb>);
    bindVerb("SENSOR_TEST", qtVerb<runSensorTestVerb>);
    bindVerb("SETUP", qtVerb<runSetupVerb>);
    bindVerb("CALIBRATE", qtVerb<runCalibrateVerb>);
}
