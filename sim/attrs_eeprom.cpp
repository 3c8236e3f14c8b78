// The KLV100 EEPROM block: select length and offset, then move the bytes
// through eeprom_data as two hex digits each.
#include "sim.h"

#include <cerrno>

namespace klvsim
{

static bool inRange(const Controller &c)
{
    return c.eepromLength <= c.eeprom.size() && c.eepromOffset + c.eepromLength <= c.eeprom.size();
}

static std::string hexBytes(const Controller &c, unsigned off, unsigned len)
{
    std::string out;
    for (unsigned i = 0; i < len; ++i)
        out += hexText(c.eeprom[off + i], 2);
    return out;
}

// Hex digit pairs into bytes; false on a bad digit or an odd count.
static bool parseBytes(std::string_view hex, std::vector<uint8_t> &out)
{
    if (hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned v;
        if (!parseHexExact(hex.substr(i, 2), 2, v)) return false;
        out.push_back((uint8_t)v);
    }
    return true;
}

// One attribute of the block; the KLV100 alone has it.
static void addEepromAttr(Registry &reg, const char *name, ReadFn read, WriteFn write)
{
    AttrDef d;
    d.name = name;
    d.families = F100;
    d.read = std::move(read);
    d.write = std::move(write);
    reg.add(std::move(d));
}

// The length or offset of the bytes eeprom_data moves: hex of a fixed
// width, at most `max`.
static void addSelection(Registry &reg, const char *name, unsigned Controller::*field, int width,
                         unsigned max)
{
    addEepromAttr(
        reg, name,
        [field, width](AttrCtx &c, std::string &out) {
            out = hexText(c.ctl->*field, width) + "\n";
            return 0;
        },
        [field, width, max](AttrCtx &c, std::string_view data) {
            unsigned v;
            if (!parseHexExact(data, width, v) || v > max) return -EINVAL;
            c.ctl->*field = v;
            return 0;
        });
}

void registerEeprom(Registry &reg)
{
    addSelection(reg, "eeprom_length", &Controller::eepromLength, 4,
                 std::tuple_size_v<decltype(Controller::eeprom)>);
    addSelection(reg, "eeprom_offset", &Controller::eepromOffset, 2, 0xFF);
    addEepromAttr(
        reg, "eeprom_data",
        [](AttrCtx &c, std::string &out) {
            Controller &k = *c.ctl;
            if (!inRange(k)) return -EINVAL;
            out = hexBytes(k, k.eepromOffset, k.eepromLength) + "\n";
            return 0;
        },
        [](AttrCtx &c, std::string_view data) {
            Controller &k = *c.ctl;
            std::vector<uint8_t> bytes;
            data = stripNewline(data);
            if (!inRange(k) || data.size() != 2 * k.eepromLength || !parseBytes(data, bytes))
                return -EINVAL;
            std::copy(bytes.begin(), bytes.end(), k.eeprom.begin() + k.eepromOffset);
            return 0;
        });

    // eeprom HH HH... : bytes from offset 0.
    reg.tableKeyword("eeprom", [](Controller &c, const std::string &rest) {
        std::istringstream in(rest);
        std::string tok;
        size_t i = 0;
        while (in >> tok) {
            unsigned v;
            if (!parseHexExact(tok, 2, v)) return "bad byte " + tok;
            if (i >= c.eeprom.size()) return std::string("more than 256 bytes");
            c.eeprom[i++] = (uint8_t)v;
        }
        return std::string();
    });

    // eeprom FAMILY OFFSET COUNT: payload the bytes as hex;
    // eeprom FAMILY OFFSET = HEX: store bytes.
    reg.command("eeprom", [](Sim &sim, const std::vector<std::string> &a, const std::string &,
                             std::vector<std::string> &payload) {
        const std::string usage = "usage: eeprom FAMILY OFFSET COUNT | eeprom FAMILY OFFSET = HEX";
        if (a.size() != 3 && a.size() != 4) return usage;
        int fam = parseFamily(a[0]);
        Controller *c = fam ? sim.controller(fam) : nullptr;
        if (!c) return "no controller " + a[0];
        unsigned offset, count;
        if (!parseUint(a[1], offset, 0) || offset >= c->eeprom.size())
            return std::string("bad offset");
        if (a.size() == 4) {
            std::vector<uint8_t> bytes;
            if (a[2] != "=" || !parseBytes(a[3], bytes) || offset + bytes.size() > c->eeprom.size())
                return usage;
            std::copy(bytes.begin(), bytes.end(), c->eeprom.begin() + offset);
            return std::string();
        }
        if (!parseUint(a[2], count, 0) || offset + count > c->eeprom.size())
            return std::string("bad count");
        payload.push_back(hexBytes(*c, offset, count));
        return std::string();
    });
}

} // namespace klvsim
