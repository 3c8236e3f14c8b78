// Runs a program as a test sees it: exact standard output, standard error and
// exit status, with extra environment.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

struct ProcResult {
    std::string out, err;
    int status = -1;       // exit status 0..255, or -1 when killed
    int signal = 0;        // terminating signal, if any
    double seconds = 0;    // wall time
    bool timedOut = false; // the time ran out before the program ended (it was killed)
};

struct ProcSpec {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env; // set; a value of "\x01unset" removes
    std::string input;                      // standard input text
    double timeoutSeconds = 30;
    // (The members below have initializers so that braced lists naming only
    // the ones above stay free of missing-initializer warnings.)

    // The child's whole environment as "NAME=value" entries, in place of the
    // test's own; env's changes still apply on top.
    std::optional<std::vector<std::string>> environment = std::nullopt;
    // (child fd, parent fd): descriptors handed to the child beside its
    // standard streams, duplicated in this order.
    std::vector<std::pair<int, int>> fds = {};
    // Descriptors closed in the child once those are in place (a shell's >&-).
    std::vector<int> closed = {};
};

ProcResult runProcess(const ProcSpec &spec);

// Whether process pid has path open, by its descriptors as /proc shows them.
bool holdsOpen(pid_t pid, const std::string &path);

// A running child for tests that signal it, watch it or read it as it goes.
class Proc
{
public:
    explicit Proc(const ProcSpec &spec);
    ~Proc(); // kills and reaps a child still running
    pid_t pid() const { return pid_; }
    // False when the program could not be executed (it then ends with status 127).
    bool started() const { return started_; }
    bool running();
    void kill(int sig);
    // What it has written so far.
    const std::string &outSoFar();
    const std::string &errSoFar();
    // Looks at cond every `poll` until it holds (true), the child has ended
    // or the child's time limit is up (false): bounded by what it waits for, so
    // that a start under an emulator on a loaded machine may take what it
    // takes. The streams are read meanwhile.
    bool waitFor(const std::function<bool()> &cond,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(10));
    // Waits for the end, reading its streams meanwhile; kills it once the
    // child's time limit is up. A second call gives the same result.
    ProcResult wait();
    // The same, with timeoutSeconds from now instead.
    ProcResult finish(double timeoutSeconds);
    Proc(const Proc &) = delete;
    Proc &operator=(const Proc &) = delete;

private:
    bool pump(int waitMs);
    void drain();
    bool reap(bool block);
    ProcResult finishBy(double deadline);

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    double timeout_;
    double start_;
    bool done_ = false; // reaped
    bool started_ = false;
    bool finished_ = false;
    int waitStatus_ = 0;
    ProcResult result_;
};

constexpr const char *kUnset = "\x01unset";
