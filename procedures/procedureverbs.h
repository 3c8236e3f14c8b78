// The command-line verbs that open a procedure or a raw view.
#pragma once

void registerProcedureVerbs();
