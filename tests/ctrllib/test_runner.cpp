// The command runner: words reach the program unchanged, with no shell in
// between; status, output and failures come back as documented.
#include "fakecommands.h"
#include "kelctrl.h"
#include "scratchroot.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Runner, WordsReachTheProgramUnchanged)
{
    // Text a shell would expand, split or redirect must arrive as written.
    const CommandArgv words = {"a b", "$HOME", "'q'", "\"dq\"", "x;touch /tmp/no", "*", "", "> f"};
    CommandArgv argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::string out;
    ASSERT_EQ(run_command(argv, &out), 0);
    std::string expected;
    for (const auto &w : words)
        expected += "[" + w + "]\n";
    EXPECT_EQ(out, expected);
}

TEST(Runner, ExitStatusAndSignal)
{
    EXPECT_EQ(run_command({"true"}), 0);
    EXPECT_EQ(run_command({"false"}), 1);
    EXPECT_EQ(run_command({"sh", "-c", "exit 42"}), 42);
    EXPECT_EQ(run_command({"sh", "-c", "kill -TERM $$"}), 128 + SIGTERM);
}

namespace
{

int s_parentHandlerMarks = -1;
int s_signalAtChildStart = 0;

void markParentHandler(int)
{
    const char mark = 'h';
    ssize_t ignored = write(s_parentHandlerMarks, &mark, 1);
    (void)ignored;
}

void raiseAtChildStart()
{
    raise(s_signalAtChildStart);
}

} // namespace

// kelset ignores SIGPIPE, which exec would hand on: a child writing into a
// pipe whose reader left must end of it as usual, and a blocked signal of
// the starting thread must not stay blocked in the child. A signal that
// comes at the child's first instruction after fork must not run kelset's
// handler there (it would print, wake the parent, remove the parent's lock):
// it waits until the child has the default back, which then ends it.
TEST(Runner, ChildStartsWithSignalsAtTheirDefaults)
{
    int marks[2];
    ASSERT_EQ(pipe2(marks, O_CLOEXEC | O_NONBLOCK), 0);
    s_parentHandlerMarks = marks[1];
    for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        struct sigaction handler = {}, old = {};
        handler.sa_handler = markParentHandler;
        sigaction(sig, &handler, &old);
        s_signalAtChildStart = sig;
        set_child_start_hook(raiseAtChildStart);
        const int status = run_command({"true"});
        set_child_start_hook(nullptr);
        sigaction(sig, &old, nullptr);
        EXPECT_EQ(status, 128 + sig);
        char mark;
        EXPECT_EQ(read(marks[0], &mark, 1), -1) << "the parent's handler ran in the child";
    }
    close(marks[0]);
    close(marks[1]);

    struct sigaction ignore = {}, oldPipe = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &oldPipe);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    std::string out;
    // Bit 13 (SIGPIPE) and bit 15 (SIGTERM) of the ignored and blocked masks.
    int status = run_command({"grep", "-E", "^Sig(Ign|Blk)", "/proc/self/status"}, &out);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    ASSERT_EQ(status, 0) << out;
    for (const char *line : {"SigBlk:", "SigIgn:"}) {
        size_t at = out.find(line);
        ASSERT_NE(at, std::string::npos) << out;
        unsigned long long mask = std::stoull(out.substr(at + 7), nullptr, 16);
        EXPECT_EQ(mask & ((1ull << (SIGPIPE - 1)) | (1ull << (SIGTERM - 1))), 0u) << line << out;
    }
}

TEST(Runner, ProgramThatDoesNotStart)
{
    errno = 0;
    EXPECT_EQ(run_command({"kelset-no-such-program"}), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_EQ(run_command({}), -1);
    EXPECT_EQ(errno, EINVAL);

    ScratchRoot root;
    std::string notExec = root.path("/tmp/plain");
    ScratchRoot::write(notExec, "#!/bin/sh\nexit 0\n");
    chmod(notExec.c_str(), 0644);
    errno = 0;
    EXPECT_EQ(run_command({notExec}), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST(Runner, OutputCaptureAndDiscard)
{
    // Captured standard output; standard error follows the flags.
    std::string out = "stale";
    EXPECT_EQ(run_command({"sh", "-c", "echo one; echo two >&2"}, &out, RUN_DISCARD_OUTPUT), 0);
    EXPECT_EQ(out, "one\n");

    // A large output does not block the child on a full pipe.
    EXPECT_EQ(run_command({"head", "-c", "300000", "/dev/zero"}, &out), 0);
    EXPECT_EQ(out.size(), 300000u);

    // Discarded output must not reach our own descriptors, which the
    // children otherwise inherit: point them at a file around the calls.
    ScratchRoot root;
    std::string file = root.path("/tmp/out");
    fflush(stdout);
    fflush(stderr);
    int saveOut = dup(1), saveErr = dup(2);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    int r = run_command({"sh", "-c", "echo visible-out; echo visible-err >&2"}, nullptr,
                        RUN_DISCARD_OUTPUT);
    int r2 = run_command({"sh", "-c", "echo kept"});
    dup2(saveOut, 1);
    dup2(saveErr, 2);
    close(saveOut);
    close(saveErr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(ScratchRoot::read(file), "kept\n");
}

// Standard error collected, standard output left to our own descriptor (or
// discarded); a flood is cut at the limit without blocking the child.
TEST(Runner, StandardErrorCollected)
{
    ScratchRoot root;
    const std::string file = root.path("/tmp/out");
    fflush(stdout);
    int saveOut = dup(1);
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, 1);
    close(fd);
    std::string err = "stale", err2, flood;
    int r = run_command({"sh", "-c", "echo out; echo 'error: one' >&2; echo two >&2; exit 3"}, &err,
                        RUN_COLLECT_STDERR);
    int r2 = run_command({"sh", "-c", "echo gone; echo said >&2"}, &err2,
                         RUN_COLLECT_STDERR | RUN_DISCARD_OUTPUT);
    int r3 = run_command({"sh", "-c", "head -c 300000 /dev/zero >&2; echo done"}, &flood,
                         RUN_COLLECT_STDERR);
    dup2(saveOut, 1);
    close(saveOut);
    EXPECT_EQ(r, 3);
    EXPECT_EQ(err, "error: one\ntwo\n");
    EXPECT_EQ(r2, 0);
    EXPECT_EQ(err2, "said\n");
    EXPECT_EQ(r3, 0);
    EXPECT_EQ(flood.size(), RUN_ERROR_LIMIT);
    EXPECT_EQ(ScratchRoot::read(file), "out\ndone\n");
}

TEST(Runner, HookSeesEveryCommandAndCanFakeIt)
{
    std::vector<std::string> seen;
    std::vector<unsigned> flags;
    set_command_hook(
        [&](const CommandArgv &argv, unsigned f, std::string *out) -> std::optional<int> {
            seen.push_back(joinArgv(argv));
            flags.push_back(f);
            if (argv[0] == "uname") {
                if (out) *out = "6.1.0-faked\n";
                return 0;
            }
            if (argv[0] == "fail-me") return 3;
            return std::nullopt; // really run
        });
    std::string out;
    EXPECT_EQ(run_command({"uname", "-r"}, &out), 0);
    EXPECT_EQ(out, "6.1.0-faked\n");
    EXPECT_EQ(run_command({"fail-me", "x y"}, nullptr, RUN_DISCARD_OUTPUT), 3);
    EXPECT_EQ(run_command({"sh", "-c", "exit 5"}), 5);
    set_command_hook({});
    EXPECT_EQ(run_command({"fail-me"}), -1); // no hook: a missing program again

    const std::vector<std::string> expected = {"uname -r", "fail-me \"x y\"", "sh -c \"exit 5\""};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(flags, (std::vector<unsigned>{0, RUN_DISCARD_OUTPUT, 0}));
}

TEST(Runner, ChainStopsAtTheFirstFailure)
{
    FakeMachine m;
    m.status["step two"] = 4;
    EXPECT_EQ(run_command_chain({{"step", "one"}, {"step", "two"}, {"step", "three"}},
                                RUN_DISCARD_OUTPUT),
              4);
    EXPECT_EQ(m.commands, (std::vector<std::string>{"step one", "step two"}));
    EXPECT_EQ(m.flags, (std::vector<unsigned>{RUN_DISCARD_OUTPUT, RUN_DISCARD_OUTPUT}));
    m.commands.clear();
    EXPECT_EQ(run_command_chain({{"step", "one"}, {"step", "three"}}), 0);
    EXPECT_EQ(m.commands.size(), 2u);
    EXPECT_EQ(run_command_chain({}), -1);
}

namespace
{

int openDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}

} // namespace

// Every descriptor a run makes is closed again, whether the program ran, did
// not start, or the runner ran out of descriptors on the way; then the reason
// is the one that stopped it, not a close's.
TEST(Runner, LeavesNoDescriptorOpen)
{
    const int before = openDescriptors();
    std::string out;
    EXPECT_EQ(run_command({"sh", "-c", "echo x"}, &out, RUN_DISCARD_OUTPUT), 0);
    EXPECT_EQ(run_command({"kelset-no-such-program"}, nullptr, RUN_DISCARD_OUTPUT), -1);
    EXPECT_EQ(openDescriptors(), before);

    // The lowest free descriptor, and a limit that lets a run make only the
    // first `room` of its four (the null device, then two pipes).
    const int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int room : {0, 1, 2, 3}) {
        SCOPED_TRACE(room);
        struct rlimit tight = saved;
        tight.rlim_cur = rlim_t(lowest + room);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
        errno = 0;
        const int r = run_command({"true"}, &out, RUN_DISCARD_OUTPUT);
        const int err = errno;
        setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(err, EMFILE);
        EXPECT_EQ(openDescriptors(), before);
    }
}
