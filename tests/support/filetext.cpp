/*
 * Helpers the tests use to read, write and list files, and to turn bytes and numbers into text.
 * Reading and listing give empty results when they fail, while writing throws with the system's
 * reason. The CRC-16 is computed bit by bit, and format measures its output before filling it.
 */
#include "filetext.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A file that could not be opened gives no bytes here, so the result is "".
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    auto fail = [&](const char *step) {
        throw std::runtime_error("writeFile " + path + ": " + step + ": " + strerror(errno));
    };
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) fail("open");
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried, and a short write loops on with the remaining bytes.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands in; errno is saved because close
            // could change it before fail reads it.
            const int e = n < 0 ? errno : EIO;
            close(fd);
            errno = e;
            fail("write");
        }
        done += size_t(n);
    }
    if (close(fd) != 0) fail("close");
}

std::set<std::string> entriesOf(const std::string &path)
{
    std::set<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::string hex(const std::string &bytes)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        // Each byte gives its high nibble first: 0xA7 becomes "A7".
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string hex2(unsigned v)
{
    char b[8];
    snprintf(b, sizeof b, "%02X", v);
    return b;
}

std::string hex4(unsigned v)
{
    char b[8];
    snprintf(b, sizeof b, "%04X", v);
    return b;
}

unsigned short testCrc16(const std::string &data)
{
    unsigned crc = 0;
    for (unsigned char b : data) {
        // The byte enters the top 8 bits; each of its 8 steps shifts left and XORs 0x1021 when the
        // bit shifted out was set, kept to 16 bits.
        crc ^= unsigned(b) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return (unsigned short)crc;
}

std::string format(const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    va_list again;
    // The first vsnprintf consumes ap, so the second needs its own copy.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, f, ap);
    va_end(ap);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    // Passing size + 1 lets vsnprintf put its terminating nul in the string's own terminator slot;
    // a negative n gives "".
    if (n > 0) vsnprintf(out.data(), out.size() + 1, f, again);
    va_end(again);
    return out;
}
