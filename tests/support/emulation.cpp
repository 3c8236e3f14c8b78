/*
 * Finds the emulator that tests of a cross build run under, and checks whether another process can
 * reach this one's memory by pid and address. testEmulator splits KELSET_TEST_EMULATOR, or the
 * build's default, at whitespace. foreignWriteBlocked returns "" at once when that list is empty.
 * Otherwise it reads a static string of its own process with process_vm_readv and returns "" only
 * on an exact match, or else a reason.
 */
#include "emulation.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

std::vector<std::string> testEmulator()
{
    const char *env = getenv("KELSET_TEST_EMULATOR");
    // A variable that is set but empty still replaces the default, so it yields no words and the
    // tests count as native.
    std::istringstream in(env ? env : KELSET_TEST_EMULATOR_DEFAULT);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string foreignWriteBlocked()
{
    // Natively, addresses are the host's own, so no probe is made.
    if (testEmulator().empty()) return "";
    // Read our own memory the way klvsim writes it: by pid and address.
    static const char probe[] = "foreign-write probe";
    char got[sizeof probe] = {};
    struct iovec local = {got, sizeof got};
    struct iovec remote = {const_cast<char *>(probe), sizeof probe};
    // The process reads itself through the same pid-and-address call that klvsim uses, so the
    // probe's address is taken as a host address.
    ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    // A short read or different bytes count as blocked, just as an error does.
    if (n == ssize_t(sizeof probe) && memcmp(got, probe, sizeof probe) == 0) return "";
    std::string why = "under the emulator another process cannot reach this one's memory at "
                      "the addresses it hands over (";
    why += n < 0 ? std::string("process_vm_readv: ") + strerror(errno)
                 : std::string("process_vm_readv found other bytes there");
    return why + "): qemu-user puts the guest's address space at an offset in the host's";
}
