// klvsimctl SOCKET COMMAND...: send one command to klvsim, print its payload.
// Exit 0 on OK, 1 on ERR (message on stderr), 2 when klvsim cannot be reached.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "linereader.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: klvsimctl SOCKET COMMAND...\n");
        return 2;
    }
    // Words after the socket path are joined with single spaces into one request line, so
    // "klvsimctl s set a b" sends "set a b\n"; the newline is what the server's LineReader waits
    // for before it acts.
    std::string cmd;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) cmd += ' ';
        cmd += argv[i];
    }
    cmd += "\n";

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that fills sun_path entirely is refused, leaving room for the NUL that strcpy writes
    // after it.
    if (strlen(argv[1]) >= sizeof addr.sun_path) {
        fprintf(stderr, "klvsimctl: socket path too long\n");
        return 2;
    }
    strcpy(addr.sun_path, argv[1]);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, (sockaddr *)&addr, sizeof addr) < 0) {
        fprintf(stderr, "klvsimctl: %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    if (!klvsim::sendAll(fd, cmd)) {
        fprintf(stderr, "klvsimctl: send: %s\n", strerror(errno));
        return 2;
    }
    klvsim::LineReader lines(fd);
    std::string err;
    // Each payload line is printed as soon as it arrives, already without its "." prefix, before
    // the end line is known.
    auto print = [](const std::string &p) { printf("%s\n", p.c_str()); };
    switch (klvsim::readReply(lines, print, err)) {
    case klvsim::ReplyEnd::Ok:
        return 0;
    case klvsim::ReplyEnd::Err:
        fprintf(stderr, "klvsimctl: %s\n", err.c_str());
        return 1;
    // A reply cut off before its end line counts as an unreachable klvsim: exit status 2.
    case klvsim::ReplyEnd::Lost:
        break;
    }
    fprintf(stderr, "klvsimctl: connection closed\n");
    return 2;
}
