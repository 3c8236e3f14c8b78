// Configuration and status parameters by id, and the EEPROM block: each is a
// selection through one attribute and a transfer through another.
#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

struct Pair {
    std::string id, data;
};

// The attribute names follow the spelling of the prefix: a prefix containing an underscore gets
// lower-case "id" and "data", any other gets "ID" and "DATA". For example, "cfg_" gives "cfg_id"
// and "cfg_data".
Pair config_pair()
{
    std::string prefix = config_attr_prefix();
    bool underscore = prefix.find('_') != std::string::npos;
    return {prefix + (underscore ? "id" : "ID"), prefix + (underscore ? "data" : "DATA")};
}

// device_attr_exists leaves errno alone; callers still need a reason.
int missing_attr()
{
    // Sets errno to ENOENT when probe_device returns 0 for the current family, otherwise to
    // attrutil::kNoDirectory. It always returns -1, so callers can return its result directly.
    errno = probe_device(get_device_family()) == 0 ? ENOENT : attrutil::kNoDirectory;
    return -1;
}

// Selects the entry by writing the id as two upper-case hex digits to the id attribute, then reads
// the data attribute and parses it as a 16-bit hex value into out. The write must come first,
// because the data read depends on the selection it makes.
int read_pair(const Pair &pair, u8 id, u16 *out, const char *tag)
{
    if (!out) {
        errno = EINVAL;
        return -1;
    }
    // Three bytes hold two hex digits and the terminator; a u8 never needs more than two digits,
    // so nothing is cut.
    char idText[3];
    snprintf(idText, sizeof idText, "%02X", id);
    if (!device_attr_exists(pair.id.c_str())) return missing_attr();
    if (write_device_attr(pair.id.c_str(), idText) != 0) return -1;
    char *text = read_device_attr(pair.data.c_str());
    if (!text) return -1;
    int r = parse_hex16(text, out);
    attrutil::KeepErrno keep;
    debug_trace(tag, idText, text);
    free(text);
    return r;
}

// Sets the window before each eeprom_data access: the length as four hex digits (0..0xFFFF) and
// the offset as two (0..0xFF). Out-of-range values fail with EINVAL before anything is written.
// For example, len 16 and offset 32 write "0010" and "20".
int write_eeprom_window(int len, int offset)
{
    if (len < 0 || len > 0xFFFF || offset < 0 || offset > 0xFF) {
        errno = EINVAL;
        return -1;
    }
    char text[8];
    snprintf(text, sizeof text, "%04X", unsigned(len));
    if (write_device_attr("eeprom_length", text) != 0) return -1;
    snprintf(text, sizeof text, "%02X", unsigned(offset));
    return write_device_attr("eeprom_offset", text);
}

} // namespace

// The id and value are turned into text and passed to the text variant; for example, id 5 and
// value 300 become "05" and "012C".
int set_config_param(u8 id, u16 value)
{
    char idText[3], valueText[5];
    snprintf(idText, sizeof idText, "%02X", id);
    snprintf(valueText, sizeof valueText, "%04X", value);
    debug_trace("SETCFG", idText, valueText);
    return set_config_param_text(idText, valueText);
}

// The existence check runs before any write, so a missing attribute leaves no half-made selection.
// The id is written before the data because the data write applies to the selected id.
int set_config_param_text(const char *id, const char *data)
{
    if (!id || !data) {
        errno = EINVAL;
        return -1;
    }
    Pair pair = config_pair();
    if (!device_attr_exists(pair.id.c_str())) return missing_attr();
    debug_trace("SETCONF", id, data);
    if (write_device_attr(pair.id.c_str(), id) != 0) return -1;
    return write_device_attr(pair.data.c_str(), data);
}

int get_config_param(u8 id, u16 *out)
{
    return read_pair(config_pair(), id, out, "GetConf");
}

int get_status_param(u8 id, u16 *out)
{
    // Status parameters use fixed attribute names, not the config prefix.
    return read_pair({"statusID", "statusDATA"}, id, out, "GetStat");
}

// Each byte becomes two upper-case hex digits, so len bytes give a text of 2*len characters; for
// example, {0x1F, 0xA0} becomes "1FA0". A null data is accepted only when len is not positive, and
// a negative len then fails in the window check.
int write_eeprom(const u8 *data, int len, int offset)
{
    if (!data && len > 0) {
        errno = EINVAL;
        return -1;
    }
    if (write_eeprom_window(len, offset) != 0) return -1;
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size_t(len) * 2);
    for (int i = 0; i < len; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return write_device_attr("eeprom_data", text.c_str());
}

// The reply must be exactly 2*count characters long, else EBADMSG. Each two-character pair is
// parsed on its own, and parsing stops at the first bad pair, with the bytes before it already
// stored in data.
int read_eeprom(u8 *data, int count, int offset)
{
    if (!data && count > 0) {
        errno = EINVAL;
        return -1;
    }
    if (write_eeprom_window(count, offset) != 0) return -1;
    char *text = read_device_attr("eeprom_data");
    if (!text) return -1;
    int result = 0;
    if (strlen(text) != size_t(count) * 2) {
        errno = EBADMSG;
        result = -1;
    }
    for (int i = 0; result == 0 && i < count; ++i) {
        char pairText[3] = {text[2 * i], text[2 * i + 1], '\0'};
        if (parse_hex8(pairText, &data[i]) != 0) result = -1;
    }
    attrutil::release(text);
    return result;
}

// Uses the same id-then-data order as the config parameters, but on the nvparam attributes, with
// no existence check and no trace.
int set_nvparam(u8 id, u16 value)
{
    char idText[3], valueText[5];
    snprintf(idText, sizeof idText, "%02X", id);
    snprintf(valueText, sizeof valueText, "%04X", value);
    if (write_device_attr("nvparam_id", idText) != 0) return -1;
    return write_device_attr("nvparam_data", valueText);
}

int get_nvparam(u8 id, u16 *out)
{
    if (!out) {
        errno = -22;
        return -1;
    }
    char idText[3];
    snprintf(idText, sizeof idText, "%02X", id);
    if (write_device_attr("nvparam_id", idText) != 0) return -1;
    char *text = read_device_attr("nvparam_data");
    if (!text) return -1;
    int r = parse_hex16(text, out);
    attrutil::release(text);
    return r;
}
