// Identity and versions: the KLV100 reports its versions as the four bytes of
// a float (least significant first), the MT controllers as text; the model
// text behind versionID/versionDATA, the unique id, wire counts and type.
//
// The float versions are kept as decimal texts ("402.43"): a table's attr
// line or the control `set` gives a new one.
#include "sim.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace klvsim
{

namespace
{

std::string floatBytes(const std::string &decimal)
{
    float v = strtof(decimal.c_str(), nullptr);
    unsigned char b[4];
    memcpy(b, &v, 4);
    return hexText(b[0], 2) + "," + hexText(b[1], 2) + "," + hexText(b[2], 2) + "," +
           hexText(b[3], 2);
}

void addFloatVersion(Registry &reg, const std::string &name, const std::string &factory)
{
    AttrDef d;
    d.name = name;
    d.families = F100;
    d.mode = 0444;
    d.read = [name, factory](AttrCtx &c, std::string &out) {
        out = floatBytes(storedValue(c.bag, name, factory)) + "\n";
        return 0;
    };
    d.set = [name](AttrCtx &c, const std::string &text) { c.bag.values[name] = text; };
    reg.add(std::move(d));
}

// A read-only text that differs by family; `set` replaces it.
void addFamilyText(Registry &reg, DirKind kind, const std::string &name, const std::string &t200,
                   const std::string &t300)
{
    if (reg.find(kind, FMT, name)) return; // served by another feature
    AttrDef d;
    d.kind = kind;
    d.name = name;
    d.families = FMT;
    d.mode = 0444;
    std::string key = kind == DirKind::Bootloader ? "bl:" + name : name;
    d.read = [key, t200, t300](AttrCtx &c, std::string &out) {
        out = storedValue(c.bag, key, c.family == 300 ? t300 : t200) + "\n";
        return 0;
    };
    d.set = [key](AttrCtx &c, const std::string &text) { c.bag.values[key] = text; };
    reg.add(std::move(d));
}

struct VersionSelect {
    unsigned id = 0;
};

std::string modelText(Controller &c)
{
    const char *dflt = c.family == 100   ? "KLV100-U2 Dual Touch"
                       : c.family == 200 ? "KLV200 MT 80x48"
                                         : "KLV300 MT 160x96";
    return storedValue(c, "versionDATA", dflt);
}

} // namespace

void registerVersions(Registry &reg)
{
    addFloatVersion(reg, "customization_version", "1.0");
    addFloatVersion(reg, "hardware_version", "3");
    addFloatVersion(reg, "firmware_version", "402.43");
    addFloatVersion(reg, "klv100_bootloader_version", "110.05");

    addFamilyText(reg, DirKind::Device, "version_customization", "01.00", "01.00");
    addFamilyText(reg, DirKind::Device, "version_hardware", "A2", "B1");
    addFamilyText(reg, DirKind::Device, "version_firmware", "2.10.4", "3.02.1");
    addFamilyText(reg, DirKind::Device, "version_bootloader", "1.07", "1.12");
    addFamilyText(reg, DirKind::Bootloader, "bl_ver_hw", "A2", "B1");
    addFamilyText(reg, DirKind::Bootloader, "bl_ver_fw", "2.10.4", "3.02.1");
    addFamilyText(reg, DirKind::Bootloader, "bl_ver_bl", "1.07", "1.12");

    // versionID selects what versionDATA reports; id 02 is the model text.
    AttrDef id;
    id.name = "versionID";
    id.read = [](AttrCtx &c, std::string &out) {
        out = hexText(c.ctl->ext<VersionSelect>().id, 2) + "\n";
        return 0;
    };
    id.write = [](AttrCtx &c, std::string_view data) {
        unsigned v;
        if (!parseHexExact(data, 2, v)) return -EINVAL;
        c.ctl->ext<VersionSelect>().id = v;
        return 0;
    };
    reg.add(std::move(id));
    AttrDef data;
    data.name = "versionDATA";
    data.mode = 0444;
    data.read = [](AttrCtx &c, std::string &out) {
        out = (c.ctl->ext<VersionSelect>().id == 2 ? modelText(*c.ctl) : std::string()) + "\n";
        return 0;
    };
    data.set = [](AttrCtx &c, const std::string &text) { c.bag.values["versionDATA"] = text; };
    reg.add(std::move(data));

    AttrDef &uid = addStoredText(reg, DirKind::Device, "unique_id", F100, "KLV1-00A3-5F21-7C90");
    uid.write = nullptr;
    uid.mode = 0444;
    AttrDef &type = addStoredHex(reg, DirKind::Device, "controller_type", F100, 2, 0x02);
    type.write = nullptr;
    type.mode = 0444;
}

} // namespace klvsim
