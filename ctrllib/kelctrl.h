// Kelvane controller access library: the only code that touches the driver's
// sysfs attributes. Plain functions; 0 for success, -1 with errno on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;

// ---------------------------------------------------------------------------
// System root
// ---------------------------------------------------------------------------

// Every absolute system path goes through here: $KELSET_SYSROOT + abs.
std::string sysroot_path(std::string_view abs);

// ---------------------------------------------------------------------------
// Family, probes and the attribute layer
// ---------------------------------------------------------------------------

enum { FAMILY_NONE = 0, FAMILY_100 = 100, FAMILY_200 = 200, FAMILY_300 = 300 };

int select_device_family(unsigned family);
int get_device_family();
int probe_driver(int family);
int probe_device(int family);
int probe_bootloader(int family);
int probe_device_200();
int probe_device_300();
int probe_bootloader_200();
int probe_bootloader_300();

// Mode tests, evaluated on every call.
bool mt_application_mode();
bool mt_bootloader_mode();
bool family_100();

// Readers return malloc'd text (first line, newline removed) or null.
char *read_device_attr(const char *name);
int write_device_attr(const char *name, const char *text);
bool device_attr_exists(const char *name);
char *read_bootloader_attr(const char *name);
int write_bootloader_attr(const char *name, const char *text);
char *read_module_setting(const char *name);
int write_module_setting(const char *name, const char *text);
char *read_driver_info(const char *name);

int format_bool(bool value, char *buf);
int parse_bool(const char *text, bool *out);
int parse_hex8(const char *text, u8 *out);
int parse_hex16(const char *text, u16 *out);
int parse_hex32(const char *text, u32 *out);
int parse_float_bytes(char *text, float *out);

int get_connected_screens(int *connected, char *list, unsigned len);
int get_driver_multitouch(bool *out);
int get_driver_version(char *buf, int len);

u16 crc16(const char *data, int len);
int sleep_ms(unsigned ms);
const char *config_attr_prefix();
void debug_log(const char *message);
void debug_trace(const char *tag, const char *a, const char *b);

// ---------------------------------------------------------------------------
// Configuration and status parameters, EEPROM block
// ---------------------------------------------------------------------------

int set_config_param(u8 id, u16 value);
int set_config_param_text(const char *id, const char *data);
int get_config_param(u8 id, u16 *out);
int get_status_param(u8 id, u16 *out);
int write_eeprom(const u8 *data, int len, int offset);
int read_eeprom(u8 *data, int count, int offset);
int set_nvparam(u8 id, u16 value);
int get_nvparam(u8 id, u16 *out);

// ---------------------------------------------------------------------------
// Device settings
// ---------------------------------------------------------------------------

// Code sets the pages and reports share; the library passes the numbers
// through unchanged.
enum FlexiPosition { FLEXI_LEFT = 1, FLEXI_TOP = 2, FLEXI_RIGHT = 3, FLEXI_BOTTOM = 4 };
enum DeviceMode { DEVICE_MODE_MOUSE = 0, DEVICE_MODE_SINGLE = 1, DEVICE_MODE_DUAL = 2 };
enum CoarseSensitivity {
    SENSITIVITY_THIN = 1,
    SENSITIVITY_MEDIUM = 2,
    SENSITIVITY_THICK = 3,
    SENSITIVITY_EXTRA_THICK = 4
};
// "Left", "Mouse", "Extra-Thick" ...; null for a value outside the set.
const char *flexi_position_name(int value);
const char *device_mode_name(int value);
const char *coarse_sensitivity_name(int value);

// Plain attributes of whatever family is current. Getters write *out only on
// success.
int get_transmit_timer(u8 *out);
int set_transmit_timer(u8 value);
int get_pixel_stabilization(u8 *out);
int set_pixel_stabilization(u8 value);
int get_pressure_tracking_history(u8 *out);
int set_pressure_tracking_history(u8 value);
int get_pressure_tracking_margin(u8 *out);
int set_pressure_tracking_margin(u8 value);
int get_noise_filter_mask(u8 *out);
int set_noise_filter_mask(u8 value);
int get_min_touch_time(u8 *out);
int set_min_touch_time(u8 value);
int get_max_touch_time(u8 *out);
int set_max_touch_time(u8 value);
int get_frame_averaging_state(u8 *out);
int get_pixel_averaging(u8 *out);
int set_pixel_averaging(u8 value);
int get_sensor_orientation(u8 *out); // FlexiPosition
int set_sensor_orientation(u8 value);
int get_device_mode(u8 *out); // DeviceMode
int set_device_mode(u8 value);
int get_controller_sensitivity(u8 *out); // CoarseSensitivity
int set_controller_sensitivity(u8 value);
int get_serial_num(u32 *out);
int set_serial_num(u32 value);
int get_pressure_tracking_state(bool *out);
int set_pressure_tracking_state(bool on);
int get_point_click_state(bool *out);
int set_point_click_state(bool on);
int get_usb_heartbeat_state(bool *out);
int set_usb_heartbeat_state(bool on);
int get_delta_mode_state(bool *out);
int set_delta_mode_state(bool on);
int get_auto_equalization_state(bool *out);
int set_auto_equalization_state(bool on);
int get_controller_enabled(bool *out);
int set_controller_enabled(bool on);
int force_equalization();
// Reads two digits; writes the two bytes as four ("%02X%02X").
int get_frame_averaging_samples(u8 *out);
int set_frame_averaging_samples(u8 a, u8 b);

int get_resolution(u16 *x, u16 *y);
int set_resolution(u16 x, u16 y);

// MT application mode only; otherwise -1 before anything is read.
int read_mt_u16_attr(const char *name, u16 *out);
int get_frame_rate(u16 *out);
int get_max_palm_size(u16 *out);
int get_max_pressure(u16 *out);
int set_palm_reject_threshold(u16 value);
int get_palm_reject_threshold(u16 *out);

// Setters choose the form by MT application mode, getters by the 100 family.
int set_touch_thresholds(u8 lower, u8 upper);
int set_touch_threshold_upper(u16 value);
int set_touch_threshold_lower(u16 value);
int get_touch_threshold_upper(u16 *out);
int get_touch_threshold_lower(u16 *out);

// The 100 family keeps swap in the flexible-tail position, flips in one pair.
int set_axis_swap(bool swap);
int get_axis_swap(bool *out);
int set_axis_flip(bool flipX, bool flipY);
int get_axis_flip_x(bool *out);
int get_axis_flip_y(bool *out);

// ---------------------------------------------------------------------------
// Raw data, noise and touch records
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Identity and versions
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Firmware image and bootloader transfer
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Calibration storage and calibration file
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Command runner, privilege front-end and serial-screen service
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Controller statistics (KLV100 family)
// ---------------------------------------------------------------------------
