// The one place where the program starts other programs: an argument vector,
// fork and exec, never a shell command line assembled from data.
#include "kelctrl.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

CommandHook g_hook;

// Reads everything from fd; false on a read error.
bool read_all(int fd, std::string &out)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, size_t(n));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

void close_fd(int &fd)
{
    if (fd >= 0) close(fd);
    fd = -1;
}

int spawn_and_wait(const CommandArgv &argv, std::string *output, unsigned flags)
{
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed in a threaded program.
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    int nullFd = -1, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    // The null device is the kernel's, not part of the configuration tree.
    if ((flags & RUN_DISCARD_OUTPUT) && (nullFd = open("/dev/null", O_WRONLY | O_CLOEXEC)) < 0)
        return -1;
    if (output && pipe2(outPipe, O_CLOEXEC) != 0) {
        int e = errno;
        close_fd(nullFd);
        errno = e;
        return -1;
    }
    // Tells the parent why exec failed: the child writes its errno here.
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        int e = errno;
        close_fd(nullFd);
        close_fd(outPipe[0]);
        close_fd(outPipe[1]);
        errno = e;
        return -1;
    }

    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        close_fd(nullFd);
        close_fd(outPipe[0]);
        close_fd(outPipe[1]);
        close_fd(errPipe[0]);
        close_fd(errPipe[1]);
        errno = e;
        return -1;
    }
    if (pid == 0) {
        if (output)
            dup2(outPipe[1], STDOUT_FILENO);
        else if (nullFd >= 0)
            dup2(nullFd, STDOUT_FILENO);
        if (nullFd >= 0) dup2(nullFd, STDERR_FILENO);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execvp(args[0], args.data());
        int e = errno;
        ssize_t w = write(errPipe[1], &e, sizeof e);
        (void)w;
        _exit(127);
    }

    close_fd(nullFd);
    close_fd(outPipe[1]);
    close_fd(errPipe[1]);
    bool readOk = true;
    if (output) {
        output->clear();
        readOk = read_all(outPipe[0], *output);
        close_fd(outPipe[0]);
    }
    int execErr = 0;
    ssize_t got;
    do
        got = read(errPipe[0], &execErr, sizeof execErr);
    while (got < 0 && errno == EINTR);
    close_fd(errPipe[0]);

    int status = 0;
    pid_t w;
    do
        w = waitpid(pid, &status, 0);
    while (w < 0 && errno == EINTR);
    if (w < 0) return -1;
    if (got == ssize_t(sizeof execErr)) {
        errno = execErr;
        return -1;
    }
    if (!readOk) {
        errno = EIO;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    errno = ECHILD;
    return -1;
}

} // namespace

int run_command(const CommandArgv &argv, std::string *output, unsigned flags)
{
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    if (g_hook) {
        std::optional<int> faked = g_hook(argv, flags, output);
        if (faked) return *faked;
    }
    return spawn_and_wait(argv, output, flags);
}

int run_command_chain(const std::vector<CommandArgv> &chain, unsigned flags)
{
    if (chain.empty()) {
        errno = EINVAL;
        return -1;
    }
    int status = -1;
    for (const auto &argv : chain) {
        status = run_command(argv, nullptr, flags);
        if (status != 0) break;
    }
    return status;
}

void set_command_hook(CommandHook hook)
{
    g_hook = std::move(hook);
}
