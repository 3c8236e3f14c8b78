#include "standardstreams.h"

#include "errorreason.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{

// The first failure of a write to descriptor 1 and 2 (0 none). Lock-free:
// the signal handler writes to them too.
std::atomic<int> s_writeError[3];

void noteWriteError(int fd, int err)
{
    if (err == EPIPE || fd < 1 || fd > 2) return;
    int none = 0;
    s_writeError[fd].compare_exchange_strong(none, err);
}

// The whole text, or false with errno set.
bool writeWhole(int fd, const char *text, size_t len)
{
    while (len > 0) {
        const ssize_t n = write(fd, text, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        text += n;
        len -= size_t(n);
    }
    return true;
}

ssize_t cookieWrite(void *cookie, const char *buf, size_t size)
{
    const int fd = int(reinterpret_cast<intptr_t>(cookie));
    if (writeWhole(fd, buf, size)) return ssize_t(size);
    noteWriteError(fd, errno);
    // stdio drops the buffer and marks the stream, as for a plain descriptor.
    return -1;
}

FILE *watchedStream(int fd, int mode)
{
    cookie_io_functions_t io = {};
    io.write = cookieWrite;
    FILE *f = fopencookie(reinterpret_cast<void *>(intptr_t(fd)), "w", io);
    if (f) setvbuf(f, nullptr, mode, 0);
    return f;
}

void sayWriteErrors(const char *(*reason)(int))
{
    for (int fd : {1, 2}) {
        const int err = s_writeError[fd].load();
        if (err == 0) continue;
        const char *why = reason(err);
        if (!why) why = "Unknown error";
        // Built by hand: the signal handler's end says it too.
        char line[256] = "kelset: write error: ";
        size_t n = strlen(line);
        for (const char *p = why; *p && n < sizeof line - 1; ++p)
            line[n++] = *p;
        line[n++] = '\n';
        writeStandardStream(2, line, n);
    }
}

bool anyWriteError()
{
    return s_writeError[1].load() != 0 || s_writeError[2].load() != 0;
}

} // namespace

void openClosedStandardStreams()
{
    // One look at the three: a closed one answers POLLNVAL, at once.
    pollfd streams[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const bool looked = poll(streams, 3, 0) >= 0;
    for (int fd = 0; fd <= 2; ++fd) {
        const bool closed = looked ? (streams[fd].revents & POLLNVAL) != 0
                                   : fcntl(fd, F_GETFD) == -1 && errno == EBADF;
        if (!closed) continue;
        // The lowest free number: fd itself, as those below it are open.
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void watchStandardStreams()
{
    // The old streams stay as they are: nothing else writes through them.
    fflush(stdout);
    fflush(stderr);
    if (FILE *out = watchedStream(STDOUT_FILENO, _IOLBF)) stdout = out;
    if (FILE *err = watchedStream(STDERR_FILENO, _IONBF)) stderr = err;
}

void writeStandardStream(int fd, const char *text, size_t len)
{
    const int saved = errno;
    if (!writeWhole(fd, text, len)) noteWriteError(fd, errno);
    errno = saved;
}

int statusAfterStandardWrites(int status)
{
    fflush(stdout);
    fflush(stderr);
    if (!anyWriteError()) return status;
    sayWriteErrors(errorReason);
    return -1;
}

int statusAfterStandardWritesNow(int status)
{
    if (!anyWriteError()) return status;
    // strerror's translation is not safe in a handler.
    sayWriteErrors(strerrordesc_np);
    return -1;
}
