/*
 * Keeps one partial file's name in a fixed buffer, so a signal handler can unlink it without
 * allocating; the flag is lowered before the name changes and raised after.
 */
#include "partialfile.h"

#include "signalend.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

char g_partialPath[4096];
std::atomic<bool> g_partialSet{false};

} // namespace

bool setPartialFile(const char *path)
{
    const size_t n = strlen(path);
    if (n >= sizeof g_partialPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    // The handler reads the name only while the flag is up.
    g_partialSet.store(false);
    memcpy(g_partialPath, path, n + 1);
    g_partialSet.store(true);
    return true;
}

void clearPartialFile()
{
    g_partialSet.store(false);
}

void removePartialFileNow()
{
    if (g_partialSet.load()) unlink(g_partialPath);
}
