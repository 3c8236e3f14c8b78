// Which attribute, with which exact bytes, each settings getter and setter
// uses in each family and mode, checked against klvsim's access log; and the
// simulated controller's own behaviour: held values, refused writes, factory
// restore and restarts.
#include "kelctrl.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Indexes kModeDefs, each FamilyRow's cell array and the bits of PlainRow::served, so its order
// must match those tables; kModes is the count and sizes them.
enum ModeIdx { K100, K200, K300, MTBL, NONE, kModes };

struct ModeDef {
    const char *name;
    // Arguments handed to SimMount to start klvsim in this mode.
    std::vector<std::string> args;
    unsigned family;
    std::string dev; // the current family's device settings dir, relative to the mount
};

// Entries are in ModeIdx order, since GetParam() indexes this array directly. The bootloader mode
// keeps the 200 family and its settings dir, and the controller-less mode keeps the 100 family's
// paths, so the library looks where a device would be.
const ModeDef kModeDefs[kModes] = {
    {"K100", kSim100, FAMILY_100, kDev100},
    {"K200", kSim200, FAMILY_200, settingsDir(200)},
    {"K300", kSim300, FAMILY_300, kDev300},
    {"MTBootloader", kSim200Bl, FAMILY_200, settingsDir(200)},

    {"NoController", kSimModule100, FAMILY_100, kDev100},
};

std::string replaceAll(std::string s, const std::string &from, const std::string &to)
{
    // Searching resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again; e.g. "a;b" with ";" to ";W " gives "a;W b".
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
    return s;
}

// A row's set-up, given the mode's device settings dir.
using Prep = void (*)(SimMount &, const std::string &dev);

// One mounted klvsim per mode, with the library pointed at it.
class SimModeTest : public ::testing::TestWithParam<ModeIdx>
{
protected:
    // The mount comes first, then exporting its root so the library resolves paths inside it, and
    // only then is the family chosen for this mode.
    void SetUp() override
    {
        mode_ = &kModeDefs[GetParam()];
        sim_ = std::make_unique<SimMount>(mode_->args);
        sim_->exportRoot();
        ASSERT_EQ(select_device_family(mode_->family), 0);
    }
    void TearDown() override
    {
        sim_.reset(); // puts KELSET_SYSROOT back
        // Puts the library's family back to 100 so the next test starts the same whichever mode
        // ran before.
        select_device_family(FAMILY_100);
    }

    // A row's set-up; calls naming attributes this mode lacks are refused and ignored.
    void prep(Prep p)
    {
        // The return value of refuses is dropped: a row may name both families' attributes, and
        // only the one this mode has takes effect.
        if (p) sim_->refuses([&] { p(*sim_, mode_->dev); });
    }

    // The accesses since the last call: "W name bytes" for a store (bytes
    // without their newline, which must be there), "R name" for a read, and
    // " -> -N" when the driver refused. Opens are left out.
    std::string accesses()
    {
        std::vector<std::string> out;
        for (const auto &e : sim_->log()) {
            if (e.op != "read" && e.op != "write") continue;
            // The dev dir carries its trailing separator, so "dev/transmit_timer" becomes
            // "transmit_timer"; a path outside the dir keeps a leading "/" so a stray access shows
            // up in the comparison.
            std::string name =
                e.path.rfind(mode_->dev, 0) == 0 ? e.path.substr(mode_->dev.size()) : "/" + e.path;
            std::string s;
            if (e.op == "write") {
                std::string b = e.bytes;
                // A store without its trailing newline gets "<no newline>" appended, so it can
                // never match an expected log.
                if (!b.empty() && b.back() == '\n')
                    b.pop_back();
                else
                    b += "<no newline>";
                s = "W " + name + " " + b;
            } else {
                s = "R " + name;
            }
            // A refused access gets the driver's negative result, e.g. " -> -5".
            if (e.result < 0) s += " -> " + std::to_string(e.result);
            out.push_back(s);
        }
        // Clearing makes each call report only what happened since the previous one, which is why
        // the tests call accesses() once just to discard earlier entries.
        sim_->clearLog();
        std::string joined;
        for (const auto &s : out)
            joined += (joined.empty() ? "" : ";") + s;
        return joined;
    }

    const ModeDef *mode_ = nullptr;
    std::unique_ptr<SimMount> sim_;
};

// Gives the parameterised tests readable suffixes such as "/K100" instead of an index.
std::string modeName(const ::testing::TestParamInfo<ModeIdx> &info)
{
    return kModeDefs[info.param].name;
}

// ---- plain attributes: the same attribute of whatever family is current ----

// A call that reports its value as text ("" when it has none).
using Call = std::function<int(std::string *)>;

// The output starts zero-initialised, so a failed getter reports "0"; std::to_string renders bools
// as "1"/"0" and small integers as decimal, e.g. 0x7A as "122".
template <typename T, typename F> Call get(F f)
{
    return [f](std::string *v) {
        T out{};
        int r = f(&out);
        *v = std::to_string(out);
        return r;
    };
}

template <typename F, typename... A> Call put(F f, A... a)
{
    // The arguments are captured by value when the row is built; the text pointer is ignored, so
    // the caller's string keeps whatever it held.
    return [=](std::string *) { return f(a...); };
}

// Only the three controller modes; the bootloader and controller-less bits are never set, so every
// row is unserved there.
constexpr unsigned kAll = 1 << K100 | 1 << K200 | 1 << K300;
constexpr unsigned k100Only = 1 << K100;

struct PlainRow {
    const char *what;
    unsigned served; // modes whose controller has the attribute(s)
    Call set;        // may be empty
    // Expected stores without their "W " prefix, ";" separated; the test adds the prefix to each
    // part.
    const char *writes;
    Call getter; // may be empty
    // Expected reads in the same form, with "R " added by the test.
    const char *reads;
    const char *value; // read back after the set, else the factory value
};

// Each row's getter reads back what its own setter just stored, e.g. 0x7A stored as "7A" reads as
// 122 and 0x00ABCDEF as "00ABCDEF" reads as 11259375; rows without a setter expect the value
// klvsim starts with.
const PlainRow kPlain[] = {
    {"transmit_timer", kAll, put(set_transmit_timer, u8(0x7A)), "transmit_timer 7A",
     get<u8>(get_transmit_timer), "transmit_timer", "122"},
    {"pixel_stabilization", kAll, put(set_pixel_stabilization, u8(1)), "pixel_stabilization 01",
     get<u8>(get_pixel_stabilization), "pixel_stabilization", "1"},
    {"pressure_tracking_history", kAll, put(set_pressure_tracking_history, u8(0x10)),
     "pressure_tracking_history 10", get<u8>(get_pressure_tracking_history),
     "pressure_tracking_history", "16"},
    {"pressure_tracking_margin", kAll, put(set_pressure_tracking_margin, u8(0xA5)),
     "pressure_tracking_margin A5", get<u8>(get_pressure_tracking_margin),
     "pressure_tracking_margin", "165"},
    {"noise_filter_mask", kAll, put(set_noise_filter_mask, u8(0xF0)), "noise_filter_mask F0",
     get<u8>(get_noise_filter_mask), "noise_filter_mask", "240"},
    {"min_touch_time", kAll, put(set_min_touch_time, u8(3)), "min_touch_time 03",
     get<u8>(get_min_touch_time), "min_touch_time", "3"},
    {"max_touch_time", kAll, put(set_max_touch_time, u8(0xC8)), "max_touch_time C8",
     get<u8>(get_max_touch_time), "max_touch_time", "200"},
    {"pixel_averaging", kAll, put(set_pixel_averaging, u8(0)), "pixel_averaging 00",
     get<u8>(get_pixel_averaging), "pixel_averaging", "0"},
    {"frame_averaging_state", kAll, nullptr, "", get<u8>(get_frame_averaging_state),
     "frame_averaging_state", "1"},
    {"serial_num", kAll, put(set_serial_num, u32(0x00ABCDEF)), "serial_num 00ABCDEF",
     get<u32>(get_serial_num), "serial_num", "11259375"},
    {"pressure_tracking_state", kAll, put(set_pressure_tracking_state, true),
     "pressure_tracking_state 01", get<bool>(get_pressure_tracking_state),
     "pressure_tracking_state", "1"},
    {"point_click_state", kAll, put(set_point_click_state, true), "point_click_state 01",
     get<bool>(get_point_click_state), "point_click_state", "1"},
    {"usb_heartbeat_state", kAll, put(set_usb_heartbeat_state, false), "usb_heartbeat_state 00",
     get<bool>(get_usb_heartbeat_state), "usb_heartbeat_state", "0"},
    {"delta_mode_state", kAll, put(set_delta_mode_state, true), "delta_mode_state 01",
     get<bool>(get_delta_mode_state), "delta_mode_state", "1"},
    {"auto_equalization_state", kAll, put(set_auto_equalization_state, false),
     "auto_equalization_state 00", get<bool>(get_auto_equalization_state),
     "auto_equalization_state", "0"},
    {"controller_enabled", kAll, put(set_controller_enabled, false), "controller_enabled 00",
     get<bool>(get_controller_enabled), "controller_enabled", "0"},
    {"resolution", kAll, put(set_resolution, u16(800), u16(600)),
     "x_resolution 0320;y_resolution 0258",
     [](std::string *v) {
         // Both halves are zeroed first and joined as "XxY", so 800 and 600 (stored as "0320" and
         // "0258") give "800x600".
         u16 x = 0, y = 0;
         int r = get_resolution(&x, &y);
         *v = std::to_string(x) + "x" + std::to_string(y);
         return r;
     },
     "x_resolution;y_resolution", "800x600"},
    {"force_equalization", kAll, put(force_equalization), "force_equalization 1", nullptr, "", ""},
    // The KLV100 family's code sets.
    {"sensor_orientation", k100Only, put(set_sensor_orientation, u8(FLEXI_RIGHT)),
     "sensor_orientation 03", get<u8>(get_sensor_orientation), "sensor_orientation", "3"},
    {"device_mode", k100Only, put(set_device_mode, u8(DEVICE_MODE_SINGLE)), "device_mode 01",
     get<u8>(get_device_mode), "device_mode", "1"},
    {"controller_sensitivity", k100Only,
     put(set_controller_sensitivity, u8(SENSITIVITY_EXTRA_THICK)), "controller_sensitivity 04",
     get<u8>(get_controller_sensitivity), "controller_sensitivity", "4"},
};

class PlainSettings : public SimModeTest
{
};

TEST_P(PlainSettings, Table)
{
    // True for the three modes with a controller; there an unserved row fails with ENOENT, while
    // in the bootloader and controller-less modes it fails with errno -19.
    const bool device = GetParam() != MTBL && GetParam() != NONE;
    for (const auto &row : kPlain) {
        SCOPED_TRACE(row.what);
        // Checks this mode's bit in the row's mask; e.g. k100Only rows are unserved under K200 and
        // K300.
        const bool served = row.served & (1u << GetParam());
        // Discards whatever the previous row or the set-up logged.
        accesses();
        std::string v;
        if (row.set) {
            // Cleared so that a stale errno can neither satisfy the check below nor mislead the
            // strerror text.
            errno = 0;
            int r = row.set(&v);
            if (served) {
                EXPECT_EQ(r, 0) << strerror(errno);
                // Prefixing each part turns "x_resolution 0320;y_resolution 0258" into "W
                // x_resolution 0320;W y_resolution 0258".
                EXPECT_EQ(accesses(), replaceAll(std::string("W ") + row.writes, ";", ";W "));
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(errno, device ? ENOENT : -19);
                // A refused call must fail before it touches any attribute.
                EXPECT_EQ(accesses(), "");
            }
        }
        if (row.getter) {
            errno = 0;
            int r = row.getter(&v);
            if (served) {
                EXPECT_EQ(r, 0) << strerror(errno);
                // This runs after the row's setter, so the value read is the one just stored.
                EXPECT_EQ(v, row.value);
                EXPECT_EQ(accesses(), replaceAll(std::string("R ") + row.reads, ";", ";R "));
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(errno, device ? ENOENT : -19);
                EXPECT_EQ(accesses(), "");
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PlainSettings, ::testing::Values(K100, K200, K300, MTBL, NONE),
                         modeName);

// ---- the family-dependent forms ----------------------------------------------

struct Cell {
    int result;
    int err; // when result is -1
    const char *value;
    // The expected accesses() string for the call, "" when nothing may be touched.
    const char *log;
};

// Expected in both modes without a device: failure with errno -19 and no attribute accessed.
const Cell kNoDev = {-1, -19, "", ""};
const Cell kNotMt = {-1, EOPNOTSUPP, "", ""}; // a KLV100 controller has no such attribute

struct FamilyRow {
    const char *what;
    Prep prep; // what klvsim holds before the call, or nullptr
    Call call;
    // One expectation per mode, indexed by ModeIdx.
    Cell cell[kModes];
};

template <typename F> Call getFlag(F f)
{
    // Bool getters read through get<bool>, so a flag renders as "1" or "0".
    return get<bool>(f);
}

// Rows run in order against one mount, so a row sees what earlier rows stored. The KLV100 family
// keeps pairs in one attribute as "lower,upper" with two hex digits each (10, 100 gives "0A,64"),
// while the other families use separate four-digit attributes ("000A", "0064"); an injected
// failure is used up by the store it refuses.
const FamilyRow kFamily[] = {
    {"set_touch_thresholds(10, 100)",
     nullptr,
     put(set_touch_thresholds, u8(10), u8(100)),
     {{0, 0, "", "W touch_thresholds 0A,64"},
      {0, 0, "", "W touch_threshold_l 000A;W touch_threshold_u 0064"},
      {0, 0, "", "W touch_threshold_l 000A;W touch_threshold_u 0064"},
      kNoDev,
      kNoDev}},
    {"set_touch_thresholds, second store refused",
     [](SimMount &s, const std::string &dev) {
         // Both forms are primed for one failure; prep drops whichever attribute this mode lacks,
         // so K100 fails its single store and the other families fail only on the second.
         s.inject(dev + "touch_threshold_u", EIO, 1, SimOp::Write);
         s.inject(dev + "touch_thresholds", EIO, 1, SimOp::Write);
     },
     put(set_touch_thresholds, u8(1), u8(2)),
     {{-1, EIO, "", "W touch_thresholds 01,02 -> -5"},
      {-1, EIO, "", "W touch_threshold_l 0001;W touch_threshold_u 0002 -> -5"},
      {-1, EIO, "", "W touch_threshold_l 0001;W touch_threshold_u 0002 -> -5"},
      kNoDev,
      kNoDev}},
    {"set_touch_thresholds, first store refused",
     [](SimMount &s, const std::string &dev) {
         // Only the separate form is primed, so K100's combined store goes through, while the
         // other families stop after the refused first store and never write the upper value.
         s.inject(dev + "touch_threshold_l", EIO, 1, SimOp::Write);
     },
     put(set_touch_thresholds, u8(3), u8(4)),
     {{0, 0, "", "W touch_thresholds 03,04"},
      {-1, EIO, "", "W touch_threshold_l 0003 -> -5"},
      {-1, EIO, "", "W touch_threshold_l 0003 -> -5"},
      kNoDev,
      kNoDev}},
    {"set_touch_threshold_upper(300)",
     nullptr,
     put(set_touch_threshold_upper, u16(300)),
     {kNotMt,
      {0, 0, "", "W touch_threshold_u 012C"},
      {0, 0, "", "W touch_threshold_u 012C"},
      kNoDev,
      kNoDev}},
    {"set_touch_threshold_lower(5)",
     nullptr,
     put(set_touch_threshold_lower, u16(5)),
     {kNotMt,
      {0, 0, "", "W touch_threshold_l 0005"},
      {0, 0, "", "W touch_threshold_l 0005"},
      kNoDev,
      kNoDev}},
    {"get_touch_threshold_upper",
     [](SimMount &s, const std::string &dev) {
         // Both forms hold the same 100, one as "0A,64" and one as "64", so each family's reader
         // must give 100 from its own attribute.
         s.set(dev + "touch_thresholds", "0A,64");
         s.set(dev + "touch_threshold_u", "64");
     },
     get<u16>(get_touch_threshold_upper),
     {{0, 0, "100", "R touch_thresholds"},
      {0, 0, "100", "R touch_threshold_u"},
      {0, 0, "100", "R touch_threshold_u"},
      kNoDev,
      kNoDev}},
    {"get_touch_threshold_lower",
     [](SimMount &s, const std::string &dev) {
         s.set(dev + "touch_thresholds", "0A,64");
         s.set(dev + "touch_threshold_l", "000A");
     },
     get<u16>(get_touch_threshold_lower),
     {{0, 0, "10", "R touch_thresholds"},
      {0, 0, "10", "R touch_threshold_l"},
      {0, 0, "10", "R touch_threshold_l"},
      kNoDev,
      kNoDev}},
    {"set_axis_swap(true)",
     nullptr,
     put(set_axis_swap, true),
     {{0, 0, "", "W sensor_orientation 02"},
      {0, 0, "", "W axis_swap_xy 0001"},
      {0, 0, "", "W axis_swap_xy 0001"},
      kNoDev,
      kNoDev}},
    {"set_axis_swap(false)",
     nullptr,
     put(set_axis_swap, false),
     {{0, 0, "", "W sensor_orientation 01"},
      {0, 0, "", "W axis_swap_xy 0000"},
      {0, 0, "", "W axis_swap_xy 0000"},
      kNoDev,
      kNoDev}},
    {"get_axis_swap",
     [](SimMount &s, const std::string &dev) {
         // K100's orientation code "04" reads as swapped, as any text but the unswapped one does,
         // while the other families read the nonzero "0001".
         s.set(dev + "sensor_orientation", "04");
         s.set(dev + "axis_swap_xy", "0001");
     },
     getFlag(get_axis_swap),
     {{0, 0, "1", "R sensor_orientation"},
      {0, 0, "1", "R axis_swap_xy"},
      {0, 0, "1", "R axis_swap_xy"},
      kNoDev,
      kNoDev}},
    {"set_axis_flip(true, false)",
     nullptr,
     put(set_axis_flip, true, false),
     {{0, 0, "", "W axes_flipped 01,00"},
      {0, 0, "", "W axis_flip_x 0001;W axis_flip_y 0000"},
      {0, 0, "", "W axis_flip_x 0001;W axis_flip_y 0000"},
      kNoDev,
      kNoDev}},
    {"set_axis_flip, first store refused",
     [](SimMount &s, const std::string &dev) {
         // K100 does not use axis_flip_x, so its combined store succeeds; the other families stop
         // at the refused x store.
         s.inject(dev + "axis_flip_x", EPIPE, 1, SimOp::Write);
     },
     put(set_axis_flip, false, true),
     {{0, 0, "", "W axes_flipped 00,01"},
      {-1, EPIPE, "", "W axis_flip_x 0000 -> -32"},
      {-1, EPIPE, "", "W axis_flip_x 0000 -> -32"},
      kNoDev,
      kNoDev}},
    {"get_axis_flip_x",
     [](SimMount &s, const std::string &dev) {
         s.set(dev + "axes_flipped", "01,00");
         s.set(dev + "axis_flip_x", "0001");
     },
     getFlag(get_axis_flip_x),
     {{0, 0, "1", "R axes_flipped"},
      {0, 0, "1", "R axis_flip_x"},
      {0, 0, "1", "R axis_flip_x"},
      kNoDev,
      kNoDev}},
    {"get_axis_flip_y",
     [](SimMount &s, const std::string &dev) {
         s.set(dev + "axes_flipped", "01,00");
         s.set(dev + "axis_flip_y", "0000");
     },
     getFlag(get_axis_flip_y),
     {{0, 0, "0", "R axes_flipped"},
      {0, 0, "0", "R axis_flip_y"},
      {0, 0, "0", "R axis_flip_y"},
      kNoDev,
      kNoDev}},
    {"set_palm_reject_threshold(500)",
     nullptr,
     put(set_palm_reject_threshold, u16(500)),
     {kNotMt,
      {0, 0, "", "W palm_reject_threshold 01F4"},
      {0, 0, "", "W palm_reject_threshold 01F4"},
      kNoDev,
      kNoDev}},
    {"get_palm_reject_threshold",
     [](SimMount &s, const std::string &dev) { s.set(dev + "palm_reject_threshold", "1F4"); },
     get<u16>(get_palm_reject_threshold),
     {kNotMt,
      {0, 0, "500", "R palm_reject_threshold"},
      {0, 0, "500", "R palm_reject_threshold"},
      kNoDev,
      kNoDev}},
    {"get_frame_rate",
     [](SimMount &s, const std::string &dev) { s.set(dev + "frame_rate", "0078"); },
     get<u16>(get_frame_rate),
     {kNotMt, {0, 0, "120", "R frame_rate"}, {0, 0, "120", "R frame_rate"}, kNoDev, kNoDev}},
    {"get_max_palm_size",
     [](SimMount &s, const std::string &dev) { s.set(dev + "max_palm_size", "0040"); },
     get<u16>(get_max_palm_size),
     {kNotMt, {0, 0, "64", "R max_palm_size"}, {0, 0, "64", "R max_palm_size"}, kNoDev, kNoDev}},
    {"get_max_pressure",
     [](SimMount &s, const std::string &dev) { s.set(dev + "max_pressure", "0123"); },
     get<u16>(get_max_pressure),
     {kNotMt, {0, 0, "291", "R max_pressure"}, {0, 0, "291", "R max_pressure"}, kNoDev, kNoDev}},
    {"status_active",
     [](SimMount &s, const std::string &dev) { s.set(dev + "status_active", "00A5"); },
     [](std::string *v) {
         u16 out = 0;
         // No dedicated getter is used here; the generic u16 reader is called with the attribute
         // name, and it refuses under K100 like the other MT-only rows.
         int r = read_mt_u16_attr("status_active", &out);
         *v = std::to_string(out);
         return r;
     },
     {kNotMt, {0, 0, "165", "R status_active"}, {0, 0, "165", "R status_active"}, kNoDev, kNoDev}},
    // The controller keeps two digits; the four-digit store is refused.
    {"set_frame_averaging_samples(1, 2)",
     nullptr,
     put(set_frame_averaging_samples, u8(1), u8(2)),
     {{-1, EINVAL, "", "W frame_averaging_samples 0102 -> -22"},
      {-1, EINVAL, "", "W frame_averaging_samples 0102 -> -22"},
      {-1, EINVAL, "", "W frame_averaging_samples 0102 -> -22"},
      kNoDev,
      kNoDev}},
    {"get_frame_averaging_samples",
     nullptr,
     get<u8>(get_frame_averaging_samples),
     {{0, 0, "4", "R frame_averaging_samples"},
      {0, 0, "4", "R frame_averaging_samples"},
      {0, 0, "4", "R frame_averaging_samples"},
      kNoDev,
      kNoDev}},
};

class FamilySettings : public SimModeTest
{
};

TEST_P(FamilySettings, Table)
{
    for (const auto &row : kFamily) {
        SCOPED_TRACE(row.what);
        // GetParam() picks this mode's expected cell out of the row.
        const Cell &want = row.cell[GetParam()];
        // Priming happens before the log is discarded, so only the call's own accesses are
        // compared.
        prep(row.prep);
        accesses();
        std::string v;
        errno = 0;
        int r = row.call(&v);
        EXPECT_EQ(r, want.result);
        // The value is compared only on success and only when the cell names one; setters leave it
        // empty.
        if (r == 0 && want.value[0]) {
            EXPECT_EQ(v, want.value);
        }
        // errno matters only when the call is expected to fail.
        if (want.result != 0) {
            EXPECT_EQ(errno, want.err);
        }
        EXPECT_EQ(accesses(), want.log);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FamilySettings, ::testing::Values(K100, K200, K300, MTBL, NONE),
                         modeName);

// ---- the simulated controller ------------------------------------------------

class SimController : public SimModeTest
{
};

// Malformed stores are refused and leave the held value alone.
TEST_P(SimController, RefusesMalformedStores)
{
    struct Bad {
        const char *attr;
        const char *text;
    };
    const Bad k100[] = {
        {"device_mode", "03"},
        {"device_mode", "2"},
        {"device_mode", "001"},
        {"sensor_orientation", "00"},
        {"sensor_orientation", "05"},
        {"controller_sensitivity", "00"},
        {"touch_thresholds", "0A64"},
        {"touch_thresholds", "0A,6"},
        {"touch_thresholds", "A,64"},
        {"touch_thresholds", "0A,64,"},
        {"axes_flipped", "02,00"},
        {"axes_flipped", "01"},
        {"point_click_state", "1"},
        {"point_click_state", "02"},
        {"serial_num", "2A"},
        {"transmit_timer", "100"},
        {"transmit_timer", "G0"},
        {"force_equalization", "01"},
        {"restore_factory_settings", "1"},
        {"restore_factory_settings", "00"},
        {"reset_controller", "1"},
        {"reset_controller", "02"},
    };
    const Bad mt[] = {
        {"touch_threshold_u", "64"}, {"touch_threshold_u", "10000"},
        {"axis_flip_x", "01"},       {"axis_flip_x", "0002"},
        {"axis_swap_xy", "1"},       {"palm_reject_threshold", "1F4"},
        {"force_equalization", "0"}, {"reset_controller", "0001"},
    };
    // K100 gets the two-digit-code table and every other instantiated mode (K200, K300) gets the
    // MT table.
    const Bad *begin = GetParam() == K100 ? std::begin(k100) : std::begin(mt);
    const Bad *end = GetParam() == K100 ? std::end(k100) : std::end(mt);
    for (const Bad *b = begin; b != end; ++b) {
        SCOPED_TRACE(std::string(b->attr) + " <- " + b->text);
        std::string before;
        const std::string attr = mode_->dev + b->attr;
        // Some attributes cannot be read back; then readable stays false and only the refusal
        // itself is checked.
        bool readable = !sim_->refuses([&] { before = sim_->get(attr); });
        errno = 0;
        // The store goes straight to the current family's attribute, bypassing the setters' own
        // formatting.
        EXPECT_EQ(write_device_attr(b->attr, b->text), -1);
        EXPECT_EQ(errno, EINVAL);
        std::string after;
        if (readable) {
            EXPECT_FALSE(sim_->refuses([&] { after = sim_->get(attr); }));
            EXPECT_EQ(after, before);
        }
    }
    // Values the controller measures cannot be stored.
    if (GetParam() != K100) {
        // A measured value is refused with EACCES rather than EINVAL, even when its text is well
        // formed.
        EXPECT_EQ(write_device_attr("max_pressure", "0001"), -1);
        EXPECT_EQ(errno, EACCES);
    }
    // Refused reset_controller stores are in the tables, so the device must still be present at
    // the end.
    EXPECT_TRUE(probe_device(int(mode_->family)) == 0)
        << "a refused store restarted the controller";
}

// Every setting goes back to its factory value; nothing else changes.
TEST_P(SimController, RestoreFactorySettings)
{
    // Factory values are taken from a fresh mount before anything changes them.
    u8 factoryTimer = 0;
    ASSERT_EQ(get_transmit_timer(&factoryTimer), 0);
    u16 factoryUpper = 0, factoryConfig8 = 0;
    ASSERT_EQ(get_touch_threshold_upper(&factoryUpper), 0);
    ASSERT_EQ(get_config_param(8, &factoryConfig8), 0);

    // Each new value differs from the factory one (+1, +7, +1, and both flips set), so a restore
    // that missed a setting would be seen.
    ASSERT_EQ(set_transmit_timer(u8(factoryTimer + 1)), 0);
    ASSERT_EQ(set_touch_thresholds(40, u8(factoryUpper + 7)), 0);
    ASSERT_EQ(set_axis_flip(true, true), 0);
    ASSERT_EQ(set_config_param(8, u16(factoryConfig8 + 1)), 0);
    u16 upper = 0;
    ASSERT_EQ(get_touch_threshold_upper(&upper), 0);
    // Confirms the store took effect, so a match after the restore cannot come from a store that
    // never happened.
    ASSERT_EQ(upper, factoryUpper + 7);

    // The setters' accesses are dropped so the check below sees the restore alone, as one store.
    sim_->clearLog();
    ASSERT_EQ(write_device_attr("restore_factory_settings", "01"), 0);
    EXPECT_EQ(accesses(), "W restore_factory_settings 01");

    u8 timer = 0;
    bool fx = true, fy = true;
    u16 config8 = 0;
    EXPECT_EQ(get_transmit_timer(&timer), 0);
    EXPECT_EQ(timer, factoryTimer);
    EXPECT_EQ(get_touch_threshold_upper(&upper), 0);
    EXPECT_EQ(upper, factoryUpper);
    EXPECT_EQ(get_axis_flip_x(&fx), 0);
    EXPECT_EQ(get_axis_flip_y(&fy), 0);
    EXPECT_FALSE(fx);
    EXPECT_FALSE(fy);
    EXPECT_EQ(get_config_param(8, &config8), 0);
    EXPECT_EQ(config8, factoryConfig8);
    EXPECT_EQ(probe_device(int(mode_->family)), 0);
}

// "00" restarts the application, "01" the bootloader: the device directory
// goes at once and the controller comes back after the reset delay, holding
// its settings.
TEST_P(SimController, ResetController)
{
    // The family number also forms the bootloader's screen name, e.g. "USB200-BL"; K100 uses
    // "USB100-BL".
    const int fam = int(mode_->family);
    const std::string blToken =
        GetParam() == K100 ? "USB100-BL" : "USB" + std::to_string(fam) + "-BL";
    // A short reset delay keeps the waits below well inside their 3-second limit.
    ASSERT_FALSE(sim_->refuses([&] { sim_->resetDelay(200); }));
    // A non-factory value that must survive both restarts.
    ASSERT_EQ(set_transmit_timer(0x42), 0);
    // Reports "failed" when the query errors and "none" when no screen is connected, so neither
    // can be mistaken for a real list.
    auto screens = [] {
        int connected = -1;
        char list[1023] = "";
        if (get_connected_screens(&connected, list, sizeof list) != 0) return std::string("failed");
        return connected ? std::string(list) : std::string("none");
    };
    const std::string appToken = screens();
    ASSERT_NE(appToken, "none");
    ASSERT_NE(appToken, "failed");

    ASSERT_EQ(write_device_attr("reset_controller", "00"), 0);
    // Checked at once: the device dir is gone as soon as the store returns.
    EXPECT_NE(probe_device(fam), 0) << "the device stayed through the restart";
    EXPECT_EQ(screens(), "none");
    ASSERT_TRUE(waitUntil([&] { return probe_device(fam) == 0; }, std::chrono::seconds(3)));
    // A "00" restart must come back in the application, not the bootloader.
    EXPECT_NE(probe_bootloader(fam), 0);
    EXPECT_EQ(screens(), appToken);
    u8 timer = 0;
    EXPECT_EQ(get_transmit_timer(&timer), 0);
    EXPECT_EQ(timer, 0x42);

    ASSERT_EQ(write_device_attr("reset_controller", "01"), 0);
    EXPECT_NE(probe_device(fam), 0);
    ASSERT_TRUE(waitUntil([&] { return probe_bootloader(fam) == 0; }, std::chrono::seconds(3)));
    EXPECT_NE(probe_device(fam), 0);
    // Only the MT families report bootloader mode; for K100 the expected value is false.
    EXPECT_EQ(mt_bootloader_mode(), fam != FAMILY_100);
    EXPECT_FALSE(mt_application_mode());
    EXPECT_EQ(screens(), blToken);
    struct stat st;
    const std::string blSettings = blSettingsDir(fam);
    EXPECT_EQ(stat(sim_->path(blSettings).c_str(), &st), 0);
    // The device's settings are unreachable from the bootloader.
    EXPECT_EQ(get_transmit_timer(&timer), -1);
    EXPECT_EQ(errno, -19);
}

TEST_P(SimController, ForceEqualizationCounts)
{
    const int fam = int(mode_->family);
    // A fresh mount starts the per-family count at zero, and each call adds one.
    EXPECT_EQ(sim_->equalizations(fam), 0u);
    ASSERT_EQ(force_equalization(), 0);
    ASSERT_EQ(force_equalization(), 0);
    EXPECT_EQ(sim_->equalizations(fam), 2u);
}

// Only modes with a controller; the bootloader and controller-less modes have nothing to restart
// or restore.
INSTANTIATE_TEST_SUITE_P(Controllers, SimController, ::testing::Values(K100, K200, K300), modeName);

} // namespace
