// The strict and the lenient settings readers on the texts a driver may hand
// back, over a plain directory tree standing in for the sysfs tree.
#include "filetext.h"
#include "kelctrl.h"
#include "scratchdir.h"
#include "simstart.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace
{

// The value a wrapped getter reports when it failed without writing its output; chosen so that no
// case expects it as a real result.
constexpr long kUntouched = -12345;

class SettingsReaders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both families' settings dirs exist from the start, so cases can switch family without
        // creating directories.
        fs::create_directories(root_ / "sys/module" / settingsDir(100));
        fs::create_directories(root_ / "sys/module" / settingsDir(200));
    }
    // Cases switch family, so the library is put back to 100 for whatever runs next.
    void TearDown() override { select_device_family(FAMILY_100); }
    void put(int family, const std::string &name, const std::string &text)
    {
        // Any family other than FAMILY_100 is written to the 200 family's settings dir.
        fs::path dir = root_ / "sys/module" / settingsDir(family == FAMILY_100 ? 100 : 200);
        writeFile((dir / name).string(), text);
    }
    // Declared before rootEnv_ and root_, which read its path, so it must stay first for members
    // to initialise in that order.
    ScratchDir scratch_{"kelset-readers"};
    EnvGuard rootEnv_{"KELSET_SYSROOT", scratch_.path};
    fs::path root_ = scratch_.path;
};

// A getter reduced to "result, and the value it wrote (or kUntouched)".
using Getter = std::function<int(long *)>;

template <typename T, typename F> Getter getter(F f)
{
    return [f](long *v) {
        T out{};
        // Seeded with 0x5A (true for bools) so a write on failure is detectable: the output no
        // longer equals the sentinel.
        T sentinel{};
        // A distinct sentinel shows whether the getter wrote on failure.
        if constexpr (std::is_same_v<T, bool>)
            sentinel = true;
        else
            sentinel = T(0x5A);
        out = sentinel;
        int r = f(&out);
        *v = (r != 0 && out == sentinel) ? kUntouched : long(out);
        return r;
    };
}

struct ReaderCase {
    const char *what;
    int family;
    const char *attr;
    const char *text; // file content, newline included where the driver gives one
    Getter get;
    int result;
    // On success the expected value; on failure it must be kUntouched.
    long value; // on success; kUntouched expected on failure
    int err;    // on failure
};

const Getter upper = getter<u16>(get_touch_threshold_upper);
const Getter lower = getter<u16>(get_touch_threshold_lower);
const Getter flipX = getter<bool>(get_axis_flip_x);
const Getter flipY = getter<bool>(get_axis_flip_y);
const Getter swapped = getter<bool>(get_axis_swap);
const Getter palm = getter<u16>(get_palm_reject_threshold);
const Getter pressure = getter<u16>(get_max_pressure);
const Getter mode = getter<u8>(get_device_mode);
const Getter pointClick = getter<bool>(get_point_click_state);
const Getter serial = getter<u32>(get_serial_num);

TEST_F(SettingsReaders, Table)
{
    // Worked examples: "0A,64" gives upper 100 and lower 10, and "0A" alone still gives lower 10
    // but fails for upper. MT text is read as leading hex digits, so "12zz" gives 0x12, "0x10" and
    // " 10" give 0, and "123456" saturates at 0xFFFF; K100 flip texts must be exactly "00" or
    // "01".
    const ReaderCase cases[] = {
        // KLV100 thresholds: "lower,upper", exactly two digits each.
        {"100 upper", 100, "touch_thresholds", "0A,64\n", upper, 0, 100, 0},
        {"100 lower", 100, "touch_thresholds", "0A,64\n", lower, 0, 10, 0},
        {"100 upper, no comma", 100, "touch_thresholds", "0A\n", upper, -1, kUntouched, EBADMSG},
        {"100 lower, no comma", 100, "touch_thresholds", "0A\n", lower, 0, 10, 0},
        {"100 upper, one digit", 100, "touch_thresholds", "0A,6\n", upper, -1, kUntouched, EBADMSG},
        {"100 upper, three digits", 100, "touch_thresholds", "0A,064\n", upper, -1, kUntouched,
         EBADMSG},
        {"100 lower, one digit", 100, "touch_thresholds", "A,64\n", lower, -1, kUntouched, EBADMSG},
        {"100 upper, not hex", 100, "touch_thresholds", "0A,6G\n", upper, -1, kUntouched, EBADMSG},
        {"100 upper, empty lower", 100, "touch_thresholds", ",64\n", upper, 0, 100, 0},
        {"100 lower, empty lower", 100, "touch_thresholds", ",64\n", lower, -1, kUntouched,
         EBADMSG},
        {"100 upper, extra token", 100, "touch_thresholds", "0A,64,FF\n", upper, 0, 100, 0},
        {"100 upper, empty file", 100, "touch_thresholds", "", upper, -1, kUntouched, ENODATA},
        // MT thresholds: leading hex digits of any length.
        {"MT upper 0064", 200, "touch_threshold_u", "0064\n", upper, 0, 100, 0},
        {"MT upper 64", 200, "touch_threshold_u", "64\n", upper, 0, 100, 0},
        {"MT upper trailing junk", 200, "touch_threshold_u", "12zz\n", upper, 0, 0x12, 0},
        {"MT upper no digits", 200, "touch_threshold_u", "zz\n", upper, 0, 0, 0},
        {"MT upper 0x prefix", 200, "touch_threshold_u", "0x10\n", upper, 0, 0, 0},
        {"MT upper leading blank", 200, "touch_threshold_u", " 10\n", upper, 0, 0, 0},
        {"MT upper lower case", 200, "touch_threshold_u", "00ff\n", upper, 0, 255, 0},
        {"MT upper too long saturates", 200, "touch_threshold_u", "123456\n", upper, 0, 0xFFFF, 0},
        {"MT lower", 200, "touch_threshold_l", "000A\n", lower, 0, 10, 0},
        {"MT upper empty file", 200, "touch_threshold_u", "", upper, -1, kUntouched, ENODATA},
        // KLV100 flips: "x,y", each exactly "00" or "01".
        {"100 flip x", 100, "axes_flipped", "01,00\n", flipX, 0, 1, 0},
        {"100 flip y", 100, "axes_flipped", "01,00\n", flipY, 0, 0, 0},
        {"100 flip y missing", 100, "axes_flipped", "01\n", flipY, -1, kUntouched, EINVAL},
        {"100 flip x short", 100, "axes_flipped", "1,00\n", flipX, -1, kUntouched, EINVAL},
        {"100 flip y 02", 100, "axes_flipped", "01,02\n", flipY, -1, kUntouched, EBADMSG},
        {"100 flip x 0001", 100, "axes_flipped", "0001,00\n", flipX, -1, kUntouched, EINVAL},
        // MT flips: lenient, flipped when nonzero.
        {"MT flip x 0001", 200, "axis_flip_x", "0001\n", flipX, 0, 1, 0},
        {"MT flip x 0000", 200, "axis_flip_x", "0000\n", flipX, 0, 0, 0},
        {"MT flip x 10", 200, "axis_flip_x", "10\n", flipX, 0, 1, 0},
        {"MT flip y junk", 200, "axis_flip_y", "x1\n", flipY, 0, 0, 0},
        // Swap: anything but the one unswapped text reads as swapped.
        {"100 swap 01", 100, "sensor_orientation", "01\n", swapped, 0, 0, 0},
        {"100 swap 02", 100, "sensor_orientation", "02\n", swapped, 0, 1, 0},
        {"100 swap 03", 100, "sensor_orientation", "03\n", swapped, 0, 1, 0},
        {"100 swap 1", 100, "sensor_orientation", "1\n", swapped, 0, 1, 0},
        {"MT swap 0000", 200, "axis_swap_xy", "0000\n", swapped, 0, 0, 0},
        {"MT swap 0001", 200, "axis_swap_xy", "0001\n", swapped, 0, 1, 0},
        {"MT swap 00", 200, "axis_swap_xy", "00\n", swapped, 0, 1, 0},
        // Palm threshold: lenient.
        {"MT palm", 200, "palm_reject_threshold", "01F4xyz\n", palm, 0, 500, 0},
        {"MT palm empty line", 200, "palm_reject_threshold", "\n", palm, 0, 0, 0},
        // Strict codecs through plain getters.
        {"MT pressure 00FF", 200, "max_pressure", "00FF\n", pressure, 0, 255, 0},
        {"MT pressure FF", 200, "max_pressure", "FF\n", pressure, -1, kUntouched, EBADMSG},
        {"MT pressure 000FF", 200, "max_pressure", "000FF\n", pressure, -1, kUntouched, EBADMSG},
        {"device mode 02", 100, "device_mode", "02\n", mode, 0, 2, 0},
        {"device mode 2", 100, "device_mode", "2\n", mode, -1, kUntouched, EBADMSG},
        {"point click 1", 100, "point_click_state", "1\n", pointClick, -1, kUntouched, EINVAL},
        {"point click 02", 100, "point_click_state", "02\n", pointClick, -1, kUntouched, EBADMSG},
        {"point click 01", 100, "point_click_state", "01\n", pointClick, 0, 1, 0},
        {"serial 8 digits", 100, "serial_num", "0000002A\n", serial, 0, 42, 0},
        {"serial 2 digits", 100, "serial_num", "2A\n", serial, -1, kUntouched, EBADMSG},
    };
    // Each case rewrites its attribute's file, so only files a case does not touch keep earlier
    // text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Selected before writing, so the getter reads the attribute form of the case's own
        // family.
        ASSERT_EQ(select_device_family(unsigned(c.family)), 0);
        put(c.family, c.attr, c.text);
        // Preset to kUntouched so a getter that fails without writing matches the expectation
        // directly.
        long v = kUntouched;
        errno = 0;
        int r = c.get(&v);
        EXPECT_EQ(r, c.result);
        if (c.result == 0) {
            EXPECT_EQ(v, c.value);
        } else {
            EXPECT_EQ(v, kUntouched) << "a failed getter wrote its result";
            EXPECT_EQ(errno, c.err);
        }
    }
}

TEST_F(SettingsReaders, ResolutionWritesNothingUnlessBothRead)
{
    ASSERT_EQ(select_device_family(FAMILY_100), 0);
    put(100, "x_resolution", "0320\n");
    // Three digits where four are required, so the pair must fail even though x alone is valid.
    put(100, "y_resolution", "258\n");
    u16 x = 7, y = 7;
    EXPECT_EQ(get_resolution(&x, &y), -1);
    EXPECT_EQ(errno, EBADMSG);
    // Neither output changes on failure, not even x, which was read without error.
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 7);
    put(100, "y_resolution", "0258\n");
    // With "0258" both parse, giving 0x320 = 800 and 0x258 = 600.
    EXPECT_EQ(get_resolution(&x, &y), 0);
    EXPECT_EQ(x, 800);
    EXPECT_EQ(y, 600);
}

} // namespace
