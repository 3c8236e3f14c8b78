// What the end for a signal reads of the notes the other parts of the
// start-up keep. Async-signal-safe: no allocation, no locks. Inside the core
// only.
#pragma once

#include "standardstreams.h"

#include <cstddef>
#include <initializer_list>

// The longest text noteWorkUndone keeps.
constexpr size_t kUndoneTextMax = 4000;

// Decimal, with its sign; the length written (at most 11).
inline size_t formatIntNow(char *out, int v)
{
    char tmp[16];
    size_t n = 0;
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    do {
        tmp[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    size_t len = 0;
    if (v < 0) out[len++] = '-';
    while (n)
        out[len++] = tmp[--n];
    return len;
}

// One write of the texts joined and a newline, cut to the buffer.
inline void writeLineNow(int fd, std::initializer_list<const char *> parts)
{
    char line[kUndoneTextMax + 256];
    size_t len = 0;
    for (const char *p : parts)
        for (; *p && len < sizeof line - 1; ++p)
            line[len++] = *p;
    line[len++] = '\n';
    writeStandardStream(fd, line, len);
}

// What the notes say for an end for signal `signalNumber`, on standard error,
// and the status it then has. `forced`: the end does not wait for what was
// switched to be put back.
int sayEndNotesNow(const char *signalNumber, int status, bool forced);
// The file being written beside the one it replaces, if any.
void removePartialFileNow();
// The lock file, if this instance created it.
void removeOwnedLockFileNow();
