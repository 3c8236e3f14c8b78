// driver_information: connected screens, driver version, multitouch flag.
#include "sim.h"

namespace klvsim
{

// A token of the controller's own in place of the family's usual one.
struct ScreenTokens {
    std::string app, bl;
};

// Returns the controller's own token for its current mode when one was set with `token`; otherwise
// the family's default, so family 200 in bootloader mode gives "USB200-BL". Any family other than
// 100 and 200 gets the USB300 pair.
static std::string screenToken(Controller &c)
{
    bool bl = c.mode == Mode::Bl;
    const ScreenTokens &own = c.ext<ScreenTokens>();
    if (!(bl ? own.bl : own.app).empty()) return bl ? own.bl : own.app;
    switch (c.family) {
    case 100:
        return bl ? "USB100-BL" : "USB";
    case 200:
        return bl ? "USB200-BL" : "USB200";
    default:
        return bl ? "USB300-BL" : "USB300";
    }
}

void registerInfo(Registry &reg)
{
    AttrDef screens;
    screens.kind = DirKind::DriverInfo;
    screens.name = "driver_connected_screens";
    screens.mode = 0444;
    screens.read = [](AttrCtx &c, std::string &out) {
        std::string list;
        // Only controllers that exist, belong to the module being read (moduleOf equals this
        // directory's family) and are not in Mode::None are listed, in family order.
        for (int fam : {100, 200, 300}) {
            Controller *ctl = c.sim.controller(fam);
            if (ctl && moduleOf(fam) == c.family && ctl->mode != Mode::None)
                list.append(",").append(screenToken(*ctl));
        }
        // The list is "0" when no screen qualifies; otherwise "1" followed by each token after a
        // comma, so a lone family-100 controller in application mode reads "1,USB".
        out = list.empty() ? "0\n" : "1" + list + "\n";
        return 0;
    };
    reg.add(std::move(screens));

    // token FAMILY app|bl [TOKEN]: the entry the controller shows in that
    // mode (no TOKEN: the family's usual one again).
    reg.command("token", [](Sim &sim, const std::vector<std::string> &a, const std::string &,
                            std::vector<std::string> &) {
        if (a.size() < 2 || a.size() > 3 || (a[1] != "app" && a[1] != "bl"))
            return std::string("usage: token FAMILY app|bl [TOKEN]");
        int fam = parseFamily(a[0]);
        Controller *c = fam ? sim.controller(fam) : nullptr;
        if (!c) return "no controller " + a[0];
        ScreenTokens &t = c->ext<ScreenTokens>();
        (a[1] == "bl" ? t.bl : t.app) = a.size() == 3 ? a[2] : std::string();
        return std::string();
    });

    AttrDef version;
    version.kind = DirKind::DriverInfo;
    version.name = "driver_version";
    version.mode = 0444;
    version.read = [](AttrCtx &c, std::string &out) {
        out = c.sim.module(c.family).driverVersion + "\n";
        return 0;
    };
    // `set` replaces the module's stored version text, which the read above returns with a newline
    // added.
    version.set = [](AttrCtx &c, const std::string &text) {
        c.sim.module(c.family).driverVersion = text;
    };
    reg.add(std::move(version));

    AttrDef mt;
    mt.kind = DirKind::DriverInfo;
    mt.name = "driver_multitouch";
    mt.mode = 0444;
    mt.read = [](AttrCtx &c, std::string &out) {
        // Only the MT module reports "01"; every other family value reads "00".
        out = c.family == MODULE_MT ? "01\n" : "00\n";
        return 0;
    };
    reg.add(std::move(mt));
}

} // namespace klvsim
