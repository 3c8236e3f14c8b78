/*
 * Helpers for the firmware tests: plain file writing and reading, a polling wait, filters over the
 * simulated driver's operation log, a temporary directory that removes itself, and CRC and hex
 * formatting of expected bytes. The log filters look only at entries whose op is "write" or "open"
 * and match paths by suffix, so tests can ignore where the simulated mount sits.
 */
#include "fwui_testutil.h"

#include "firmware_files.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

void writeFirmwareFile(const std::string &path, size_t n)
{
    writeFile(path, firmwareImage(n));
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool waitUntil(const std::function<bool()> &cond, double seconds)
{
    // Polls every 10 ms until the deadline, then checks once more, so a condition that turns true
    // during the last sleep still counts; zero seconds means exactly one check.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

static bool endsWith(const std::string &s, const std::string &suffix)
{
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> writesTo(const std::vector<SimLogEntry> &log, const std::string &suffix)
{
    std::vector<std::string> out;
    for (const auto &e : log)
        if (e.op == "write" && endsWith(e.path, suffix)) out.push_back(e.bytes);
    return out;
}

std::vector<std::string> writeNames(const std::vector<SimLogEntry> &log)
{
    std::vector<std::string> out;
    for (const auto &e : log)
        if (e.op == "write") out.push_back(e.path.substr(e.path.rfind('/') + 1) + " " + e.bytes);
    return out;
}

int countWrites(const std::vector<SimLogEntry> &log, const std::string &name)
{
    int n = 0;
    for (const auto &e : log)
        if (e.op == "write" && endsWith(e.path, "/" + name)) ++n;
    return n;
}

int screenTestsAfterWrite(const std::vector<SimLogEntry> &log, const std::string &name)
{
    // Counts screen opens after the last write to name: write, open, open, write, open gives 1; -1
    // if name was never written.
    int tests = -1;
    for (const auto &e : log) {
        if (e.op == "write" && endsWith(e.path, "/" + name))
            tests = 0;
        else if (tests >= 0 && e.op == "open" && endsWith(e.path, "/driver_connected_screens"))
            ++tests;
    }
    return tests;
}

ScratchDir::ScratchDir()
{
    char tmpl[] = "/tmp/fwui.XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so the template must be a writable array.
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path, ec);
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
