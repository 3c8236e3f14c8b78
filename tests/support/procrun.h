// Runs a program as a test sees it: exact standard output, standard error and
// exit status, with extra environment.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProcResult {
    std::string out, err;
    int status = -1;     // exit status 0..255, or -1 when killed
    int signal = 0;      // terminating signal, if any
    double seconds = 0;  // wall time
};

struct ProcSpec {
    std::vector<std::string> argv;
    std::map<std::string, std::string> env; // set; a value of "\x01unset" removes
    std::string input;                       // standard input text
    double timeoutSeconds = 30;
};

ProcResult runProcess(const ProcSpec &spec);

// A running child for tests that signal it.
class Proc {
public:
    explicit Proc(const ProcSpec &spec);
    ~Proc();
    pid_t pid() const { return pid_; }
    void kill(int sig);
    ProcResult wait();
    Proc(const Proc &) = delete;
    Proc &operator=(const Proc &) = delete;

private:
    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    double timeout_;
    double start_;
    bool done_ = false;
};

constexpr const char *kUnset = "\x01unset";
