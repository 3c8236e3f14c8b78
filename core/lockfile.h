// The lock file that keeps a second instance from starting.
#pragma once

// Precomputes the lock path so the signal handler needs no allocation.
void initLockPath();
const char *lockFilePath(); // with the system root
void removeLockFile();

// takeLockFile's results, which main returns as its exit status.
enum {
    kLockTaken = 0,
    kExitLockExists = -106,     // another instance holds it
    kExitLockPidUnwritten = -5, // the lock file is ours but holds no pid
};

// Creates the lock file exclusively. kLockTaken on success; kExitLockExists
// when it cannot be created (message printed); kExitLockPidUnwritten when the
// pid cannot be written.
int takeLockFile();
