#include "procrun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

Proc::Proc(const ProcSpec &spec) : timeout_(spec.timeoutSeconds), start_(now())
{
    int out[2], err[2], in[2];
    if (pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC) || pipe2(in, O_CLOEXEC))
        throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (const auto &[k, v] : spec.env) {
            if (v == kUnset)
                unsetenv(k.c_str());
            else
                setenv(k.c_str(), v.c_str(), 1);
        }
        // The child starts with default dispositions whatever the test runner set.
        for (int s = 1; s < NSIG; ++s)
            signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        std::vector<char *> argv;
        for (const auto &a : spec.argv)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(in[0]);
    if (!spec.input.empty()) {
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
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0)
        close(outFd_);
    if (errFd_ >= 0)
        close(errFd_);
}

void Proc::kill(int sig) { ::kill(pid_, sig); }

ProcResult Proc::wait()
{
    ProcResult r;
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    std::string *bufs[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        double left = timeout_ - (now() - start_);
        if (left <= 0) {
            ::kill(pid_, SIGKILL);
            break;
        }
        int n = poll(fds, 2, int(left * 1000) + 1);
        if (n < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                bufs[i]->append(buf, size_t(got));
            } else {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int st = 0;
    waitpid(pid_, &st, 0);
    done_ = true;
    r.seconds = now() - start_;
    if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.signal = WTERMSIG(st);
    return r;
}

ProcResult runProcess(const ProcSpec &spec)
{
    Proc p(spec);
    return p.wait();
}
