// The control protocol on a Unix stream socket, for klvsim and its clients
// alike: its lines as they arrive, and a reply's payload lines and end line
// ("OK" or "ERR <message>"). A payload line that could be taken for the end
// line, or that starts with ".", travels with one "." in front.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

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

// All of `s`; false once the peer has gone or the send failed (or timed out).
inline bool sendAll(int fd, const std::string &s)
{
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += n;
    }
    return true;
}

// The reply's text: the payload, then "OK" when `err` is empty, else
// "ERR <err>".
inline std::string encodeReply(const std::vector<std::string> &payload, const std::string &err)
{
    std::string reply;
    for (const std::string &p : payload) {
        if (p == "OK" || p.rfind("ERR", 0) == 0 || p.rfind(".", 0) == 0) reply += ".";
        reply += p + "\n";
    }
    reply += err.empty() ? "OK\n" : "ERR " + err + "\n";
    return reply;
}

enum class ReplyEnd { Ok, Err, Lost };

// Reads one reply: each payload line, as it comes and without the "." put in
// front of it, goes to `onPayload`; an ERR's message goes to `err`. Lost: the
// connection ended before the end line.
template <class OnPayload>
ReplyEnd readReply(LineReader &lines, OnPayload &&onPayload, std::string &err)
{
    for (std::string line; lines.next(line);) {
        if (line == "OK") return ReplyEnd::Ok;
        if (line.rfind("ERR", 0) == 0) {
            err = line.size() > 4 ? line.substr(4) : "error";
            return ReplyEnd::Err;
        }
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        onPayload(line);
    }
    return ReplyEnd::Lost;
}

} // namespace klvsim
