/*
 * Both functions run one loop: bytes from 0x20 up, except 0x7f, pass unchanged, and every other
 * byte becomes a \xhh escape.
 */
#include "shownbytes.h"

#include <cstdio>

namespace
{

std::string shown(std::string_view bytes, bool keepLines)
{
    std::string shown;
    shown.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7f) || (keepLines && (c == '\n' || c == '\t'))) {
            shown += c;
            continue;
        }
        // Room for four characters and the zero: byte 0x09 without keepLines becomes \x09.
        char escaped[5];
        snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        shown += escaped;
    }
    return shown;
}

} // namespace

std::string shownBytes(std::string_view bytes)
{
    return shown(bytes, false);
}

std::string shownLines(std::string_view bytes)
{
    return shown(bytes, true);
}
