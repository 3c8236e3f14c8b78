// What an end for a signal says and the status it ends with: a failure noted
// on the way, what a procedure leaves switched, LOAD's place in its file and
// what the verb has yet to do.
#pragma once

// A procedure could not put back what it switched: from then on every end
// for a signal has status -1.
void noteRestoreFailed();
// The same for a verb that failed or stopped half-way for a held signal.
void noteEndFailed();

// What a procedure leaves switched while it runs, noted from the switch
// until it is put back (or its failure said): an end that cannot wait for
// it (a second signal) says "kelset: ended during TEXT" with what it leaves,
// and has status -1. Each kind is bound once, with its text, by the code
// that switches it; the zero value names nothing. Clearing what is not noted
// does nothing.
enum class Switched : unsigned {};
// `text` ("the raw view: the raw mode is left on") must outlive the program;
// at most 32 kinds.
Switched bindSwitched(const char *text);
void noteSwitched(Switched what);
void clearSwitched(Switched what);
// LOAD's place in its file: the line last written or being written (0 for
// none) of the file's lines. Such an end says "kelset: LOAD stopped after
// line N of M". A total of 0 clears it.
void noteLoadProgress(int line, int lines);

// What the verb has yet to do ("FILE was not written"), from the start until
// it is done: an end for a signal before then says "kelset: ended by signal
// N: TEXT" and has status -1, unless it said what it leaves switched. After
// `openLine`, the verb's own unfinished line on standard error is ended
// first. The text is cut to 4000 bytes.
void noteWorkUndone(const char *text, bool openLine = false);
// The verb's work has ended: done, or failed with its reason said, after
// which an end for a signal has status -1 all the same. Does nothing without
// a note (the window's dialogs).
void noteWorkEnded(bool failed = false);
