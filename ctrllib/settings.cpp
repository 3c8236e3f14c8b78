// One getter and one setter per controller setting. The KLV100 and the MT
// families keep thresholds, axis swap and flips in different attributes; the
// functions here hide that from their callers.
#include "attrutil.h"
#include "kelctrl.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace attrutil;

namespace
{

// The reason for refusing an MT-only operation: no device at all is the
// layer's kNoDirectory, a device of another family is not a missing directory.
int refuse_not_mt()
{
    // The current family's device directory existing means a device is there but it is not MT, so
    // EOPNOTSUPP is reported; without one, kNoDirectory is reported, just as the attribute layer
    // does when its guard fails.
    errno = probe_device(get_device_family()) == 0 ? EOPNOTSUPP : kNoDirectory;
    return -1;
}

int null_out()
{
    // Used when a caller passes a null output pointer; nothing is read from the device first.
    errno = EINVAL;
    return -1;
}

// The MT controllers' own forms: the leading hex digits of any length, no
// digits read as 0. Saturates rather than wrapping a long text round to a
// small threshold.
u16 lenient_hex16(const char *text)
{
    // Examples: "1A" gives 26; "00FF junk" gives 255; "zz" and "" give 0; "12345" stops at its
    // fifth digit, once v reaches 0x12345, and returns 0xFFFF. Because v is checked after each
    // digit, it never grows past 0xFFFFF, so the unsigned long cannot overflow.
    unsigned long v = 0;
    for (const char *p = text; isxdigit(static_cast<unsigned char>(*p)); ++p) {
        unsigned d = isdigit(static_cast<unsigned char>(*p))
                         ? unsigned(*p - '0')
                         : unsigned(tolower(static_cast<unsigned char>(*p)) - 'a' + 10);
        v = v * 16 + d;
        if (v > 0xFFFF) return 0xFFFF;
    }
    return u16(v);
}

int read_lenient(const char *name, u16 *out)
{
    // Errors come from read_device_attr and keep its errno; *out is written only after a
    // successful read.
    char *text = read_device_attr(name);
    if (!text) return -1;
    *out = lenient_hex16(text);
    free(text);
    return 0;
}

// Token `index` of a comma-separated text, split in place; null when missing.
char *token_at(char *text, int index)
{
    // The text is changed in place. With "12,34", index 0 gives "12" because the comma becomes a
    // terminator, index 1 gives "34", and index 2 finds no second comma and gives null.
    char *tok = text;
    for (int i = 0; i < index; ++i) {
        char *comma = strchr(tok, ',');
        if (!comma) return nullptr;
        tok = comma + 1;
    }
    char *comma = strchr(tok, ',');
    if (comma) *comma = '\0';
    return tok;
}

// Token `index` of the KLV100 "touch_thresholds" pair: two hex digits.
int klv100_threshold(int index, u16 *out)
{
    char *text = read_device_attr("touch_thresholds");
    if (!text) return -1;
    u8 v;
    // A missing token reaches parse_hex8 as null, and a token that is not exactly two hex digits
    // fails there too; both leave *out untouched.
    int r = parse_hex8(token_at(text, index), &v);
    if (r == 0) *out = v;
    release(text);
    return r;
}

// Token `index` of the KLV100 "axes_flipped" pair: "00" or "01".
int klv100_flip(int index, bool *out)
{
    char *text = read_device_attr("axes_flipped");
    if (!text) return -1;
    bool v;
    // parse_bool accepts only "00" and "01"; a missing token or any other text fails and leaves
    // *out untouched.
    int r = parse_bool(token_at(text, index), &v);
    if (r == 0) *out = v;
    release(text);
    return r;
}

int mt_flip(const char *name, bool *out)
{
    u16 v;
    // MT flips are parsed leniently, so any nonzero value, such as "0001" or "ff", reads as
    // flipped.
    if (read_lenient(name, &v) != 0) return -1;
    *out = v != 0;
    return 0;
}

} // namespace

const char *flexi_position_name(int value)
{
    static const char *const names[] = {"Left", "Top", "Right", "Bottom"};
    // Positions are numbered from 1: for example, 3 gives "Right"; 0, 5 and negative values give
    // null.
    return value >= 1 && value <= 4 ? names[value - 1] : nullptr;
}

const char *device_mode_name(int value)
{
    static const char *const names[] = {"Mouse", "Single", "Dual"};
    // Modes are numbered from 0: for example, 2 gives "Dual"; anything outside 0 to 2 gives null.
    return value >= 0 && value <= 2 ? names[value] : nullptr;
}

const char *coarse_sensitivity_name(int value)
{
    static const char *const names[] = {"Thin", "Medium", "Thick", "Extra-Thick"};
    // Numbered from 1, like positions: for example, 4 gives "Extra-Thick".
    return value >= 1 && value <= 4 ? names[value - 1] : nullptr;
}

// ---- plain attributes ------------------------------------------------------

int get_transmit_timer(u8 *out)
{
    return get_u8("transmit_timer", out);
}
int set_transmit_timer(u8 value)
{
    return set_u8("transmit_timer", value);
}
int get_pixel_stabilization(u8 *out)
{
    return get_u8("pixel_stabilization", out);
}
int set_pixel_stabilization(u8 value)
{
    return set_u8("pixel_stabilization", value);
}
int get_pressure_tracking_history(u8 *out)
{
    return get_u8("pressure_tracking_history", out);
}
int set_pressure_tracking_history(u8 value)
{
    return set_u8("pressure_tracking_history", value);
}
int get_pressure_tracking_margin(u8 *out)
{
    return get_u8("pressure_tracking_margin", out);
}
int set_pressure_tracking_margin(u8 value)
{
    return set_u8("pressure_tracking_margin", value);
}
int get_noise_filter_mask(u8 *out)
{
    return get_u8("noise_filter_mask", out);
}
int set_noise_filter_mask(u8 value)
{
    return set_u8("noise_filter_mask", value);
}
int get_min_touch_time(u8 *out)
{
    return get_u8("min_touch_time", out);
}
int set_min_touch_time(u8 value)
{
    return set_u8("min_touch_time", value);
}
int get_max_touch_time(u8 *out)
{
    return get_u8("max_touch_time", out);
}
int set_max_touch_time(u8 value)
{
    return set_u8("max_touch_time", value);
}
int get_frame_averaging_state(u8 *out)
{
    return get_u8("frame_averaging_state", out);
}
int get_pixel_averaging(u8 *out)
{
    return get_u8("pixel_averaging", out);
}
int set_pixel_averaging(u8 value)
{
    return set_u8("pixel_averaging", value);
}
int get_sensor_orientation(u8 *out)
{
    return get_u8("sensor_orientation", out);
}
int set_sensor_orientation(u8 value)
{
    return set_u8("sensor_orientation", value);
}
int get_device_mode(u8 *out)
{
    return get_u8("device_mode", out);
}
int set_device_mode(u8 value)
{
    return set_u8("device_mode", value);
}
int get_controller_sensitivity(u8 *out)
{
    return get_u8("controller_sensitivity", out);
}
int set_controller_sensitivity(u8 value)
{
    return set_u8("controller_sensitivity", value);
}
int get_serial_num(u32 *out)
{
    return get_u32("serial_num", out);
}
int set_serial_num(u32 value)
{
    // The serial number is written as eight hex digits, the full width of a u32.
    return set_hex("serial_num", value, 8);
}

int get_pressure_tracking_state(bool *out)
{
    return get_flag("pressure_tracking_state", out);
}
int set_pressure_tracking_state(bool on)
{
    return set_flag("pressure_tracking_state", on);
}
int get_point_click_state(bool *out)
{
    return get_flag("point_click_state", out);
}
int set_point_click_state(bool on)
{
    return set_flag("point_click_state", on);
}
int get_usb_heartbeat_state(bool *out)
{
    return get_flag("usb_heartbeat_state", out);
}
int set_usb_heartbeat_state(bool on)
{
    return set_flag("usb_heartbeat_state", on);
}
int get_delta_mode_state(bool *out)
{
    return get_flag("delta_mode_state", out);
}
int set_delta_mode_state(bool on)
{
    return set_flag("delta_mode_state", on);
}
int get_auto_equalization_state(bool *out)
{
    return get_flag("auto_equalization_state", out);
}
int set_auto_equalization_state(bool on)
{
    return set_flag("auto_equalization_state", on);
}
int get_controller_enabled(bool *out)
{
    return get_flag("controller_enabled", out);
}
int set_controller_enabled(bool on)
{
    return set_flag("controller_enabled", on);
}

int force_equalization()
{
    // The attribute takes a write of "1" to trigger equalization; nothing is read back.
    return write_device_attr("force_equalization", "1");
}

int get_frame_averaging_samples(u8 *out)
{
    return get_u8("frame_averaging_samples", out);
}
int set_frame_averaging_samples(u8 a, u8 b)
{
    char text[5];
    // Each byte becomes two hex digits, so a=3 and b=10 give "030A"; the 5-byte buffer holds those
    // four characters and the terminator.
    snprintf(text, sizeof text, "%02X%02X", a, b);
    return write_device_attr("frame_averaging_samples", text);
}

int get_resolution(u16 *x, u16 *y)
{
    if (!x || !y) return null_out();
    u16 vx, vy;
    // Both values are read into locals first, so neither output is written unless both reads
    // succeed.
    if (get_u16("x_resolution", &vx) != 0 || get_u16("y_resolution", &vy) != 0) return -1;
    *x = vx;
    *y = vy;
    return 0;
}

int set_resolution(u16 x, u16 y)
{
    // X is written first and y is skipped if x fails; if only y fails, the new x stays stored.
    if (set_u16("x_resolution", x) != 0) return -1;
    return set_u16("y_resolution", y);
}

// ---- MT measurements and palm rejection ------------------------------------

int read_mt_u16_attr(const char *name, u16 *out)
{
    // Null arguments are rejected before the MT check, so they report EINVAL even when no device
    // is present.
    if (!name || !out) return null_out();
    if (!mt_application_mode()) return refuse_not_mt();
    return get_u16(name, out);
}

int get_frame_rate(u16 *out)
{
    return read_mt_u16_attr("frame_rate", out);
}
int get_max_palm_size(u16 *out)
{
    return read_mt_u16_attr("max_palm_size", out);
}
int get_max_pressure(u16 *out)
{
    return read_mt_u16_attr("max_pressure", out);
}

int set_palm_reject_threshold(u16 value)
{
    if (!mt_application_mode()) return refuse_not_mt();
    // This is written as a u16 but read back through read_lenient, which accepts the controller's
    // free-length forms.
    return set_u16("palm_reject_threshold", value);
}

int get_palm_reject_threshold(u16 *out)
{
    if (!out) return null_out();
    if (!mt_application_mode()) return refuse_not_mt();
    return read_lenient("palm_reject_threshold", out);
}

// ---- touch thresholds ------------------------------------------------------

int set_touch_thresholds(u8 lower, u8 upper)
{
    if (!mt_application_mode()) {
        char text[8];
        // KLV100 and no-device cases share this path. For example, lower 0x10 and upper 0x20 give
        // "10,20", which fits the 8-byte buffer. With no device, write_device_attr fails at its
        // guard with kNoDirectory.
        snprintf(text, sizeof text, "%02X,%02X", lower, upper);
        return write_device_attr("touch_thresholds", text);
    }
    // On MT, the lower threshold is written first and the upper one is skipped if that fails.
    if (set_u16("touch_threshold_l", lower) != 0) return -1;
    return set_u16("touch_threshold_u", upper);
}

int set_touch_threshold_upper(u16 value)
{
    if (!mt_application_mode()) return refuse_not_mt();
    return set_u16("touch_threshold_u", value);
}

int set_touch_threshold_lower(u16 value)
{
    if (!mt_application_mode()) return refuse_not_mt();
    return set_u16("touch_threshold_l", value);
}

int get_touch_threshold_upper(u16 *out)
{
    if (!out) return null_out();
    // The family check looks only at the selected family, without probing. Index 1 of the KLV100
    // pair is the upper threshold; any other family goes to the MT attribute, where a missing
    // device fails in the attribute layer.
    if (family_100()) return klv100_threshold(1, out);
    return read_lenient("touch_threshold_u", out);
}

int get_touch_threshold_lower(u16 *out)
{
    if (!out) return null_out();
    if (family_100()) return klv100_threshold(0, out);
    return read_lenient("touch_threshold_l", out);
}

// ---- axis swap and flips ---------------------------------------------------

int set_axis_swap(bool swap)
{
    // KLV100 expresses the swap as a sensor orientation, so this overwrites the same attribute
    // that set_sensor_orientation writes.
    if (family_100()) return set_u8("sensor_orientation", swap ? FLEXI_TOP : FLEXI_LEFT);
    return set_u16("axis_swap_xy", swap ? 1 : 0);
}

int get_axis_swap(bool *out)
{
    if (!out) return null_out();
    const char *name = family_100() ? "sensor_orientation" : "axis_swap_xy";
    const char *unswapped = family_100() ? "01" : "0000";
    char *text = read_device_attr(name);
    if (!text) return -1;
    *out = strcmp(text, unswapped) != 0;
    free(text);
    return 0;
}

int set_axis_flip(bool flipX, bool flipY)
{
    if (family_100()) {
        char text[8];
        // format_bool writes two digits and a terminator. The terminator at index 2 is replaced by
        // the comma, and the second pair lands at index 3, so true and false give "01,00".
        format_bool(flipX, text);
        text[2] = ',';
        format_bool(flipY, text + 3);
        return write_device_attr("axes_flipped", text);
    }
    // As with the thresholds, x is written first and y is skipped if x fails.
    if (set_u16("axis_flip_x", flipX ? 1 : 0) != 0) return -1;
    return set_u16("axis_flip_y", flipY ? 1 : 0);
}

int get_axis_flip_x(bool *out)
{
    if (!out) return null_out();
    // KLV100 keeps both flips in one comma pair with x first; MT keeps a separate attribute for
    // each axis.
    return family_100() ? klv100_flip(0, out) : mt_flip("axis_flip_x", out);
}

int get_axis_flip_y(bool *out)
{
    if (!out) return null_out();
    return family_100() ? klv100_flip(1, out) : mt_flip("axis_flip_y", out);
}
