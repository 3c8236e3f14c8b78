// Small text helpers the tests share.
#pragma once

#include <string>

// A file's whole content, byte for byte; "" when it cannot be read.
std::string readFile(const std::string &path);

// The bytes as upper-case hex digits, two a byte.
std::string hex(const std::string &bytes);

// printf into a std::string.
std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
