// Small helpers shared by the library's getters and setters (not public).
#pragma once

#include "kelctrl.h"

#include <cerrno>

namespace attrutil
{

// The errno of an access whose directory (module, device or bootloader) is
// missing, negated as the library's callers know it.
constexpr int kNoDirectory = -ENODEV;

// Puts errno back, when it goes out of scope, to what it was when made: the
// clean-up after a failed call must not replace the reason it failed.
struct KeepErrno {
    int saved = errno;
    KeepErrno() = default;
    KeepErrno(const KeepErrno &) = delete;
    KeepErrno &operator=(const KeepErrno &) = delete;
    ~KeepErrno() { errno = saved; }
};

// Frees an attribute text without losing the errno a parse left.
void release(char *text);

// Device attributes in their fixed-width forms. A getter stores its result
// only on success; a null destination fails with EINVAL before any access.
int get_u8(const char *name, u8 *out);
int get_u16(const char *name, u16 *out);
int get_u32(const char *name, u32 *out);
int get_flag(const char *name, bool *out);
int set_hex(const char *name, unsigned value, int width);
int set_u8(const char *name, u8 value);
int set_u16(const char *name, u16 value);
int set_flag(const char *name, bool on);

// A bootloader attribute guarded once for a run of stores (the firmware
// transfer), instead of a directory test before every write.
struct BootloaderAttr {
    int family = FAMILY_NONE;
    std::string path; // empty while unguarded
};
// Fails with errno kNoDirectory, as every bootloader access does, when the
// current family's bootloader directory is missing.
int guard_bootloader_attr(const char *name, BootloaderAttr *out);
// One store of line (text and newline) in one write, never retried. After a
// family change, or when the directory has gone, it fails with errno
// kNoDirectory.
int store_bootloader_line(const BootloaderAttr &attr, std::string_view line);

} // namespace attrutil
