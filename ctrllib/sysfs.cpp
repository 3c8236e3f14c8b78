// Family selection, probes and the attribute layer: the only code that opens
// the driver's files.
#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// This is the selected family, read by every guard; probe_device and probe_bootloader refuse any
// other family, so the selection decides which directories can be reached at all.
int g_family = FAMILY_100;

// These are extra tries after the first failed read or write, so a busy attribute can add up to 14
// × 300 ms = 4.2 s of sleeping.
constexpr int kRetries = 14;
constexpr unsigned kRetryDelayMs = 300;
// A line holds at most 510 characters, which leaves room in the 512-byte buffer for the terminator
// read_attr adds.
constexpr size_t kLineMax = 510;
constexpr size_t kAttrBufSize = 512;

// The driver's limits on the path of an attribute of each directory kind, as
// the driver sees it; a longer path is cut to the limit. Module settings have
// none.
constexpr size_t kDevicePathMax = 248;
constexpr size_t kBootloaderPathMax = 249;
constexpr size_t kDriverInfoPathMax = 198;
// Zero turns off the cut in attr_path, because its check needs a nonzero limit.
constexpr size_t kNoPathLimit = 0;

// The driver's directories of each family, as the driver sees them.
struct FamilyDirs {
    int family;
    const char *module;
    // Unlike the other entries, the device directory has no trailing slash, because guarded_path
    // adds "/settings/" after it.
    const char *device;
    const char *bootloader;
    // This ends in a slash, because bootloader attribute names are appended with no separator.
    const char *bootloaderSettings;
};

// FAMILY_200 and FAMILY_300 share one module directory, so probe_driver gives the same answer for
// both; only their device and bootloader directories differ.
constexpr FamilyDirs kFamilyDirs[] = {
    {FAMILY_100, "/sys/module/klv100_common/", "/sys/module/klv100_common/klv100_dev",
     "/sys/module/klv100_common/klv100_bl", "/sys/module/klv100_common/klv100_bl/settings_bl/"},
    {FAMILY_200, "/sys/module/klv_mt_common/", "/sys/module/klv_mt_common/klv200_dev",
     "/sys/module/klv_mt_common/klv200_bl", "/sys/module/klv_mt_common/klv200_bl/settings/"},
    {FAMILY_300, "/sys/module/klv_mt_common/", "/sys/module/klv_mt_common/klv300_dev",
     "/sys/module/klv_mt_common/klv300_bl", "/sys/module/klv_mt_common/klv300_bl/settings/"},
};

// Null for a family the driver does not have.
const char *family_dir(int family, const char *FamilyDirs::*which)
{
    // The member pointer selects the column. For example, FAMILY_300 with &FamilyDirs::device
    // gives ".../klv300_dev". FAMILY_NONE, or any family missing from the table, gives null, which
    // dir_exists treats as absent.
    for (const FamilyDirs &dirs : kFamilyDirs)
        if (dirs.family == family) return dirs.*which;
    return nullptr;
}

bool dir_exists(const char *abs)
{
    if (!abs) return false;
    struct stat st;
    // Any entry that stat can reach counts as present; the entry type is not checked.
    return stat(sysroot_path(abs).c_str(), &st) == 0;
}

bool retriable(int err)
{
    return err == EPERM || err == EPROTO || err == ETIMEDOUT;
}

// The limit counts the path as the driver sees it; the root is added after.
std::string attr_path(const char *dir, const char *sep, const char *name, size_t limit)
{
    // The cut is applied before the sysroot prefix. For example, a device path of 260 characters
    // keeps its first 248, and then the root is added in front.
    std::string p = std::string(dir) + sep + name;
    if (limit && p.size() > limit) p.resize(limit);
    return sysroot_path(p);
}

enum class Kind { Device, Bootloader, Module, DriverInfo };

// Returns the full path, or an empty string with errno kNoDirectory when the
// guard fails.
std::string guarded_path(Kind kind, const char *name, int fam)
{
    switch (kind) {
    case Kind::Device:
        // Each kind is reachable only when its probe succeeds; device and bootloader probes also
        // need fam to be the selected family.
        if (probe_device(fam) == 0)
            return attr_path(family_dir(fam, &FamilyDirs::device), "/settings/", name,
                             kDevicePathMax);
        break;
    case Kind::Bootloader:
        if (probe_bootloader(fam) == 0)
            return attr_path(family_dir(fam, &FamilyDirs::bootloaderSettings), "", name,
                             kBootloaderPathMax);
        break;
    case Kind::Module:
        // Module settings always probe the shared MT module through FAMILY_200 and ignore fam, so
        // they are reachable whenever that module is loaded.
        if (probe_driver(FAMILY_200) == 0)
            return attr_path("/sys/module/klv_mt_common/settings/", "", name, kNoPathLimit);
        break;
    case Kind::DriverInfo:
        if (probe_driver(fam) == 0)
            return attr_path(family_dir(fam, &FamilyDirs::module), "driver_information/", name,
                             kDriverInfoPathMax);
        break;
    }
    // Set after the probes, so the caller sees kNoDirectory rather than whatever stat left.
    errno = attrutil::kNoDirectory;
    return {};
}

// One line of at most kLineMax characters. A failed read is retried on the
// same descriptor only for the errno values the driver uses for "busy".
char *read_attr(Kind kind, const char *name, bool retry, int fam = g_family)
{
    if (!name) {
        errno = EINVAL;
        return nullptr;
    }
    // fam defaults to the selected family; only get_family_connected_screens passes another one.
    std::string path = guarded_path(kind, name, fam);
    if (path.empty()) return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    char *buf = static_cast<char *>(malloc(kAttrBufSize));
    if (!buf) {
        close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    size_t used = 0;
    int extra = 0;
    bool ok = false;
    for (;;) {
        // Each read is limited to kLineMax - used bytes, so buf[used] stays inside the buffer for
        // the terminator.
        ssize_t n = read(fd, buf + used, kLineMax - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A busy error is retried on the same descriptor up to kRetries times, sleeping 300 ms
            // before each retry.
            if (retry && retriable(errno) && extra < kRetries) {
                ++extra;
                attrutil::KeepErrno keep;
                sleep_ms(kRetryDelayMs);
                continue;
            }
            break;
        }
        if (n == 0) {
            if (used == 0)
                errno = ENODATA; // an empty attribute is a failure, never a stale errno
            else
                ok = true;
            break;
        }
        // Only the new bytes are searched. For example, the text "0A\n" sets used to 2 and returns
        // "0A".
        char *nl = static_cast<char *>(memchr(buf + used, '\n', size_t(n)));
        used += size_t(n);
        if (nl) {
            used = size_t(nl - buf);
            ok = true;
            break;
        }
        // A line with no newline that fills kLineMax is returned cut at 510 characters, not
        // reported as an error.
        if (used >= kLineMax) {
            ok = true;
            break;
        }
    }
    attrutil::KeepErrno keep;
    close(fd);
    if (!ok) {
        free(buf);
        return nullptr;
    }
    buf[used] = '\0';
    return buf;
}

// One store: the line (text and its newline) in one write on a fresh open.
int store_line(const std::string &path, std::string_view line, bool retry)
{
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return -1;
    int result = -1;
    // extra counts retries; an EINTR undoes its increment, so interrupted writes do not use up the
    // retry budget.
    for (int extra = 0;; ++extra) {
        ssize_t n = write(fd, line.data(), line.size());
        if (n == ssize_t(line.size())) {
            result = 0;
            break;
        }
        // A short write is never retried, because a partial store cannot be completed by writing
        // the rest.
        if (n >= 0) {
            errno = EIO; // a short store is a lost value
            break;
        }
        if (errno == EINTR) {
            --extra;
            continue;
        }
        if (!(retry && retriable(errno) && extra < kRetries)) break;
        attrutil::KeepErrno keep;
        sleep_ms(kRetryDelayMs);
    }
    attrutil::KeepErrno keep;
    close(fd);
    return result;
}

int write_attr(Kind kind, const char *name, const char *text, bool retry)
{
    if (!name || !text) {
        errno = EINVAL;
        return -1;
    }
    std::string path = guarded_path(kind, name, g_family);
    if (path.empty()) return -1;
    // The newline is added here. For example, "1" is stored as the two bytes "1\n" in one write.
    return store_line(path, std::string(text) + "\n", retry);
}

bool is_hex_text(const char *text, size_t width)
{
    // The length must match exactly: "0A" passes at width 2, but "A", "0x" and "0A0" fail.
    if (!text || strlen(text) != width) return false;
    for (size_t i = 0; i < width; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

template <typename T> int parse_hex(const char *text, T *out, size_t width)
{
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    // Null text fails here with EBADMSG, while a null output fails earlier with EINVAL.
    if (!is_hex_text(text, width)) {
        errno = EBADMSG;
        return -1;
    }
    *out = static_cast<T>(strtoul(text, nullptr, 16));
    return 0;
}

} // namespace

std::string sysroot_path(std::string_view abs)
{
    // The root is prefixed as it is, with no slash added. For example, root "/tmp/fake" makes
    // "/sys/module/x" into "/tmp/fake/sys/module/x"; when the variable is unset, the path is
    // returned unchanged.
    const char *root = getenv("KELSET_SYSROOT");
    std::string p = root ? root : "";
    p.append(abs);
    return p;
}

int select_device_family(unsigned family)
{
    switch (family) {
    case FAMILY_NONE:
        g_family = FAMILY_NONE;
        return 0;
    case FAMILY_100:
    case FAMILY_200:
    case FAMILY_300:
        // The family must have its driver module loaded; if the probe fails, the earlier selection
        // is kept.
        if (probe_driver(int(family)) != 0) return -1;
        g_family = int(family);
        return 0;
    default:
        // An unknown value clears the selection before failing, so later guards fail until a
        // family is selected.
        g_family = FAMILY_NONE;
        return -1;
    }
}

int get_device_family()
{
    return g_family;
}

int probe_driver(int family)
{
    return dir_exists(family_dir(family, &FamilyDirs::module)) ? 0 : -1;
}

int probe_device(int family)
{
    // A family other than the selected one is refused before looking at the disk, even if its
    // directory exists.
    if (family != g_family) return -1;
    return dir_exists(family_dir(family, &FamilyDirs::device)) ? 0 : -1;
}

int probe_bootloader(int family)
{
    if (family != g_family) return -1;
    return dir_exists(family_dir(family, &FamilyDirs::bootloader)) ? 0 : -1;
}

int probe_device_200()
{
    return probe_device(FAMILY_200);
}
int probe_device_300()
{
    return probe_device(FAMILY_300);
}
int probe_bootloader_200()
{
    return probe_bootloader(FAMILY_200);
}
int probe_bootloader_300()
{
    return probe_bootloader(FAMILY_300);
}

bool mt_application_mode()
{
    // Since probe_device checks the selection, this is true only when FAMILY_200 or FAMILY_300 is
    // selected and its device directory exists.
    return probe_device(FAMILY_200) == 0 || probe_device(FAMILY_300) == 0;
}
bool mt_bootloader_mode()
{
    return probe_bootloader(FAMILY_200) == 0 || probe_bootloader(FAMILY_300) == 0;
}
bool family_100()
{
    // The selection alone decides this; the device may be absent.
    return get_device_family() == FAMILY_100;
}

char *read_device_attr(const char *name)
{
    return read_attr(Kind::Device, name, true);
}
int write_device_attr(const char *name, const char *text)
{
    return write_attr(Kind::Device, name, text, true);
}

bool device_attr_exists(const char *name)
{
    int fam = g_family;
    if (!name || probe_device(fam) != 0) return false;
    attrutil::KeepErrno keep;
    const std::string path =
        attr_path(family_dir(fam, &FamilyDirs::device), "/settings/", name, kDevicePathMax);
    struct stat st;
    // The attribute is looked up without being opened or read.
    return stat(path.c_str(), &st) == 0;
}

char *read_bootloader_attr(const char *name)
{
    // Bootloader reads and writes never retry on busy errors.
    return read_attr(Kind::Bootloader, name, false);
}
int write_bootloader_attr(const char *name, const char *text)
{
    return write_attr(Kind::Bootloader, name, text, false);
}

int attrutil::guard_bootloader_attr(const char *name, BootloaderAttr *out)
{
    if (!name || !out) {
        errno = EINVAL;
        return -1;
    }
    // The family is recorded so that store_bootloader_line can refuse a path guarded under a
    // different selection.
    out->family = g_family;
    out->path = guarded_path(Kind::Bootloader, name, g_family);
    return out->path.empty() ? -1 : 0;
}

int attrutil::store_bootloader_line(const BootloaderAttr &attr, std::string_view line)
{
    if (attr.path.empty() || attr.family != g_family) {
        errno = kNoDirectory;
        return -1;
    }
    // The line is stored as given, with no newline added, unlike write_attr.
    if (store_line(attr.path, line, false) == 0) return 0;
    // A directory that went away fails as the guard would have failed.
    int saved = errno;
    // ENOENT becomes kNoDirectory only when the whole bootloader directory is gone; a missing
    // attribute in a present directory keeps ENOENT.
    errno = saved == ENOENT && !dir_exists(family_dir(attr.family, &FamilyDirs::bootloader))
                ? kNoDirectory
                : saved;
    return -1;
}

char *read_module_setting(const char *name)
{
    return read_attr(Kind::Module, name, true);
}
int write_module_setting(const char *name, const char *text)
{
    return write_attr(Kind::Module, name, text, true);
}
char *read_driver_info(const char *name)
{
    return read_attr(Kind::DriverInfo, name, false);
}

int format_bool(bool value, char *buf)
{
    // This writes "00" or "01" and a terminator, so buf needs three bytes.
    snprintf(buf, 3, "%02X", value ? 1 : 0);
    return 0;
}

int parse_bool(const char *text, bool *out)
{
    // The text must be exactly two characters starting with '0': "1" and "001" give EINVAL, and
    // "02" gives EBADMSG. The text is checked before the output pointer.
    if (!text || text[0] != '0' || strlen(text) != 2) {
        errno = EINVAL;
        return -1;
    }
    if (text[1] != '0' && text[1] != '1') {
        errno = EBADMSG;
        return -1;
    }
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    *out = text[1] == '1';
    return 0;
}

int parse_hex8(const char *text, u8 *out)
{
    return parse_hex(text, out, 2);
}
int parse_hex16(const char *text, u16 *out)
{
    return parse_hex(text, out, 4);
}
int parse_hex32(const char *text, u32 *out)
{
    return parse_hex(text, out, 8);
}

int parse_float_bytes(char *text, float *out)
{
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    if (!text) {
        errno = EBADMSG;
        return -1;
    }
    // Bytes are written into *out as each token parses, so a failure part way leaves the earlier
    // bytes in place. For example, "00,00,80,3F" stores 00 00 80 3F, which reads as 1.0f on a
    // little-endian host.
    unsigned char *bytes = reinterpret_cast<unsigned char *>(out);
    char *token = text;
    for (int i = 0; i < 4; ++i) {
        char *comma = nullptr;
        if (i < 3) {
            // Only the first three tokens end at a comma; the fourth is the rest of the text, so
            // "00,00,80,3F,12" fails on the width of "3F,12".
            comma = strchr(token, ',');
            if (!comma) {
                errno = EBADMSG;
                return -1;
            }
            *comma = '\0';
        }
        u8 b;
        if (parse_hex8(token, &b) != 0) return -1;
        bytes[i] = b; // little-endian text order: least significant byte first
        if (comma) token = comma + 1;
    }
    return 0;
}

int get_family_connected_screens(int family, int *connected, char *list, unsigned len)
{
    // The family is chosen by the caller rather than taken from the selection, and the read is not
    // retried.
    char *text = read_attr(Kind::DriverInfo, "driver_connected_screens", false, family);
    if (!text) return -1;
    int result = -1;
    if (text[0] == '0') {
        if (connected) *connected = 0;
        result = 0;
    } else if (text[0] == '1') {
        if (connected) *connected = 1;
        // "1" alone is a connected controller with an empty list
        const char *entries = text[1] != '\0' ? text + 2 : text + 1;
        size_t n = strlen(entries);
        if (!list) {
            result = 0;
        } else if (n + 1 < len) {
            memcpy(list, entries, n + 1);
            result = 0;
        } else {
            memcpy(list, entries, len);
            errno = ENOBUFS;
        }
    } else {
        // Any leading character other than '0' or '1' is rejected, and the outputs are left
        // untouched.
        errno = EBADMSG;
    }
    attrutil::release(text);
    return result;
}

int get_connected_screens(int *connected, char *list, unsigned len)
{
    return get_family_connected_screens(g_family, connected, list, len);
}

int get_driver_multitouch(bool *out)
{
    char *text = read_driver_info("driver_multitouch");
    // parse_bool decides the result: *out is written only when the text is exactly "00" or "01".
    int r = parse_bool(text, out);
    attrutil::release(text);
    return r;
}

int get_driver_version(char *buf, int len)
{
    char *text = read_driver_info("driver_version");
    if (!text) return -1;
    int result = -1;
    size_t n = strlen(text);
    // The text must be strictly shorter than len: "1.2.3" needs len of at least 6.
    if (buf && len > 0 && n < size_t(len)) {
        // No terminator: the callers hand in zero-filled buffers.
        memcpy(buf, text, n); // NOLINT(bugprone-not-null-terminated-result)
        result = 0;
    } else {
        errno = ENOBUFS;
    }
    free(text);
    return result;
}

u16 crc16(const char *data, int len)
{
    // The CRC starts at 0 with polynomial 0x1021, shifting out the most significant bit first, as
    // in CRC-16/XMODEM; "123456789" gives 0x31C3.
    u16 crc = 0;
    for (int i = 0; i < len; ++i) {
        crc ^= u16(static_cast<unsigned char>(data[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? u16((crc << 1) ^ 0x1021) : u16(crc << 1);
    }
    return crc;
}

int sleep_ms(unsigned ms)
{
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    // For example, 1500 becomes 1 s and 500000000 ns. A signal ends the sleep early with -1, and
    // the rest of the time is not resumed.
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    return nanosleep(&ts, nullptr);
}

const char *config_attr_prefix()
{
    // Every family but FAMILY_100, including FAMILY_NONE, gets "config".
    return g_family == FAMILY_100 ? "nvparam_" : "config";
}

// Both bodies are empty, so calls to them have no effect.
void debug_log(const char *) {}
void debug_trace(const char *, const char *, const char *) {}
