// Identity and version texts. The KLV100 family reports versions as the four
// bytes of a float; the MT families as text, through other attributes in the
// bootloader.
#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace attrutil;

namespace
{

#ifndef KELSET_VERSION
#error KELSET_VERSION must give the version text (the build defines it)
#endif
// The library has always shown its version with a blank after it.
const char kLibraryVersion[] = KELSET_VERSION " ";

// Copies text cut to len - 1 characters, always terminated; len 0 copies
// nothing. True when the whole text fitted.
bool copy_cut(char *buf, unsigned len, const char *text)
{
    size_t n = strlen(text);
    if (!buf || len == 0) return n == 0 && buf;
    size_t keep = n < len ? n : len - 1;
    memcpy(buf, text, keep);
    buf[keep] = '\0';
    return keep == n;
}

struct VersionAttrs {
    const char *floatAttr; // KLV100 device attribute
    const char *format;    // how the float is printed
    const char *blAttr;    // MT bootloader attribute, or null
    const char *mtAttr;    // MT application attribute
};

const VersionAttrs kCustomization{"customization_version", "%f", nullptr, "version_customization"};
const VersionAttrs kHardware{"hardware_version", "%3.0f", "bl_ver_hw", "version_hardware"};
const VersionAttrs kFirmware{"firmware_version", "%6.2f", "bl_ver_fw", "version_firmware"};
const VersionAttrs kBootloader{"klv100_bootloader_version", "%6.2f", "bl_ver_bl",
                               "version_bootloader"};

int text_version(char *text, char *buf, u8 len)
{
    if (!text) return -1;
    copy_cut(buf, len, text);
    free(text);
    return 0;
}

int read_version(const VersionAttrs &v, char *buf, u8 len)
{
    copy_cut(buf, len, "0000");
    if (mt_application_mode()) return text_version(read_device_attr(v.mtAttr), buf, len);
    if (v.blAttr && mt_bootloader_mode())
        return text_version(read_bootloader_attr(v.blAttr), buf, len);
    char *text = read_device_attr(v.floatAttr);
    if (!text) return -1;
    float value;
    if (parse_float_bytes(text, &value) != 0) {
        release(text);
        return -1;
    }
    free(text);
    char printed[64];
    snprintf(printed, sizeof printed, v.format, double(value));
    copy_cut(buf, len, printed);
    return 0;
}

int read_wires(const char *name, u8 mt200, u8 mt300, u8 *out)
{
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    switch (get_device_family()) {
    case FAMILY_200:
        *out = mt200;
        return 0;
    case FAMILY_300:
        *out = mt300;
        return 0;
    default:
        break;
    }
    return get_u8(name, out);
}

} // namespace

int get_library_version(char *buf, unsigned len)
{
    copy_cut(buf, len, kLibraryVersion);
    return 1;
}

int get_unique_id(char *buf, u8 len)
{
    int family = get_device_family();
    if (family == FAMILY_200 || family == FAMILY_300) return 0;
    if (!buf || len == 0) {
        errno = -105;
        return -1;
    }
    char *text = read_device_attr("unique_id");
    if (!text) return -1;
    bool fits = copy_cut(buf, len, text);
    free(text);
    if (!fits) {
        errno = -105;
        return -1;
    }
    return 0;
}

int get_num_x_wires(u8 *out)
{
    return read_wires("num_x_wires", 80, 160, out);
}
int get_num_y_wires(u8 *out)
{
    return read_wires("num_y_wires", 48, 96, out);
}

int get_controller_type(u8 *out)
{
    return get_u8("controller_type", out);
}

int get_customization_version(char *buf, u8 len)
{
    return read_version(kCustomization, buf, len);
}
int get_hardware_version(char *buf, u8 len)
{
    return read_version(kHardware, buf, len);
}
int get_firmware_version(char *buf, u8 len)
{
    return read_version(kFirmware, buf, len);
}
int get_bootloader_version(char *buf, u8 len)
{
    return read_version(kBootloader, buf, len);
}

bool firmware_has_version_data(const char *firmware)
{
    if (!firmware) return false;
    // Single precision on purpose: 402.30 as a float lies just below 402.3.
    float version = float(strtod(firmware, nullptr));
    if (!std::isfinite(version) || version < 402.3) return false;
    if (version < 1e9f) {
        long major = long(version);
        if (major == 466 || major == 478) return false;
    }
    return true;
}

int get_version_data(char *buf, u8 len)
{
    copy_cut(buf, len, "notAvailable");
    char firmware[19];
    get_firmware_version(firmware, sizeof firmware);
    if (!firmware_has_version_data(firmware)) {
        errno = ENOTSUP;
        return -1;
    }
    // Without the selection the data attribute would answer for another id.
    if (write_device_attr("versionID", "02") != 0) return -1;
    char *text = read_device_attr("versionDATA");
    if (!text) return -1;
    copy_cut(buf, len, text);
    free(text);
    if (!buf || len == 0 || !strstr(buf, "KLV")) {
        errno = EBADMSG;
        return -1;
    }
    return 0;
}
