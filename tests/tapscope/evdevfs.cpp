// evdevfs LINK: serves the test touch device, with LINK pointing at it, until
// standard input ends. Each input line "type code value" queues one record, so
// Tapscope can be tried by hand (with the grab shim preloaded).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "fakeevdev.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s LINK\n", argv[0]);
        return 2;
    }
    FakeEvdev device;
    if (!device.mounted()) {
        fprintf(stderr, "evdevfs: cannot mount\n");
        return 1;
    }
    // The device mounts in a scratch directory of its own.
    const std::string link = std::string(argv[1]);
    if (symlink(device.path().c_str(), link.c_str()) != 0) {
        perror("evdevfs: symlink");
        return 1;
    }
    printf("%s\n", link.c_str());
    fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        int type, code, value;
        if (in >> type >> code >> value)
            device.queue(static_cast<uint16_t>(type), static_cast<uint16_t>(code), value);
    }
    unlink(link.c_str());
    return 0;
}
