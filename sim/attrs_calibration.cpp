// Calibration: the MT driver's six fixed-point coefficients and its use
// switch (module settings), and the KLV100 use switch (device settings; the
// KLV100 coefficients live in the EEPROM block).
#include "sim.h"

#include <cctype>
#include <cerrno>

namespace klvsim
{

namespace
{

// The driver shows what it stores as "%08x".
void addCoefficient(Registry &reg, const std::string &name, unsigned factory)
{
    AttrDef d;
    d.kind = DirKind::Module;
    d.name = name;
    d.families = FMT;
    d.read = [name, factory](AttrCtx &c, std::string &out) {
        auto it = c.bag.values.find(name);
        char buf[16];
        snprintf(buf, sizeof buf, "%08x", factory);
        out = (it != c.bag.values.end() ? it->second : std::string(buf)) + "\n";
        return 0;
    };
    d.write = [name](AttrCtx &c, std::string_view data) {
        unsigned v;
        if (!parseHexExact(data, 8, v)) return -EINVAL;
        char buf[16];
        snprintf(buf, sizeof buf, "%08x", v);
        c.bag.values[name] = buf;
        return 0;
    };
    d.set = [name](AttrCtx &c, const std::string &text) { c.bag.values[name] = text; };
    reg.add(std::move(d));
}

bool isFlag(std::string_view v)
{
    return v == "00" || v == "01";
}

} // namespace

void registerCalibration(Registry &reg)
{
    // Identity: 1.0 is 0x4000 with 14 fractional bits.
    addCoefficient(reg, "cal_xx", 0x4000);
    addCoefficient(reg, "cal_yx", 0);
    addCoefficient(reg, "cal_xi", 0);
    addCoefficient(reg, "cal_xy", 0);
    addCoefficient(reg, "cal_yy", 0x4000);
    addCoefficient(reg, "cal_yi", 0);
    addStoredText(reg, DirKind::Module, "cal_kernel", FMT, "00", isFlag);
    addStoredText(reg, DirKind::Device, "use_individual_cal", F100, "00", isFlag);
}

} // namespace klvsim
