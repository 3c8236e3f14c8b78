#include "endnotes.h"

#include "signalend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace
{

// A controller left switched is a failure, whichever way the program ends.
std::atomic<bool> g_endFailed{false};
// What the running procedures leave switched (Switched bits), and LOAD's
// progress: said by an end that cannot wait for them to be put back.
std::atomic<unsigned> g_switched{0};
// The kinds' texts, by bit; the count last, so that the handler reads only
// texts in place.
constexpr unsigned kSwitchedKindsMax = 32;
std::atomic<const char *> g_switchedTexts[kSwitchedKindsMax];
std::atomic<unsigned> g_switchedKinds{0};
std::atomic<int> g_loadLine{0};
std::atomic<int> g_loadLines{0};
// What the verb has yet to do: an end for a signal before then fails.
char g_undoneText[kUndoneTextMax + 1];
std::atomic<bool> g_undoneOpenLine{false};
std::atomic<bool> g_undoneSet{false};

// What an end that cannot wait leaves; whether it left anything.
bool sayWhatIsLeft()
{
    const unsigned switched = g_switched.load();
    const unsigned kinds = g_switchedKinds.load();
    for (unsigned i = 0; i < kinds; ++i)
        if (switched & 1u << i)
            writeLineNow(STDERR_FILENO, {"kelset: ended during ", g_switchedTexts[i].load()});
    const int lines = g_loadLines.load();
    if (lines > 0) {
        char line[16], all[16];
        line[formatIntNow(line, g_loadLine.load())] = '\0';
        all[formatIntNow(all, lines)] = '\0';
        writeLineNow(STDERR_FILENO, {"kelset: LOAD stopped after line ", line, " of ", all});
    }
    return switched != 0 || lines > 0;
}

} // namespace

int sayEndNotesNow(const char *signalNumber, int status, bool forced)
{
    if (forced && sayWhatIsLeft()) {
        status = -1;
    } else if (g_undoneSet.load()) {
        // The reader of the status must not take the verb for done.
        writeLineNow(STDERR_FILENO, {g_undoneOpenLine.load() ? "\n" : "",
                                     "kelset: ended by signal ", signalNumber, ": ", g_undoneText});
        status = -1;
    }
    if (g_endFailed.load()) status = -1;
    return status;
}

void noteRestoreFailed()
{
    noteEndFailed();
}

void noteEndFailed()
{
    g_endFailed.store(true);
}

Switched bindSwitched(const char *text)
{
    // The GUI thread and the upload worker may bind at once.
    static std::mutex s_binding;
    const std::lock_guard<std::mutex> lock(s_binding);
    const unsigned kind = g_switchedKinds.load();
    if (kind >= kSwitchedKindsMax) abort();
    g_switchedTexts[kind].store(text);
    g_switchedKinds.store(kind + 1);
    return Switched(1u << kind);
}

void noteSwitched(Switched what)
{
    g_switched.fetch_or(unsigned(what));
}

void clearSwitched(Switched what)
{
    g_switched.fetch_and(~unsigned(what));
}

void noteLoadProgress(int line, int lines)
{
    // The count of lines last: the handler reads the line only under it.
    g_loadLines.store(0);
    g_loadLine.store(line);
    g_loadLines.store(lines);
}

void noteWorkUndone(const char *text, bool openLine)
{
    // The handler reads the text only while the flag is up.
    g_undoneSet.store(false);
    const size_t n = std::min(strlen(text), kUndoneTextMax);
    memcpy(g_undoneText, text, n);
    g_undoneText[n] = '\0';
    g_undoneOpenLine.store(openLine);
    g_undoneSet.store(true);
}

void noteWorkEnded(bool failed)
{
    if (g_undoneSet.exchange(false) && failed) noteEndFailed();
}
