// The command-line verbs that open a procedure or a raw view.
#pragma once

// Binds their functions into the table of verbs.
void bindProcedureVerbs();
