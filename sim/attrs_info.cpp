// driver_information: connected screens, driver version, multitouch flag.
#include "sim.h"

namespace klvsim
{

static const char *screenToken(const Controller &c)
{
    bool bl = c.mode == Mode::Bl;
    switch (c.family) {
    case 100:
        return bl ? "USB100-BL" : "USB";
    case 200:
        return bl ? "USB200-BL" : "USB200";
    default:
        return bl ? "USB300-BL" : "USB300";
    }
}

void register_info(Registry &reg)
{
    AttrDef screens;
    screens.kind = DirKind::DriverInfo;
    screens.name = "driver_connected_screens";
    screens.mode = 0444;
    screens.read = [](AttrCtx &c, std::string &out) {
        std::string list;
        for (int fam : {100, 200, 300}) {
            Controller *ctl = c.sim.controller(fam);
            if (ctl && module_of(fam) == c.family && ctl->mode != Mode::None)
                list += std::string(",") + screenToken(*ctl);
        }
        out = list.empty() ? "0\n" : "1" + list + "\n";
        return 0;
    };
    reg.add(std::move(screens));

    AttrDef version;
    version.kind = DirKind::DriverInfo;
    version.name = "driver_version";
    version.mode = 0444;
    version.read = [](AttrCtx &c, std::string &out) {
        out = c.sim.module(c.family).driverVersion + "\n";
        return 0;
    };
    version.set = [](AttrCtx &c, const std::string &text) {
        c.sim.module(c.family).driverVersion = text;
    };
    reg.add(std::move(version));

    AttrDef mt;
    mt.kind = DirKind::DriverInfo;
    mt.name = "driver_multitouch";
    mt.mode = 0444;
    mt.read = [](AttrCtx &c, std::string &out) {
        out = c.family == MODULE_MT ? "01\n" : "00\n";
        return 0;
    };
    reg.add(std::move(mt));
}

} // namespace klvsim
