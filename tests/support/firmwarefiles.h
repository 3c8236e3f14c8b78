// Firmware files for tests: a payload, two header bytes and the payload's
// CRC-16, low byte first.
#pragma once

#include "filetext.h"
#include "kelctrl.h"

#include <string>

inline std::string firmwareImage(size_t n, unsigned char h1 = 0x5A, unsigned char h2 = 0xC3)
{
    std::string f(n, '\0');
    unsigned x = unsigned(n) * 2654435761u;
    for (size_t i = 0; i + 4 < n; ++i) {
        x = x * 1103515245u + 12345u;
        f[i] = char(x >> 16);
    }
    if (n < 4) return f;
    f[n - 4] = char(h1);
    f[n - 3] = char(h2);
    u16 crc = crc16(f.data(), int(n - 4));
    f[n - 2] = char(crc & 0xFF);
    f[n - 1] = char(crc >> 8);
    return f;
}

// A valid firmware file of n bytes at path.
inline void writeFirmwareFile(const std::string &path, size_t n)
{
    writeFile(path, firmwareImage(n));
}
