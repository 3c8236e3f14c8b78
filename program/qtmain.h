// The part of the program that needs Qt, loaded from its own library only
// when a verb or the main window needs it.
#pragma once

#define KELSET_QT_MAIN_SYMBOL "kelset_qt_main"
#define KELSET_QT_LIBRARY "libkelset_qt.so"

// Start-up from the Qt application object on: the main window or the verb.
extern "C" int kelset_qt_main(int argc, char **argv);
