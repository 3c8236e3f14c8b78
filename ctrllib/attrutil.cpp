/*
 * Reads and writes device attributes in fixed-width forms. Each getter reads the attribute's text,
 * parses it with the matching parser and stores the value only when the parse returns 0, then
 * frees the text while keeping the parse's errno. Setters write zero-padded upper-case hex of a
 * chosen width, or a boolean text, in one write.
 */
#include "attrutil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace attrutil
{

namespace
{

// The parse goes into a local, so a failed parse leaves *out untouched; its result is returned as
// is.
template <typename T> int get_parsed(const char *name, T *out, int (*parse)(const char *, T *))
{
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    char *text = read_device_attr(name);
    if (!text) return -1;
    T v;
    int r = parse(text, &v);
    if (r == 0) *out = v;
    release(text);
    return r;
}

} // namespace

void release(char *text)
{
    KeepErrno keep;
    free(text);
}

int get_u8(const char *name, u8 *out)
{
    return get_parsed(name, out, parse_hex8);
}
int get_u16(const char *name, u16 *out)
{
    return get_parsed(name, out, parse_hex16);
}
int get_u32(const char *name, u32 *out)
{
    return get_parsed(name, out, parse_hex32);
}
int get_flag(const char *name, bool *out)
{
    return get_parsed(name, out, parse_bool);
}

int set_hex(const char *name, unsigned value, int width)
{
    char text[12];
    // For example, set_u16 with 0x1A writes "001A", and set_u8 with 0x1A writes "1A".
    snprintf(text, sizeof text, "%0*X", width, value);
    return write_device_attr(name, text);
}

int set_u8(const char *name, u8 value)
{
    return set_hex(name, value, 2);
}
int set_u16(const char *name, u16 value)
{
    return set_hex(name, value, 4);
}

int set_flag(const char *name, bool on)
{
    char text[3];
    format_bool(on, text);
    return write_device_attr(name, text);
}

} // namespace attrutil
