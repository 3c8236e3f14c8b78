/*
 * Starts a program with posix_spawnp, with stdin on /dev/null and stdout and stderr on pipes, then
 * collects both streams and the exit status. The constructor spawns the child. pump drains
 * whatever the pipes hold into result_, and running reaps the child without blocking. finish
 * repeats both until the child is reaped and both pipes are closed, or until the deadline passes.
 * The destructor kills and reaps any child not yet reaped.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char **environ;

std::vector<std::string> testEnvironment(const std::map<std::string, std::string> &changes)
{
    // Variables are keyed by name, so a later duplicate replaces an earlier one and the output
    // comes out sorted by name; entries without '=' are dropped.
    std::map<std::string, std::string> vars;
    for (char **e = environ; *e; ++e) {
        const char *eq = strchr(*e, '=');
        if (eq) vars[std::string(*e, eq - *e)] = eq + 1;
    }
    vars.erase("DISPLAY");
    vars.erase("LD_PRELOAD");
    // Changes apply after the two erasures, so a change such as LD_PRELOAD=shim.so puts the
    // variable back.
    for (const auto &[k, v] : changes) {
        if (v.empty())
            vars.erase(k);
        else
            vars[k] = v;
    }
    std::vector<std::string> env;
    for (const auto &[k, v] : vars)
        env.push_back(k + "=" + v);
    return env;
}

Process::Process(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                 const std::vector<std::pair<int, int>> &extraFds)
{
    int out[2], err[2];
    // If a pipe fails, pid_ and both fds stay -1, so finish returns the default result at once.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (const auto &[childFd, parentFd] : extraFds)
        posix_spawn_file_actions_adddup2(&actions, parentFd, childFd);
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    // If the spawn fails, pid_ stays -1, but the read ends are still kept and the destructor
    // closes them.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // Closing the parent's write ends lets read return 0 once every holder of the child's ends has
    // exited; without this, pump would never see end of file.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
}

Process::~Process()
{
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

void Process::pump(int waitMs)
{
    // poll ignores an fd of -1, so a stream that has ended is skipped; with both ended, poll only
    // sleeps for waitMs.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (poll(fds, 2, waitMs) <= 0) return;
    std::string *into[2] = {&result_.out, &result_.err};
    int *fdp[2] = {&outFd_, &errFd_};
    for (int i = 0; i < 2; ++i) {
        // On POLLHUP or POLLERR, read returns 0 or -1, and the stream is closed and set to -1.
        // This is how finish learns that a stream has ended.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[4096];
        // Each call reads at most 4096 bytes per stream, so a larger burst is taken over several
        // calls.
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            into[i]->append(buf, static_cast<size_t>(n));
        } else {
            close(*fdp[i]);
            *fdp[i] = -1;
        }
    }
}

bool Process::running()
{
    if (pid_ <= 0 || reaped_) return false;
    // status_ keeps the status of a child reaped here, for finish.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

const std::string &Process::outSoFar()
{
    pump(0);
    return result_.out;
}

ProcessResult Process::finish(int timeoutMs)
{
    if (pid_ <= 0) return result_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running() || outFd_ >= 0 || errFd_ >= 0) {
        // A child killed at the deadline reports 128 + 9 = 137 through the WIFSIGNALED branch.
        if (std::chrono::steady_clock::now() > deadline) {
            result_.timedOut = true;
            if (!reaped_) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status_, 0);
                reaped_ = true;
            }
            break;
        }
        // Each round waits at most 20 ms, so running() is checked at least that often.
        pump(20);
        // A grandchild may hold the pipes; the child's end is what counts.
        if (reaped_ && outFd_ < 0 && errFd_ < 0) break;
    }
    // A last drain that does not wait picks up bytes that arrived after the final check.
    pump(0);
    // For example, exit code 3 gives status 3, and SIGTERM (15) gives 143.
    if (WIFEXITED(status_))
        result_.status = WEXITSTATUS(status_);
    else if (WIFSIGNALED(status_))
        result_.status = 128 + WTERMSIG(status_);
    return result_;
}

ProcessResult runProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         int timeoutMs)
{
    // By the time p is destroyed, finish has reaped the child, so the destructor only closes pipes
    // that are still open.
    Process p(argv, env);
    return p.finish(timeoutMs);
}
