// The standard streams as the verbs rely on them: never a file the program
// opened itself, and a write that failed is a failure of the run.
#pragma once

#include <cstddef>

// Each of descriptors 0, 1 and 2 that is closed is opened on /dev/null. A
// file opened later would otherwise take its number and receive what is
// written to that stream (the lock file, a controller's attribute). First
// thing at start, before anything is opened.
void openClosedStandardStreams();

// stdout (line-buffered) and stderr (unbuffered) become streams that write
// through to descriptors 1 and 2 and keep the first failure of each, but
// EPIPE: a reader that left is no fault of the run. Before anything is
// written.
void watchStandardStreams();

// A write to descriptor 1 or 2 outside stdio (the signal handler's), its
// failure kept as above. Async-signal-safe.
void writeStandardStream(int fd, const char *text, size_t len);

// Both streams flushed; for each whose write failed, "kelset: write error:
// REASON" on standard error (where that still works) and -1 in place of
// status.
int statusAfterStandardWrites(int status);

// The same without the flush, for an end from a signal handler:
// async-signal-safe, the reason untranslated.
int statusAfterStandardWritesNow(int status);
