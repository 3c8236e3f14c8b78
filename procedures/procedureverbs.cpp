#include "procedureverbs.h"

#include "calibrationdialog.h"
#include "verbs.h"

void registerProcedureVerbs()
{
    // Each procedure adds its verb here: registerVerb("RAWVIEW", runRawViewVerb); ...
    registerVerb("CALIBRATE", runCalibrateVerb);
}
