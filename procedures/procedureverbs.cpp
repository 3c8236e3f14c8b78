#include "procedureverbs.h"

#include "k2setupsensdialog.h"
#include "k2testsensorframe.h"
#include "verbs.h"

void registerProcedureVerbs()
{
    // Each procedure adds its verb here: registerVerb("RAWVIEW", runRawViewVerb); ...
    registerVerb("SETUP", runSetupVerb);
    registerVerb("RAWVIEW", runRawViewVerb);
}
