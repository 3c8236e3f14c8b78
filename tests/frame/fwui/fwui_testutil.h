// Shared helpers of the firmware, console and state-file tests.
#pragma once

#include "scratchdir.h"
#include "simlog.h"
#include "simmount.h"
#include "textutil.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

// A valid firmware file of n bytes at path.
void writeFirmwareFile(const std::string &path, size_t n);
void writeFile(const std::string &path, const std::string &bytes);
bool waitUntil(const std::function<bool()> &cond, double seconds);
// The names in a directory, without "." and "..".
std::set<std::string> entriesOf(const std::string &path);

// CRC-16 (polynomial 0x1021, start 0) as the state file's validation uses it.
unsigned short testCrc16(const std::string &data);
// "%02X" / "%04X".
std::string hex2(unsigned v);
std::string hex4(unsigned v);
