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
