// Device settings: values the controller holds in its non-volatile memory,
// the measurements it reports, and the commands that equalize, restore the
// factory values and restart it.
#include "sim.h"

#include <cerrno>

namespace klvsim
{

namespace
{

// Time a restarting controller is gone from the bus; "resetdelay" changes it.
long g_resetDelayMs = 300;

struct SettingsState {
    unsigned equalizations = 0;
};

// A stored fixed-width value whose writes must also lie in [lo, hi].
void addRanged(Registry &reg, const std::string &name, unsigned families, int width,
               unsigned factory, unsigned lo, unsigned hi)
{
    AttrDef &d = addStoredHex(reg, DirKind::Device, name, families, width, factory, hi);
    WriteFn store = d.write;
    d.write = [store, width, lo](AttrCtx &c, std::string_view data) {
        unsigned v;
        if (!parseHexExact(data, width, v) || v < lo) return -EINVAL;
        return store(c, data);
    };
}

void addU8(Registry &reg, const std::string &name, unsigned families, unsigned factory)
{
    addStoredHex(reg, DirKind::Device, name, families, 2, factory, 0xFF);
}

void addFlag(Registry &reg, const std::string &name, unsigned families, bool factory, int width = 2)
{
    addStoredHex(reg, DirKind::Device, name, families, width, factory ? 1 : 0, 1);
}

// Read-only values the controller measures; tests move them with `set`.
void addMeasured(Registry &reg, const std::string &name, unsigned families, int width,
                 unsigned initial)
{
    AttrDef &d = addStoredHex(reg, DirKind::Device, name, families, width, initial);
    d.write = nullptr;
    d.mode = 0444;
}

// "HH,HH" pairs: every byte exactly two digits, each at most `hi`.
bool parsePair(std::string_view data, unsigned hi, unsigned &a, unsigned &b)
{
    data = stripNewline(data);
    if (data.size() != 5 || data[2] != ',') return false;
    return parseHexExact(data.substr(0, 2), 2, a) && parseHexExact(data.substr(3, 2), 2, b) &&
           a <= hi && b <= hi;
}

void addPair(Registry &reg, const std::string &name, const std::string &factory, unsigned hi)
{
    addStoredText(reg, DirKind::Device, name, F100, factory, [hi](std::string_view text) {
        unsigned a, b;
        return parsePair(text, hi, a, b);
    });
}

// A command attribute: only `accept` (with its newline) is taken.
void addCommand(Registry &reg, const std::string &name, unsigned families,
                const std::string &accept, std::function<void(AttrCtx &)> act)
{
    AttrDef d;
    d.name = name;
    d.families = families;
    d.mode = 0200;
    d.write = [accept, act](AttrCtx &c, std::string_view data) {
        if (stripNewline(data) != accept) return -EINVAL;
        act(c);
        return 0;
    };
    reg.add(std::move(d));
}

} // namespace

void registerSettings(Registry &reg)
{
    // Plain settings, served by every family's controller.
    addU8(reg, "transmit_timer", FALL, 0x05);
    addU8(reg, "pixel_stabilization", FALL, 0x03);
    addU8(reg, "pressure_tracking_history", FALL, 0x04);
    addU8(reg, "pressure_tracking_margin", FALL, 0x02);
    addU8(reg, "noise_filter_mask", FALL, 0x0F);
    addU8(reg, "min_touch_time", FALL, 0x02);
    addU8(reg, "max_touch_time", FALL, 0x32);
    addU8(reg, "pixel_averaging", FALL, 0x02);
    addU8(reg, "frame_averaging_samples", FALL, 0x04);
    addMeasured(reg, "frame_averaging_state", FALL, 2, 0x01);
    addStoredHex(reg, DirKind::Device, "serial_num", FALL, 8, 0x0001E240);
    addFlag(reg, "pressure_tracking_state", FALL, false);
    addFlag(reg, "point_click_state", FALL, false);
    addFlag(reg, "usb_heartbeat_state", FALL, true);
    addFlag(reg, "delta_mode_state", FALL, false);
    addFlag(reg, "auto_equalization_state", FALL, true);
    addFlag(reg, "controller_enabled", FALL, true);
    addStoredHex(reg, DirKind::Device, "x_resolution", FALL, 4, 0x0FFF);
    addStoredHex(reg, DirKind::Device, "y_resolution", FALL, 4, 0x0FFF);

    // The KLV100 family's own forms: code sets, threshold and flip pairs.
    addRanged(reg, "sensor_orientation", F100, 2, 1, 1, 4);
    addRanged(reg, "device_mode", F100, 2, 2, 0, 2);
    addRanged(reg, "controller_sensitivity", F100, 2, 2, 1, 4);
    addPair(reg, "touch_thresholds", "13,15", 0xFF);
    addPair(reg, "axes_flipped", "00,00", 0x01);

    // The MT families' forms: four digits per value.
    addStoredHex(reg, DirKind::Device, "touch_threshold_l", FMT, 4, 0x0050);
    addStoredHex(reg, DirKind::Device, "touch_threshold_u", FMT, 4, 0x0064);
    addStoredHex(reg, DirKind::Device, "palm_reject_threshold", FMT, 4, 0x00C8);
    addFlag(reg, "axis_swap_xy", FMT, false, 4);
    addFlag(reg, "axis_flip_x", FMT, false, 4);
    addFlag(reg, "axis_flip_y", FMT, false, 4);
    addMeasured(reg, "frame_rate", FMT, 4, 0x0078);
    addMeasured(reg, "max_palm_size", FMT, 4, 0);
    addMeasured(reg, "max_pressure", FMT, 4, 0);
    addMeasured(reg, "status_active", FMT, 4, 0);

    addCommand(reg, "force_equalization", FALL, "1",
               [](AttrCtx &c) { ++c.ctl->ext<SettingsState>().equalizations; });
    addCommand(reg, "restore_factory_settings", FALL, "01",
               [](AttrCtx &c) { c.sim.restoreFactory(*c.ctl); });

    // "00" restarts the application; "01" restarts into the bootloader. Either
    // way the controller leaves the bus at once and comes back a little later.
    AttrDef reset;
    reset.name = "reset_controller";
    reset.families = FALL;
    reset.mode = 0200;
    reset.write = [](AttrCtx &c, std::string_view data) {
        unsigned v;
        if (!parseHexExact(data, 2, v) || v > 1) return -EINVAL;
        c.sim.setMode(c.family, Mode::None);
        c.sim.scheduleMode(c.family, v ? Mode::Bl : Mode::App, g_resetDelayMs);
        return 0;
    };
    reg.add(std::move(reset));

    // resetdelay [MS]: how long a reset keeps the controller away (now: payload).
    reg.command("resetdelay", [](Sim &, const std::vector<std::string> &a, const std::string &,
                                 std::vector<std::string> &payload) {
        if (a.size() > 1) return std::string("usage: resetdelay [MS]");
        unsigned ms;
        if (a.empty())
            payload.push_back(std::to_string(g_resetDelayMs));
        else if (!parseUint(a[0], ms) || ms == 0)
            return "bad delay " + a[0];
        else
            g_resetDelayMs = long(ms);
        return std::string();
    });

    // equalizations FAMILY: how many times force_equalization was accepted.
    reg.command("equalizations", [](Sim &sim, const std::vector<std::string> &a,
                                    const std::string &, std::vector<std::string> &payload) {
        int fam = a.size() == 1 ? parseFamily(a[0]) : 0;
        Controller *c = fam ? sim.controller(fam) : nullptr;
        if (!c) return std::string("usage: equalizations FAMILY (an existing controller)");
        payload.push_back(std::to_string(c->ext<SettingsState>().equalizations));
        return std::string();
    });
}

} // namespace klvsim
