// A file written beside the one it is to replace, removed by a signal that
// ends the program, so that only the old file stays.
#pragma once

// One at a time. Register the name before creating the file (the name must be
// one nobody else can predict), clear it once the file is renamed into place
// or removed. False (ENAMETOOLONG) when the name does not fit.
bool setPartialFile(const char *path);
void clearPartialFile();
