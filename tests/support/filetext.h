// Files and their texts, as the tests write, read and compare them.
#pragma once

#include <set>
#include <string>

// A file's whole content, byte for byte; "" when it cannot be read.
std::string readFile(const std::string &path);

// Creates or truncates path and writes the bytes to it; throws
// std::runtime_error, with the path and the reason, when any step fails, so
// that a test never goes on with a file it did not get.
void writeFile(const std::string &path, const std::string &bytes);

// The names in a directory, without "." and "..".
std::set<std::string> entriesOf(const std::string &path);

// The bytes as upper-case hex digits, two a byte.
std::string hex(const std::string &bytes);
// "%02X" / "%04X".
std::string hex2(unsigned v);
std::string hex4(unsigned v);

// CRC-16 (polynomial 0x1021, start 0) as the state file's validation uses it.
unsigned short testCrc16(const std::string &data);

// printf into a std::string.
std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
