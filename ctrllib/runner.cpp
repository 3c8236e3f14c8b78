// The one place where the program starts other programs: an argument vector,
// fork and exec, never a shell command line assembled from data.
#include "kelctrl.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

CommandHook g_hook;
void (*g_childStartHook)() = nullptr;

// Reads everything from fd, keeping at most `limit` bytes; false on a read
// error.
bool read_all(int fd, std::string &out, size_t limit = std::string::npos)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            // The rest is still read: a writer must not block on a full pipe.
            if (out.size() < limit) out.append(buf, std::min(size_t(n), limit - out.size()));
        } else if (n == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// A descriptor of its own, closed when it goes out of scope. Closing leaves
// errno alone: a failed call's errno is what its caller reports.
class Fd
{
public:
    Fd() = default;
    ~Fd() { close(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd)
    {
        close();
        fd_ = fd;
    }
    void close()
    {
        if (fd_ < 0) return;
        const int saved = errno;
        ::close(fd_);
        errno = saved;
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Both ends close on exec: the child gets its copies through dup2 only.
struct Pipe {
    Fd readEnd, writeEnd;
    bool open()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return false;
        readEnd.reset(ends[0]);
        writeEnd.reset(ends[1]);
        return true;
    }
};

// The argument vector as exec takes it, made before fork.
std::vector<char *> exec_args(const CommandArgv &argv)
{
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// What the child is given: the null device for discarded output, a pipe for
// captured output, and one on which it tells the parent why exec failed.
struct ChildFds {
    Fd null;
    Pipe out, execError;
};

// False with errno when a descriptor cannot be made.
bool open_child_fds(bool discard, bool capture, ChildFds &fds)
{
    // The null device is the kernel's, not part of the configuration tree.
    if (discard) {
        fds.null.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
        if (!fds.null.isOpen()) return false;
    }
    if (capture && !fds.out.open()) return false;
    return fds.execError.open();
}

// In the child, after fork: async-signal-safe calls only. `capture` is the
// descriptor the pipe replaces (standard output or error), -1 for none.
[[noreturn]] void exec_child(char *const *args, const ChildFds &fds, int capture)
{
    if (capture == STDOUT_FILENO)
        dup2(fds.out.writeEnd.get(), STDOUT_FILENO);
    else if (fds.null.isOpen())
        dup2(fds.null.get(), STDOUT_FILENO);
    if (capture == STDERR_FILENO)
        dup2(fds.out.writeEnd.get(), STDERR_FILENO);
    else if (fds.null.isOpen())
        dup2(fds.null.get(), STDERR_FILENO);
    // Every signal is blocked since the fork: the parent's handlers must not
    // run here (they would speak for the parent, wake it, remove its lock).
    // Exec would reset them, but only later; an ignored SIGPIPE or SIGXFSZ
    // it keeps.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (sigaction(sig, nullptr, &sa) != 0) continue;
        if (sa.sa_handler != SIG_DFL &&
            (sa.sa_handler != SIG_IGN || sig == SIGPIPE || sig == SIGXFSZ))
            signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(args[0], args);
    int e = errno;
    ssize_t w = write(fds.execError.writeEnd.get(), &e, sizeof e);
    (void)w;
    _exit(127);
}

// The errno with which exec failed; none when the pipe closed empty, as it
// does on a successful exec.
std::optional<int> read_exec_errno(int fd)
{
    int execErr = 0;
    ssize_t got;
    do
        got = read(fd, &execErr, sizeof execErr);
    while (got < 0 && errno == EINTR);
    if (got == ssize_t(sizeof execErr)) return execErr;
    return std::nullopt;
}

// False with errno when the child cannot be waited for.
bool wait_child(pid_t pid, int *status)
{
    pid_t w;
    do
        w = waitpid(pid, status, 0);
    while (w < 0 && errno == EINTR);
    return w >= 0;
}

// The exit status, or 128 + the signal that ended the child.
int command_status(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    errno = ECHILD;
    return -1;
}

int spawn_and_wait(const CommandArgv &argv, std::string *output, unsigned flags)
{
    // Everything the child needs is prepared before fork: after it only
    // async-signal-safe calls are allowed in a threaded program.
    std::vector<char *> args = exec_args(argv);
    const bool errors = (flags & RUN_COLLECT_STDERR) != 0;
    const int capture = !output ? -1 : errors ? STDERR_FILENO : STDOUT_FILENO;
    ChildFds fds;
    if (!open_child_fds((flags & RUN_DISCARD_OUTPUT) != 0, output != nullptr, fds)) return -1;

    // Blocked across the fork, so that the child starts with them blocked.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = fork();
    if (pid == 0) {
        if (g_childStartHook) g_childStartHook();
        exec_child(args.data(), fds, capture);
    }
    const int forkErr = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        errno = forkErr;
        return -1;
    }

    // The child's ends closed here, or the reads would never see an end.
    fds.null.close();
    fds.out.writeEnd.close();
    fds.execError.writeEnd.close();
    bool readOk = true;
    if (output) {
        output->clear();
        readOk =
            read_all(fds.out.readEnd.get(), *output, errors ? RUN_ERROR_LIMIT : std::string::npos);
        fds.out.readEnd.close();
    }
    const std::optional<int> execErr = read_exec_errno(fds.execError.readEnd.get());
    fds.execError.readEnd.close();

    int status = 0;
    if (!wait_child(pid, &status)) return -1;
    if (execErr) {
        errno = *execErr;
        return -1;
    }
    if (!readOk) {
        errno = EIO;
        return -1;
    }
    return command_status(status);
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

void set_child_start_hook(void (*hook)())
{
    g_childStartHook = hook;
}
