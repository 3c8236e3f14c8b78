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
    std::string cmd;
    for (int i = 2; i < argc; ++i) {
        if (i > 2) cmd += ' ';
        cmd += argv[i];
    }
    cmd += "\n";

    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
    if (send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL) != (ssize_t)cmd.size()) {
        fprintf(stderr, "klvsimctl: send: %s\n", strerror(errno));
        return 2;
    }
    klvsim::LineReader lines(fd);
    std::string line;
    while (lines.next(line)) {
        if (line == "OK") return 0;
        if (line.rfind("ERR", 0) == 0) {
            fprintf(stderr, "klvsimctl: %s\n", line.size() > 4 ? line.c_str() + 4 : "error");
            return 1;
        }
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        printf("%s\n", line.c_str());
    }
    fprintf(stderr, "klvsimctl: connection closed\n");
    return 2;
}
