/*
 * Small file, directory, polling and formatting helpers for the firmware tests; each function
 * stands alone and keeps no state between calls.
 */
#include "fwui_testutil.h"

#include "firmware_files.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

void writeFile(const std::string &path, const std::string &bytes)
{
    // Binary and truncating, so earlier content is replaced and bytes such as \r or \0 reach the
    // file unchanged.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

void writeFirmwareFile(const std::string &path, size_t n)
{
    writeFile(path, firmwareImage(n));
}

std::set<std::string> entriesOf(const std::string &path)
{
    std::set<std::string> names;
    // A directory that cannot be opened gives an empty set.
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

bool waitUntil(const std::function<bool()> &cond, double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so seconds of 0 still tests cond once.
    return cond();
}

unsigned short testCrc16(const std::string &data)
{
    unsigned crc = 0;
    for (unsigned char b : data) {
        crc ^= unsigned(b) << 8;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return (unsigned short)crc;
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
