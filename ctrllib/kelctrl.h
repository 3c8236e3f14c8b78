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

// KLV100 raw frame: a report of N levels gives N / 2 X levels, the rest Y.
struct RawFrame {
    u8 xCount;
    u8 yCount;
    u8 x[64];
    u8 y[64];
};
enum { RAW_FRAME_AXIS_MAX = 64, RAW_FRAME_LEVELS_MAX = 128 };

// KLV100 noise counters, in report order.
struct NoiseReport {
    u8 head;
    u16 nae[8]; // noise-avoidance events
    u16 fps;
    u16 nre; // noise-recovery events
    u16 eqe; // equalization events
};

// KLV100 single touch; down when bits 0 to 2 of status are all set.
struct SingleTouchData {
    u8 status;
    u16 x;
    u16 y;
    u8 last;
};

// The readers take the record as bytes (RawFrame, NoiseReport,
// SingleTouchData at that address). A failed parse may leave the record
// partly filled; treat it as invalid. A raw report of more than 128 levels is
// refused (E2BIG) before anything is stored.
int get_raw_data(u8 *frame);
int get_single_raw_data(u8 *frame);
int get_noise_report(u8 *report);
int get_single_touch_data(u8 *out);
// Parse a malloc'd report text in place; the text is freed on every path.
int parse_raw_frame(char *text, u8 *frame);
int parse_noise_report(char *text, u8 *report);
int parse_single_touch(char *text, u8 *out);

int set_raw_mode(bool on); // KLV100 raw wire levels
int get_raw_mode(bool *out);
// MT raw image mode: on writes the driver's four-digit enable text, off "0".
int set_raw_test_mode(bool on);
const char *raw_test_enable_text();
// Four hexadecimal digits; anything else is refused (EINVAL).
int set_raw_test_enable_text(const char *text);
// The driver copies each MT raw image to this address (RawImageBuffer).
int set_raw_data_buffer(void *buffer);
int set_raw_data_next(u16 request);

int restore_factory_settings();
int reset_controller(bool on); // true: into the bootloader; false: restart
int set_low_power_mode(u8 mode);
int get_low_power_mode(u8 *out);
int echo_test(char c);
int ping_controller();

// ---------------------------------------------------------------------------
// Identity and versions
// ---------------------------------------------------------------------------

// Every copy into a caller's buffer is cut to len - 1 characters and
// terminated; a len of 0 leaves the buffer untouched.
int get_library_version(char *buf, unsigned len); // always 1
int get_unique_id(char *buf, u8 len);             // too long: -1, errno -105
int get_num_x_wires(u8 *out);
int get_num_y_wires(u8 *out);
int get_controller_type(u8 *out);
// "0000" in buf on any failure.
int get_customization_version(char *buf, u8 len);
int get_hardware_version(char *buf, u8 len);
int get_firmware_version(char *buf, u8 len);
int get_bootloader_version(char *buf, u8 len);
// The model text, from KLV100 firmware 402.31 on (not 466.xx, 478.xx);
// "notAvailable" in buf when the firmware has none.
int get_version_data(char *buf, u8 len);
// The firmware-version gate of get_version_data.
bool firmware_has_version_data(const char *firmware);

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

#include "controllerstats.h"
