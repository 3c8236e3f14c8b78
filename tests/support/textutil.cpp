/*
 * Reads whole files, turns bytes into hex text and formats printf-style into a std::string, each
 * helper on its own.
 */
#include "textutil.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string hex(const std::string &bytes)
{
    static const char d[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : bytes) {
        // The high nibble comes first, so the byte 0x3C gives "3C".
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string format(const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    va_list again;
    va_copy(again, ap);
    // Measuring with a null buffer consumes ap, so the second pass uses the copy made before it. n
    // excludes the terminating zero, hence size() + 1, whose zero lands in the string's own
    // terminator slot. A negative n (format error) yields "".
    const int n = vsnprintf(nullptr, 0, f, ap);
    va_end(ap);
    std::string out(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) vsnprintf(out.data(), out.size() + 1, f, again);
    va_end(again);
    return out;
}
