// A case that ends the process, run in a death-test child that says on
// standard error, line by line, how far it got.
#pragma once

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>

struct ChildCase {
    const char *name;
    std::function<void()> run;
    int status;      // the child's end
    const char *err; // the regular expression its standard error matches
};

inline void PrintTo(const ChildCase &c, std::ostream *os)
{
    *os << c.name;
}

// One line on standard error, out at once: the child may end on the next.
inline void tellStderr(const std::string &what)
{
    fprintf(stderr, "%s\n", what.c_str());
    fflush(stderr);
}

// The child's body: `setUp` (the program's signal handlers), the case, then
// `lastWord` and status 3 when nothing ended it.
[[noreturn]] inline void runChildCase(void (*setUp)(), const ChildCase &c, const char *lastWord)
{
    setUp();
    c.run();
    tellStderr(lastWord);
    _exit(3);
}
