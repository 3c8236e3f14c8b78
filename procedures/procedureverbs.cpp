#include "procedureverbs.h"

#include "k2integtests.h"
#include "verbs.h"

void registerProcedureVerbs()
{
    // Each procedure adds its verb here: registerVerb("RAWVIEW", runRawViewVerb); ...
    registerVerb("SENSOR_TEST", runSensorTestVerb);
}
