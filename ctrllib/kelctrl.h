// Kelvane controller access library: the only code that touches the driver's
// sysfs attributes. Plain functions; 0 for success, -1 with errno on failure.
// The library's own codes are negated errnos (-19, -ENODEV, for a missing
// directory; -22, -74 and -105), the others are the system's as they came:
// `errno == ENODEV` misses its -ENODEV, so test both signs or the magnitude.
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
// The same list as another family's driver publishes it, whatever the current
// family: a controller on the other driver has no pages of ours.
int get_family_connected_screens(int family, int *connected, char *list, unsigned len);
int get_driver_multitouch(bool *out);
int get_driver_version(char *buf, int len);

u16 crc16(const char *data, int len);
int sleep_ms(unsigned ms);
// Opens path (flags as open's) without blocking, and keeps it only when it is
// a regular file: a FIFO would hold a blocking open until its other end came.
// -1 with errno: EISDIR for a directory, EINVAL for any other file that is no
// regular one.
int open_regular_file(const char *path, int flags, unsigned mode = 0);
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

// The configuration parameters the program itself uses. The controller has
// ids 0 to 255; the rest are the firmware's and travel only as numbers.
enum ConfigParamId {
    CONFIG_NUM_TOUCHES = 8,     // touches the MT controller reports; 0 stands for 1
    CONFIG_FTM_MODE = 9,        // 1 while the FTM measurements run
    CONFIG_SETUP_EQUALIZE = 13, // cleared by Basic Setup before a KLV100 equalization
    CONFIG_FTM_OFF_THRESHOLD = 237,
    CONFIG_FTM_ON_THRESHOLD = 238,
    CONFIG_FTM_OFF_MAX = 249, // the stored off maximum
};

// The MT status words the program itself uses (read only).
enum StatusParamId {
    STATUS_ACTIVE_TOUCH_COUNT = 2,
    STATUS_NR_RESAMPLE_COUNT = 3,
    STATUS_LIVE_ROWS = 4,
    STATUS_LIVE_COLS = 5,
    STATUS_FRAME_RATE = 6,
    STATUS_CELL_COUNT = 7, // 0: no sensor
    STATUS_FIRST_COLUMN = 8,
    STATUS_LAST_COLUMN = 9,
    STATUS_FIRST_ROW = 10,
    STATUS_LAST_ROW = 11,
    STATUS_FLAGS = 13, // accumulated; bit 3 is a controller fault
    STATUS_FLAGS_2 = 14,
    STATUS_LOW_CONFIG_COUNT = 15,    // configuration ids 0 to n - 1
    STATUS_LOW_STATUS_COUNT = 16,    // status ids 0 to n - 1
    STATUS_CONTROLLER_ID_FIRST = 17, // six identity words, 17 to 22
    STATUS_CONTROLLER_ID_LAST = 22,
    STATUS_RAW_ROWS = 217,     // only when STATUS_HIGH_STATUS_COUNT is above 38
    STATUS_RAW_COLUMNS = 218,  // likewise
    LedStatusWord = 223,       // the status lights
    STATUS_PEAK_SIGNAL = 224,  // of the strongest touch
    STATUS_PRE_EQUALIZE = 225, // read by Basic Setup before it equalizes, value unused
    STATUS_TOUCH_Y = 226,      // strongest touch; 4096 span the sensor
    STATUS_TOUCH_X = 227,
    STATUS_FTM_ON_MAX = 228,
    STATUS_SENSOR_SIZE = 231,
    STATUS_HIGH_CONFIG_COUNT = 236, // configuration ids 256 - n to 255
    STATUS_HIGH_STATUS_COUNT = 237, // status ids 256 - n to 255
    STATUS_FTM_OFF_MAX = 249,
};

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

#include <atomic>

// Size of the loaded firmware image and the bytes still to send. The upload
// worker writes them while the GUI thread reads them, hence atomic words.
struct FirmwareProgress {
    std::atomic<int> total{0};
    std::atomic<int> remaining{0};
};

constexpr int FIRMWARE_MAX_SIZE = 0x20000; // 131072 bytes
constexpr int FIRMWARE_CHUNK = 64;         // bytes per transfer write

// Loads a *.klf file (payload, two header bytes, CRC-16 of the payload, low
// byte first) as the image to send. 0, or -1 when the size is out of 4..131072,
// the file is no regular file or cannot be read whole, or the CRC does not
// match; a FIFO or a device is refused without waiting on it. A file that
// passes the size check sets both counters to its size, whatever follows.
int load_firmware_file(const char *path);
// Sends the loaded image to the bootloader: the header "%08X,%02X%02X"
// (payload length, the two header bytes), then the whole file in 64-byte
// pieces as upper-case hex. Every call sends the whole image; a failed piece
// releases the image. Attributes: bl_transfer in MT bootloader mode, else
// bootloader_firmware.
int send_firmware();
int get_firmware_progress(int *total, int *remaining); // always 0
// Where the last load_firmware_file or send_firmware failed, for the message
// that says why (errno, as they left it, says how); FIRMWARE_FAILED_CHUNK
// sets *chunk to the piece's number, 1 for the first. Upload worker only.
enum FirmwareFailure {
    FIRMWARE_NOT_FAILED = 0,
    FIRMWARE_FAILED_SIZE,   // outside 4..131072 bytes
    FIRMWARE_FAILED_READ,   // missing, no regular file, unreadable, short
    FIRMWARE_FAILED_CRC,    // the stored CRC does not match
    FIRMWARE_FAILED_HEADER, // the transfer header was not taken
    FIRMWARE_FAILED_CHUNK,  // a piece was not taken
};
int get_firmware_failure(int *chunk);
const FirmwareProgress &firmware_progress();
int bootloader_reboot();  // empty line to bl_reboot / bootloader_reboot
int bootloader_restart(); // empty line to bl_restart / bootloader_restart
int bootloader_ping();    // 0 when bl_ping / bootloader_ping gives a line
// MT bootloader only: index 0..3 reads bl_ver_bl, bl_ver_fw, bl_ver_hw,
// bl_ver_xx. A text longer than len fails; otherwise it is copied cut to
// len-1 characters and terminated.
int get_bootloader_version_field(char *buf, u8 len, u8 index);
// KLV100 bootloader: "bootloader_version" holds four float bytes and a text
// ("71,DD,C8,43,text"). In MT bootloader mode it gives 0.0 and "error" and
// fails.
int get_bootloader_version_info(float *version, char *text, u8 len);

// ---------------------------------------------------------------------------
// Calibration storage and calibration file
// ---------------------------------------------------------------------------

// CalibrationCoefficients, always in this order: x_for_x_grad, y_for_x_grad,
// x_intr, x_for_y_grad, y_for_y_grad, y_intr. Both stores keep them as
// fixed-point int32 (value x 16384, truncated toward zero), so each must lie
// strictly between -131072 and 131072; set_calibration and the file writers
// refuse others with ERANGE and store nothing.
constexpr int CALIBRATION_COUNT = 6;
constexpr int CALIBRATION_EEPROM_SIZE = 26; // six int32 and the CRC-16, little-endian

// MT application mode: module settings cal_xx, cal_yx, cal_xi, cal_xy, cal_yy,
// cal_yi ("%08x"), all six tried; otherwise the KLV100 EEPROM block at 0.
int set_calibration(float xx, float yx, float xi, float xy, float yy, float yi);
int set_use_individual_cal(bool on); // cal_kernel (MT application) or use_individual_cal
// Where set_use_individual_cal writes now, by the mode test. A caller that
// switches the calibration off switches it on again at the same place: the
// module setting cal_kernel outlives an MT controller's absence, while the
// device attribute that the mode test then picks does not exist.
enum CalSwitchPlace { CAL_SWITCH_DEVICE = 0, CAL_SWITCH_MODULE = 1 };
CalSwitchPlace cal_switch_place();
int set_use_individual_cal_at(CalSwitchPlace place, bool on);
// The attribute's name at that place: "cal_kernel" or "use_individual_cal".
const char *cal_switch_name(CalSwitchPlace place);
int get_use_individual_cal(bool *out);
// The stored calibration as it is, to be put back whole when a new one was
// stored only in part: the module settings' bits, or the EEPROM block as
// read, whatever its CRC.
struct CalibrationBackup {
    CalSwitchPlace place = CAL_SWITCH_DEVICE;
    u32 fixed[CALIBRATION_COUNT] = {};
    u8 block[CALIBRATION_EEPROM_SIZE] = {};
};
int backup_calibration_at(CalSwitchPlace place, CalibrationBackup *out);
// Writes the backup where it was read (the module settings need no
// controller); *failed as for set_calibration_at.
int restore_calibration_backup(const CalibrationBackup *backup, const char **failed);
// set_calibration at the place the caller switched off. Refused with ENODEV,
// nothing written and *failed null, when the controller there has left
// application mode; any other failure names in *failed what was not stored:
// the first module setting that failed ("cal_xi") or "EEPROM block".
int set_calibration_at(CalSwitchPlace place, const float c[CALIBRATION_COUNT], const char **failed);
// Reads the stored coefficients back; an EEPROM block with a wrong CRC fails
// with errno -74.
int get_calibration(float out[6]);
// The "%08x" fixed-point text in a 12-byte buffer that the next call
// overwrites; "000Err0r" when the value does not fit.
const char *format_cal_coefficient(const float *value);
// The family's file under /etc: klv100/200/300_calibration.conf, else klv_cal.conf
// (path as the system sees it, without the root).
const char *calibration_file_path();
// Writes the calibration file to path (a full path, used as given). Without the
// right to write there, the file is made in a private directory under /tmp and
// moved into place and given to root through the privilege front-end. What
// is there and no regular file is refused at once: EISDIR for a directory,
// else EINVAL.
int write_calibration_file(const char *path, float xx, float yx, float xi, float xy, float yy,
                           float yi);
int save_calibration_file(float xx, float yx, float xi, float xy, float yy, float yi);
// Moves the family's file beside itself, NAME.old, through the front-end;
// 0 when there is none. EISDIR when a directory stands in that place.
int delete_calibration_file();
// The first line that is not a comment and holds six comma-separated numbers.
int read_calibration_file(const char *path, float out[6]);
int read_mt_calibration_file(float out[6]); // the 300 file for family 300, else the 200 file
int copy_calibration_to_file(const char *path);
int copy_calibration_to_family_file();

// ---------------------------------------------------------------------------
// Command runner, privilege front-end and serial-screen service
// ---------------------------------------------------------------------------

#include <functional>
#include <optional>
#include <vector>

// Every external command of the program runs through run_command, so nothing
// is ever handed to a shell as text built from outside data.
//
// argv[0] is the program (looked up on PATH when it has no '/'), the other
// words its arguments, passed unchanged. With output given, the command's
// standard output is collected there (replacing its content). Returns the
// exit status 0..255; 128 + the signal number when the command was killed;
// -1 with errno when it could not be run (EINVAL for an empty argv, ENOENT
// or the exec errno when the program does not start, or the fork/pipe errno).
enum : unsigned {
    RUN_DISCARD_OUTPUT = 1, // standard output and error (those not collected) to /dev/null
    // With output given: standard error is collected there (its first
    // RUN_ERROR_LIMIT bytes; the rest is read and dropped) and standard output
    // stays the caller's.
    RUN_COLLECT_STDERR = 2,
};
constexpr size_t RUN_ERROR_LIMIT = 65536;
using CommandArgv = std::vector<std::string>;
int run_command(const CommandArgv &argv, std::string *output = nullptr, unsigned flags = 0);
// Runs the commands in turn while they succeed (the shell's "&&"): the status
// of the last one run, 0 when all succeed; -1 with EINVAL for an empty list.
int run_command_chain(const std::vector<CommandArgv> &chain, unsigned flags = 0);

// The hook sees every command before it runs, with the flags and the output
// string (null when not collected). Returning a status reports that status
// without running the command (the hook may fill output); returning nullopt
// runs it as usual. An empty function removes the hook. Not thread-safe: set
// it before commands run.
using CommandHook =
    std::function<std::optional<int>(const CommandArgv &argv, unsigned flags, std::string *output)>;
void set_command_hook(CommandHook hook);
// For tests: called in the child at its first instruction after fork, where
// only async-signal-safe calls are allowed. Null removes it.
void set_child_start_hook(void (*hook)());

// How the program gains root rights, found on first use and then kept: ""
// when running as root, "sudo" without a display of our own, else the first
// installed of gksudo, kdesudo, beesu and gnomesu (their prefix texts). Null
// when none is installed; nothing is kept then, so the next call looks again.
// The probes ("id -u | grep ^0$", "which TOOL") run through run_command, so a
// hook can stand in for the machine.
const char *privilege_prefix();
// Whether this process has a display a graphical front-end could use:
// WAYLAND_DISPLAY or DISPLAY set and a server answering on its socket. Any
// other user's processes have no say in it.
bool own_display_reachable();
void forget_privilege_prefix(); // tests: look again on the next call
// The command as it runs through the front-end: its words, then the program
// and its arguments (gnomesu -c takes one command line, so the words are
// shell-quoted for it). As root the command alone. -1 when no front-end.
int privileged_argv(const CommandArgv &command, CommandArgv *out);
// run_command of privileged_argv: the command's status, or -1 without running
// anything when there is no front-end. Output as for run_command.
int run_privileged(const CommandArgv &command, unsigned flags = 0, std::string *output = nullptr);

constexpr const char *SERIAL_SERVICE_NAME = "klv100_connect_serial_screen";
// The boot-service commands for service: the first installed of sysv-rc-conf,
// chkconfig, /sbin/chkconfig, update-rc.d and /usr/sbin/update-rc.d; with
// usePrefix each step runs through the front-end. Empty when no tool is
// installed (or usePrefix and no front-end). Run with run_command_chain.
std::vector<CommandArgv> boot_service_command(const char *service, bool enable, bool usePrefix);
// True for an absolute path under /dev without blanks or control characters.
bool valid_serial_device(const char *device);
int stop_serial_service(bool disableAtBoot);
int write_serial_screen_config(const char *device); // /etc/klv100_connect_serial_screen.conf
int restart_serial_service(const char *device);
int connect_serial_screen(const char *device);
char *trim_whitespace(char *text);

// ---------------------------------------------------------------------------
// Controller statistics (KLV100 family)
// ---------------------------------------------------------------------------

#include "controllerstats.h"
