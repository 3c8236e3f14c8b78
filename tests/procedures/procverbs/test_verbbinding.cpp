// Once the Qt part has bound its verbs, every verb of the table has a
// function: a verb added to the table but left unbound, or bound under a
// name the table lacks, would otherwise fail only when a user starts it.
#include "commandlanguage.h"
#include "procedureverbs.h"
#include "verbs.h"

#include <gtest/gtest.h>

TEST(VerbBinding, EveryVerbHasAFunctionOnceTheQtPartIsBound)
{
    bindFrameVerbs();
    bindProcedureVerbs();
    for (const VerbEntry &v : verbTable())
        EXPECT_NE(v.fn, nullptr) << v.name;
}
