#include "lockfile.h"

#include "errorreason.h"
#include "kelctrl.h"
#include "signalend.h"
#include "signalholds.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

char g_lockPath[4096];
volatile sig_atomic_t g_lockFd = -1;
// Only the instance that created the lock may remove it.
volatile sig_atomic_t g_lockOwned = 0;

} // namespace

void initLockPath()
{
    std::string p = sysroot_path("/var/lock/kelset.lck");
    snprintf(g_lockPath, sizeof g_lockPath, "%s", p.c_str());
}

const char *lockFilePath()
{
    return g_lockPath;
}

void removeLockFile()
{
    if (g_lockFd >= 0) {
        close(g_lockFd);
        g_lockFd = -1;
    }
    if (g_lockOwned) {
        g_lockOwned = 0;
        unlink(g_lockPath);
    }
}

void removeOwnedLockFileNow()
{
    if (g_lockOwned) unlink(g_lockPath);
}

int takeLockFile()
{
    // A signal between the create and the ownership mark would strand the lock.
    sigset_t block, old;
    handledSignalSet(&block);
    sigprocmask(SIG_BLOCK, &block, &old);
    int fd = open(g_lockPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    const int err = errno;
    if (fd >= 0) {
        g_lockFd = fd;
        g_lockOwned = 1;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd < 0) {
        // Scripts look for this line and status whatever the cause; only
        // EEXIST means another instance runs, so any other cause is said.
        printf("/var/lock/kelset.lck exists - exiting\n");
        fflush(stdout);
        if (err != EEXIST)
            fprintf(stderr, "kelset: cannot create /var/lock/kelset.lck: %s\n", errorReason(err));
        return kExitLockExists;
    }
    char text[16];
    snprintf(text, sizeof text, "%10d\n", int(getpid()));
    // The pid text and its terminating zero: 12 bytes.
    if (write(fd, text, 12) != 12) {
        printf("Error writing PID to lock file\n");
        return kExitLockPidUnwritten;
    }
    fsync(fd);
    sync();
    return kLockTaken;
}
