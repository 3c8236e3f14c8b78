// Kelset start-up: families, exit handler, signals, lock file, then the verb.
// The verbs without a window are served here without Qt; the rest is loaded.
#include "endnotes.h"
#include "familydetection.h"
#include "fontwarmup.h"
#include "libraryload.h"
#include "lockfile.h"
#include "plainverbs.h"
#include "qtmain.h"
#include "signalholds.h"
#include "standardstreams.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace
{

LibraryLoad g_qtPart;

// The Qt part's full name, found from the program's own file as a run path's
// $ORIGIN is: a search by name would depend on which object calls dlopen (a
// sanitizer wraps it).
std::string qtLibraryPath()
{
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof self)) return KELSET_QT_LIBRARY;
    std::string path(self, static_cast<size_t>(n));
    path.erase(path.rfind('/') + 1);
    return path + KELSET_QT_DIR "/" KELSET_QT_LIBRARY;
}

// The main window alone: no verb, nor any of Qt's own options.
bool windowStart(int argc)
{
    if (argc != 1) return false;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char *v = getenv(name); v && *v) return true;
    return false;
}

int startAndRun(int argc, char **argv)
{
    // A window's fonts and Qt part load beside the detection and the lock.
    std::string qtPath;
    if (windowStart(argc)) {
        startFontConfigLoad();
        qtPath = qtLibraryPath();
        g_qtPart.start(qtPath);
    }
    FamilyProbe families;
    if (!detectFamilies(&families)) return 0;

    initLockPath();
    if (atexit(removeLockFile) != 0) {
        fprintf(stderr, "cannot set exit function\n");
        return -1;
    }
    // Before the handlers: an end for a signal from then on says what the
    // verb has not done yet.
    const std::string undone = undoneWorkText(argc > 1 ? Words(argv + 1, argv + argc) : Words());
    if (!undone.empty()) noteWorkUndone(undone.c_str());
    installSignalHandlers();
    int lock = takeLockFile();
    if (lock == kExitLockExists) _exit(kExitLockExists); // leave the other instance's lock alone
    if (lock != kLockTaken) return lock;
    // A refused instance must not touch a controller that another one drives.
    if (!prepareFoundFamilies(families)) return 0;

    int status;
    if (runPlainCommandLine(argc, argv, &status)) return status;

    // Never unloaded; a window's was started above. Its functions are bound as
    // they are first called: a window uses few of them before it shows. Its
    // data and virtual tables are still bound by the load, so a Qt that does
    // not match fails now, with the message below.
    if (qtPath.empty()) qtPath = qtLibraryPath();
    std::string why;
    void *qt = g_qtPart.finish(qtPath, &why);
    auto qtMain =
        qt ? reinterpret_cast<int (*)(int, char **)>(dlsym(qt, KELSET_QT_MAIN_SYMBOL)) : nullptr;
    if (!qtMain) {
        if (qt) {
            const char *text = dlerror();
            why = text ? text : "no entry point";
        }
        fprintf(stderr, "kelset: cannot load %s: %s\n", qtPath.c_str(), why.c_str());
        return -1;
    }
    return qtMain(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    // Before anything is opened or written: even the detection's messages.
    openClosedStandardStreams();
    watchStandardStreams();
    ignoreBrokenPipes();
    ignoreFileSizeLimit();
    // Printing is all some verbs are for: output that was lost is a failure.
    const int status = startAndRun(argc, argv);
    // A start that ended before its window.
    g_qtPart.await();
    awaitFontConfigLoad();
    return statusAfterStandardWrites(status);
}
