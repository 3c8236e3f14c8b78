// Calibration coefficients in the driver (MT) or the controller's EEPROM
// (KLV100), the use switch, and the calibration file under /etc.
#include "kelctrl.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "scratch.h"

namespace
{

const char *const kSettingNames[CALIBRATION_COUNT] = {"cal_xx", "cal_yx", "cal_xi",
                                                      "cal_xy", "cal_yy", "cal_yi"};
const char *const kModuleSettingsDir = "/sys/module/klv_mt_common/settings/";
constexpr double kFixedOne = 16384.0; // 14 fractional bits

bool to_fixed(float value, int32_t *out)
{
    double v = value;
    // Also refuses NaN.
    if (!(v > -131072.0 && v < 131072.0)) return false;
    *out = int32_t(std::trunc(v * kFixedOne));
    return true;
}

float from_fixed(int32_t v)
{
    return float(double(v) / kFixedOne);
}

bool all_fit(const float c[CALIBRATION_COUNT])
{
    int32_t dummy;
    for (int i = 0; i < CALIBRATION_COUNT; ++i)
        if (!to_fixed(c[i], &dummy)) return false;
    return true;
}

void put_le32(u8 *p, int32_t v)
{
    u32 u = u32(v);
    for (int i = 0; i < 4; ++i)
        p[i] = u8(u >> (8 * i));
}

int32_t get_le32(const u8 *p)
{
    u32 u = 0;
    for (int i = 0; i < 4; ++i)
        u |= u32(p[i]) << (8 * i);
    return int32_t(u);
}

std::string calibration_text(const float c[CALIBRATION_COUNT])
{
    std::string text = "# Lines beginning with '#' are treated as comments\n"
                       "# Lines beginning with '!' contain raw data  used by the init.d system at "
                       "bootup\n"
                       "#x_for_x_grad, y_for_x_grad, x_intr, x_for_y_grad, y_for_y_grad,y_intr\n";
    char line[512];
    snprintf(line, sizeof line, "%f,%f,%f,%f,%f,%f\n", double(c[0]), double(c[1]), double(c[2]),
             double(c[3]), double(c[4]), double(c[5]));
    text += line;
    // The boot script runs on the real system, so these name the driver's
    // directory as it is there.
    for (int i = 0; i < CALIBRATION_COUNT; ++i) {
        snprintf(line, sizeof line, "! echo \"%s\" > %s%s\n", format_cal_coefficient(&c[i]),
                 kModuleSettingsDir, kSettingNames[i]);
        text += line;
    }
    snprintf(line, sizeof line, "! echo \"01\" > %scal_kernel\n", kModuleSettingsDir);
    text += line;
    return text;
}

// Whole hex text, at most 16 digits; the low 32 bits as a signed value.
bool parse_fixed_text(const char *text, int32_t *out)
{
    size_t n = text ? strlen(text) : 0;
    if (n == 0 || n > 16) return false;
    for (size_t i = 0; i < n; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i]))) return false;
    *out = int32_t(u32(strtoull(text, nullptr, 16)));
    return true;
}

// Coefficient i of the MT module settings, as the driver holds it.
int read_fixed_setting(int i, int32_t *out)
{
    char *text = read_module_setting(kSettingNames[i]);
    if (!text) return -1;
    const bool ok = parse_fixed_text(text, out);
    free(text);
    if (!ok) {
        errno = EBADMSG;
        return -1;
    }
    return 0;
}

int write_calibration_array(const char *path, const float c[CALIBRATION_COUNT])
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    // The "!" lines must never carry a value the driver cannot take.
    if (!all_fit(c)) {
        errno = ERANGE;
        return -1;
    }
    // Replaced whole: a write that fails part way must not leave the boot
    // script an empty file, and the old calibration with it gone. A FIFO,
    // a device or a directory in its place is no file to replace.
    return replace_file(path, calibration_text(c), "klv_calib.conf", 0);
}

const char *const kEepromBlockName = "EEPROM block";

// The module settings in order, each as "%08x" of its fixed-point bits; all
// six tried, the first failure named.
int write_fixed_settings(const u32 fixed[CALIBRATION_COUNT], const char **failed)
{
    int result = 0, firstErr = 0;
    for (int i = 0; i < CALIBRATION_COUNT; ++i) {
        char text[12];
        snprintf(text, sizeof text, "%08x", fixed[i]);
        if (write_module_setting(kSettingNames[i], text) != 0) {
            if (result == 0) {
                firstErr = errno;
                if (failed) *failed = kSettingNames[i];
            }
            result = -1;
        }
    }
    if (result != 0) errno = firstErr;
    return result;
}

int store_calibration(CalSwitchPlace place, const float c[CALIBRATION_COUNT], const char **failed)
{
    if (failed) *failed = place == CAL_SWITCH_MODULE ? kSettingNames[0] : kEepromBlockName;
    u32 fixed[CALIBRATION_COUNT];
    for (int i = 0; i < CALIBRATION_COUNT; ++i) {
        int32_t v = 0;
        if (!to_fixed(c[i], &v)) {
            errno = ERANGE;
            return -1;
        }
        fixed[i] = u32(v);
    }
    if (place == CAL_SWITCH_MODULE) return write_fixed_settings(fixed, failed);
    u8 block[CALIBRATION_EEPROM_SIZE];
    for (int i = 0; i < CALIBRATION_COUNT; ++i)
        put_le32(block + 4 * i, int32_t(fixed[i]));
    u16 crc = crc16(reinterpret_cast<const char *>(block), 24);
    block[24] = u8(crc & 0xFF);
    block[25] = u8(crc >> 8);
    return write_eeprom(block, CALIBRATION_EEPROM_SIZE, 0);
}

} // namespace

const char *format_cal_coefficient(const float *value)
{
    static char buf[12];
    int32_t fixed;
    if (!value || !to_fixed(*value, &fixed) || snprintf(buf, sizeof buf, "%08x", u32(fixed)) != 8)
        snprintf(buf, sizeof buf, "000Err0r");
    return buf;
}

int set_calibration(float xx, float yx, float xi, float xy, float yy, float yi)
{
    const float c[CALIBRATION_COUNT] = {xx, yx, xi, xy, yy, yi};
    return store_calibration(cal_switch_place(), c, nullptr);
}

int set_calibration_at(CalSwitchPlace place, const float c[CALIBRATION_COUNT], const char **failed)
{
    // Taps made while the controller was away or in its bootloader are not
    // its own: nothing of such a fit is stored.
    const bool there = place == CAL_SWITCH_MODULE ? mt_application_mode()
                                                  : family_100() && probe_device(FAMILY_100) == 0;
    if (!there) {
        if (failed) *failed = nullptr;
        errno = ENODEV;
        return -1;
    }
    return store_calibration(place, c, failed);
}

int set_use_individual_cal(bool on)
{
    return set_use_individual_cal_at(cal_switch_place(), on);
}

int backup_calibration_at(CalSwitchPlace place, CalibrationBackup *out)
{
    if (!out) {
        errno = -22;
        return -1;
    }
    out->place = place;
    if (place == CAL_SWITCH_DEVICE) return read_eeprom(out->block, CALIBRATION_EEPROM_SIZE, 0);
    for (int i = 0; i < CALIBRATION_COUNT; ++i) {
        int32_t fixed;
        if (read_fixed_setting(i, &fixed) != 0) return -1;
        out->fixed[i] = u32(fixed);
    }
    return 0;
}

int restore_calibration_backup(const CalibrationBackup *backup, const char **failed)
{
    if (!backup) {
        errno = -22;
        return -1;
    }
    if (backup->place == CAL_SWITCH_MODULE) {
        if (failed) *failed = kSettingNames[0];
        return write_fixed_settings(backup->fixed, failed);
    }
    if (failed) *failed = kEepromBlockName;
    return write_eeprom(backup->block, CALIBRATION_EEPROM_SIZE, 0);
}

CalSwitchPlace cal_switch_place()
{
    return mt_application_mode() ? CAL_SWITCH_MODULE : CAL_SWITCH_DEVICE;
}

const char *cal_switch_name(CalSwitchPlace place)
{
    return place == CAL_SWITCH_MODULE ? "cal_kernel" : "use_individual_cal";
}

int set_use_individual_cal_at(CalSwitchPlace place, bool on)
{
    char text[3];
    format_bool(on, text);
    if (place == CAL_SWITCH_MODULE) return write_module_setting("cal_kernel", text);
    return write_device_attr("use_individual_cal", text);
}

int get_use_individual_cal(bool *out)
{
    char *text = mt_application_mode() ? read_module_setting("cal_kernel")
                                       : read_device_attr("use_individual_cal");
    if (!text) return -1;
    int r = parse_bool(text, out);
    int e = errno;
    free(text);
    errno = e;
    return r;
}

int get_calibration(float out[6])
{
    if (!out) {
        errno = -22;
        return -1;
    }
    if (mt_application_mode()) {
        float c[CALIBRATION_COUNT];
        for (int i = 0; i < CALIBRATION_COUNT; ++i) {
            int32_t fixed;
            if (read_fixed_setting(i, &fixed) != 0) return -1;
            c[i] = from_fixed(fixed);
        }
        memcpy(out, c, sizeof c);
        return 0;
    }
    u8 block[CALIBRATION_EEPROM_SIZE];
    if (read_eeprom(block, CALIBRATION_EEPROM_SIZE, 0) != 0) return -1;
    u16 crc = crc16(reinterpret_cast<const char *>(block), 24);
    if (block[24] != u8(crc & 0xFF) || block[25] != u8(crc >> 8)) {
        errno = -74;
        return -1;
    }
    for (int i = 0; i < CALIBRATION_COUNT; ++i)
        out[i] = from_fixed(get_le32(block + 4 * i));
    return 0;
}

const char *calibration_file_path()
{
    switch (get_device_family()) {
    case FAMILY_100:
        return "/etc/klv100_calibration.conf";
    case FAMILY_200:
        return "/etc/klv200_calibration.conf";
    case FAMILY_300:
        return "/etc/klv300_calibration.conf";
    default:
        return "/etc/klv_cal.conf";
    }
}

int write_calibration_file(const char *path, float xx, float yx, float xi, float xy, float yy,
                           float yi)
{
    const float c[CALIBRATION_COUNT] = {xx, yx, xi, xy, yy, yi};
    return write_calibration_array(path, c);
}

int save_calibration_file(float xx, float yx, float xi, float xy, float yy, float yi)
{
    return write_calibration_file(sysroot_path(calibration_file_path()).c_str(), xx, yx, xi, xy, yy,
                                  yi);
}

int delete_calibration_file()
{
    std::string path = sysroot_path(calibration_file_path());
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : -1;
    // Beside the file in root's /etc, not in /tmp where anyone may take the
    // name first; ".conf.old" is no name the driver's boot script reads.
    std::string old = path + ".old";
    if (lstat(old.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    return run_privileged({"mv", "-f", "-T", "--", path, old}) == 0 ? 0 : -1;
}

int read_calibration_file(const char *path, float out[6])
{
    if (!out) {
        errno = -22;
        return -1;
    }
    FILE *f = path ? fopen(path, "re") : nullptr;
    if (!f) return -1;
    char line[513]; // 511 characters, the line feed and the zero
    int result = -1;
    int why = ENODATA;
    // A line is judged whole: the rest of an over-long line is not a line of
    // its own, and a data line too long for the buffer is not a valid one.
    bool continuation = false;
    while (fgets(line, sizeof line, f)) {
        bool whole = strchr(line, '\n') != nullptr || feof(f);
        bool skip = continuation || line[0] == '#' || !whole;
        continuation = !whole;
        if (skip) continue;
        double v[CALIBRATION_COUNT];
        if (sscanf(line, "%lf,%lf,%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) !=
            CALIBRATION_COUNT)
            continue;
        bool finite = true;
        for (int i = 0; i < CALIBRATION_COUNT; ++i)
            finite = finite && std::isfinite(float(v[i]));
        if (!finite) {
            why = EINVAL; // nan, inf or beyond a float: never a calibration
            continue;
        }
        for (int i = 0; i < CALIBRATION_COUNT; ++i)
            out[i] = float(v[i]);
        result = 0;
        break;
    }
    errno = result == 0 ? 0 : why;
    int e = errno;
    fclose(f);
    errno = e;
    return result;
}

int read_mt_calibration_file(float out[6])
{
    const char *path = get_device_family() == FAMILY_300 ? "/etc/klv300_calibration.conf"
                                                         : "/etc/klv200_calibration.conf";
    return read_calibration_file(sysroot_path(path).c_str(), out);
}

int copy_calibration_to_file(const char *path)
{
    float c[CALIBRATION_COUNT];
    if (get_calibration(c) != 0) return -1;
    return write_calibration_array(path, c);
}

int copy_calibration_to_family_file()
{
    return copy_calibration_to_file(sysroot_path(calibration_file_path()).c_str());
}
