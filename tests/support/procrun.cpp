#include "procrun.h"
#include "emulation.h"
#include "waituntil.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The child's environment: the ProcSpec's whole environment or the test's own,
// with the ProcSpec's changes made as setenv and unsetenv would make them.
std::vector<std::string> childEnvironment(const ProcSpec &spec)
{
    std::vector<std::string> vars;
    if (spec.environment)
        vars = *spec.environment;
    else
        for (char **e = environ; *e; ++e)
            vars.emplace_back(*e);
    for (const auto &[k, v] : spec.env) {
        if (k.empty() || k.find('=') != std::string::npos) continue; // setenv refuses such a name
        auto named = [&k](const std::string &entry) {
            return entry.size() > k.size() && entry.compare(0, k.size(), k) == 0 &&
                   entry[k.size()] == '=';
        };
        if (v == kUnset) {
            std::erase_if(vars, named);
        } else {
            auto it = std::find_if(vars.begin(), vars.end(), named);
            if (it != vars.end())
                *it = k + "=" + v;
            else
                vars.push_back(k + "=" + v);
        }
    }
    return vars;
}

// Programs of a cross build go through its emulator; host programs (klvsim,
// the shell) start as they are.
std::vector<std::string> emulatorFor(const std::string &program)
{
    std::vector<std::string> emulator = testEmulator();
    if (emulator.empty() || program.find('/') == std::string::npos) return {};
    unsigned char ident[EI_NIDENT] = {};
    int fd = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t n = read(fd, ident, sizeof ident);
    close(fd);
    if (n != EI_NIDENT || memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_CLASS] != ELFCLASS32)
        return {};
    return emulator;
}

void closePipe(int p[2])
{
    close(p[0]);
    close(p[1]);
}

} // namespace

Proc::Proc(const ProcSpec &spec) : timeout_(spec.timeoutSeconds), start_(now())
{
    // Everything the child needs is made here: a child of a test with threads
    // should do no more than set up its descriptors and exec.
    const std::vector<std::string> vars = childEnvironment(spec);
    std::vector<std::string> words;
    if (!spec.argv.empty()) words = emulatorFor(spec.argv[0]);
    words.insert(words.end(), spec.argv.begin(), spec.argv.end());
    std::vector<char *> argv, envp;
    for (const auto &a : words)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto &e : vars)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    int highest = 2; // the report pipe goes above every descriptor handed over
    for (const auto &[childFd, parentFd] : spec.fds)
        highest = std::max({highest, childFd, parentFd});

    // report: the child writes errno to it if the exec fails.
    int out[2], err[2], in[2], report[2];
    if (pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    if (pipe2(err, O_CLOEXEC)) {
        closePipe(out);
        throw std::runtime_error("pipe");
    }
    if (pipe2(in, O_CLOEXEC)) {
        closePipe(out);
        closePipe(err);
        throw std::runtime_error("pipe");
    }
    if (pipe2(report, O_CLOEXEC)) {
        closePipe(out);
        closePipe(err);
        closePipe(in);
        throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ < 0) {
        for (int *p : {out, err, in, report})
            closePipe(p);
        throw std::runtime_error("fork");
    }
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        int reportFd = fcntl(report[1], F_DUPFD_CLOEXEC, highest + 1);
        if (reportFd < 0) reportFd = report[1];
        for (const auto &[childFd, parentFd] : spec.fds) {
            if (childFd == parentFd)
                fcntl(childFd, F_SETFD, fcntl(childFd, F_GETFD) & ~FD_CLOEXEC);
            else
                dup2(parentFd, childFd);
        }
        for (int fd : spec.closed)
            close(fd);
        // The child starts with default dispositions whatever the test runner set.
        for (int s = 1; s < NSIG; ++s)
            signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        environ = envp.data(); // execvp searches the child's PATH
        execvp(argv[0], argv.data());
        int e = errno;
        ssize_t n = write(reportFd, &e, sizeof e);
        (void)n;
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    close(report[1]);
    int execErrno = 0;
    ssize_t got;
    while ((got = read(report[0], &execErrno, sizeof execErrno)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    started_ = got == 0; // the exec closed the report pipe
    if (started_ && !spec.input.empty()) {
        ssize_t n = write(in[1], spec.input.data(), spec.input.size());
        (void)n;
    }
    close(in[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

Proc::~Proc()
{
    if (!done_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void Proc::kill(int sig)
{
    if (pid_ > 0 && !done_) // a reaped child's number may belong to another process by now
        ::kill(pid_, sig);
}

bool Proc::reap(bool block)
{
    while (!done_) {
        pid_t r = waitpid(pid_, &waitStatus_, block ? 0 : WNOHANG);
        if (r == pid_) {
            done_ = true;
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else if (r < 0) { // not ours to wait for any more: its status is lost
            waitStatus_ = -1;
            done_ = true;
        }
        if (!block) break;
    }
    return done_;
}

bool Proc::running()
{
    return pid_ > 0 && !reap(false);
}

// Waits up to waitMs for either stream and reads what came; false when nothing did.
bool Proc::pump(int waitMs)
{
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}}; // poll skips a closed (-1) one
    int *fdOf[2] = {&outFd_, &errFd_};
    std::string *bufs[2] = {&result_.out, &result_.err};
    if (poll(fds, 2, waitMs) <= 0) return false;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) continue;
        char buf[4096];
        ssize_t got = read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            bufs[i]->append(buf, size_t(got));
        } else if (!(got < 0 && errno == EINTR)) {
            close(*fdOf[i]);
            *fdOf[i] = -1;
        }
    }
    return true;
}

// Reads what is there without waiting (bounded, for a program that never stops writing).
void Proc::drain()
{
    for (int round = 0; round < 256 && pump(0); ++round) {
    }
}

const std::string &Proc::outSoFar()
{
    drain();
    return result_.out;
}

const std::string &Proc::errSoFar()
{
    drain();
    return result_.err;
}

bool Proc::waitFor(const std::function<bool()> &cond, std::chrono::milliseconds poll)
{
    const double left = start_ + timeout_ - now();
    const auto limit = std::chrono::milliseconds(left > 0 ? long(left * 1000) : 0);
    // A child that ended can still have made it true just before.
    waitUntil([&] { return cond() || !running(); }, limit, poll, [this] { drain(); });
    return cond();
}

ProcResult Proc::finishBy(double deadline)
{
    if (finished_) return result_;
    // The end: the child reaped and both streams at their end (a grandchild
    // holding them keeps the run going).
    auto ended = [this] { return reap(false) && outFd_ < 0 && errFd_ < 0; };
    while (!ended()) {
        double left = deadline - now();
        if (left <= 0) {
            drain();
            if (ended()) break;
            result_.timedOut = true;
            if (!done_) {
                ::kill(pid_, SIGKILL);
                reap(true);
            }
            drain();
            break;
        }
        int waitMs = int(left * 1000) + 1;
        if (outFd_ < 0 && errFd_ < 0)
            waitMs = std::min(waitMs, 10); // only the exit to wait for: look again soon
        pump(waitMs);
    }
    finished_ = true;
    result_.seconds = now() - start_;
    if (waitStatus_ != -1 && WIFEXITED(waitStatus_))
        result_.status = WEXITSTATUS(waitStatus_);
    else if (waitStatus_ != -1 && WIFSIGNALED(waitStatus_))
        result_.signal = WTERMSIG(waitStatus_);
    return result_;
}

ProcResult Proc::wait()
{
    return finishBy(start_ + timeout_);
}

ProcResult Proc::finish(double timeoutSeconds)
{
    return finishBy(now() + timeoutSeconds);
}

ProcResult runProcess(const ProcSpec &spec)
{
    Proc p(spec);
    return p.wait();
}

bool holdsOpen(pid_t pid, const std::string &path)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR *dir = opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent *e = readdir(dir)) {
        char target[4096];
        const ssize_t n = readlinkat(dirfd(dir), e->d_name, target, sizeof target);
        if (n > 0 && std::string(target, size_t(n)) == path) found = true;
    }
    closedir(dir);
    return found;
}
