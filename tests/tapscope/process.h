// Running a program from a test: arguments, environment, captured streams,
// exit status, and a kill if it outlives its time.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
    bool timedOut = false;
};

// The test's environment without DISPLAY and LD_PRELOAD, then the changes
// (an empty value removes a variable).
std::vector<std::string> testEnvironment(const std::map<std::string, std::string> &changes = {});

class Process
{
public:
    // extraFds: (child fd, parent fd) pairs handed to the child beside its streams.
    Process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
            const std::vector<std::pair<int, int>> &extraFds = {});
    ~Process(); // kills and reaps a child still running
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();
    // Waits (reading its output meanwhile) up to timeoutMs, killing it after that.
    ProcessResult finish(int timeoutMs);
    // What it has written so far.
    const std::string &outSoFar();

private:
    void pump(int waitMs);
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    ProcessResult result_;
};

ProcessResult runProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         int timeoutMs = 10000);
