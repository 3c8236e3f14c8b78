// The control protocol's lines as they arrive on a socket, for klvsim and
// klvsimctl alike.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string>

namespace klvsim
{

class LineReader
{
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line, without its "\n"; false once the peer has closed or the
    // read failed before a whole line came.
    bool next(std::string &line)
    {
        for (;;) {
            size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                line.assign(buf_, 0, nl);
                buf_.erase(0, nl + 1);
                return true;
            }
            char chunk[4096];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buf_.append(chunk, n);
        }
    }

private:
    int fd_;
    std::string buf_;
};

} // namespace klvsim
