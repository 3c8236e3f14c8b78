// Configuration and status parameters: an id attribute selects, the data
// attribute reads or writes the selected 16-bit value.
#include "sim.h"

#include <cerrno>

namespace klvsim
{

// Takes exactly two hex digits, so any id from 00 to FF fits the uint8_t. On bad input the
// selected id is left unchanged and -EINVAL is returned.
static int writeId(uint8_t &id, std::string_view data)
{
    unsigned v;
    if (!parseHexExact(data, 2, v)) return -EINVAL;
    id = (uint8_t)v;
    return 0;
}

// One id/data pair of a family set; `status` picks the read-only status words.
static void addPair(Registry &reg, const std::string &idName, const std::string &dataName,
                    unsigned families, bool status)
{
    AttrDef id;
    id.name = idName;
    id.families = families;
    // The id lives on the controller and is shared with the data attribute below, so a caller
    // writes the id first and then reads or writes the data of that id.
    id.read = [status](AttrCtx &c, std::string &out) {
        out = hexText(status ? c.ctl->statusId : c.ctl->configId, 2) + "\n";
        return 0;
    };
    id.write = [status](AttrCtx &c, std::string_view data) {
        return writeId(status ? c.ctl->statusId : c.ctl->configId, data);
    };
    reg.add(std::move(id));

    AttrDef val;
    val.name = dataName;
    val.families = families;
    val.read = [status](AttrCtx &c, std::string &out) {
        Controller &k = *c.ctl;
        // Reads the 16-bit word at the currently selected id as four hex digits, so a stored 0x12
        // reads "0012".
        out = hexText(status ? k.status[k.statusId] : k.config[k.configId], 4) + "\n";
        return 0;
    };
    // Status words get mode 0444 and no write function, so only the id half of the status pair can
    // be written.
    if (status) {
        val.mode = 0444;
    } else {
        val.write = [](AttrCtx &c, std::string_view data) {
            unsigned v;
            // Takes exactly four hex digits. A write goes to the live configuration only, so a
            // restore brings back the table's value.
            if (!parseHexExact(data, 4, v)) return -EINVAL;
            c.ctl->config[c.ctl->configId] = (uint16_t)v;
            return 0;
        };
    }
    reg.add(std::move(val));
}

// "HH HHHH" of a table line or a control command.
static bool parseIdValue(const std::string &rest, unsigned &id, unsigned &value, bool &haveValue)
{
    std::istringstream in(rest);
    std::string a, b, extra;
    in >> a >> b >> extra;
    // A third token rejects the text. The value is optional: "05" returns true with haveValue
    // false, and "05 00FF" gives id 5 and value 0xFF.
    if (!extra.empty() || !parseHexExact(a, 2, id)) return false;
    haveValue = !b.empty();
    return !haveValue || parseHexExact(b, 4, value);
}

void registerParams(Registry &reg)
{
    addPair(reg, "configID", "configDATA", FMT, false);
    addPair(reg, "statusID", "statusDATA", FMT, true);
    addPair(reg, "nvparam_id", "nvparam_data", F100, false);

    for (bool status : {false, true}) {
        reg.tableKeyword(status ? "status" : "config",
                         [status](Controller &c, const std::string &rest) {
                             unsigned id, value;
                             bool have;
                             // Table lines must carry both the id and the value; an id alone is an
                             // error here.
                             if (!parseIdValue(rest, id, value, have) || !have)
                                 return std::string("expected HH HHHH");
                             if (status) {
                                 c.status[id] = (uint16_t)value;
                             } else {
                                 // A config line sets both the live and the factory copy, so
                                 // onRestore returns the live copy to the value the table gave.
                                 c.config[id] = (uint16_t)value;
                                 c.factoryConfig[id] = (uint16_t)value;
                             }
                             return std::string();
                         });
    }

    // The stored configuration goes back to the table's values.
    reg.onRestore([](Sim &, Controller &c) { c.config = c.factoryConfig; });

    // param FAMILY config|status HH [HHHH]
    reg.command("param", [](Sim &sim, const std::vector<std::string> &a, const std::string &,
                            std::vector<std::string> &payload) {
        if (a.size() < 3 || a.size() > 4 || (a[1] != "config" && a[1] != "status"))
            return std::string("usage: param FAMILY config|status HH [HHHH]");
        int fam = parseFamily(a[0]);
        Controller *c = fam ? sim.controller(fam) : nullptr;
        if (!c) return "no controller " + a[0];
        unsigned id, value;
        bool have;
        // Joins the id and the optional value with a space so the same parser serves both forms:
        // "param FAMILY config 05" reads the word, while adding "00FF" writes it.
        if (!parseIdValue(a[2] + (a.size() == 4 ? " " + a[3] : ""), id, value, have))
            return std::string("bad id or value");
        auto &arr = a[1] == "config" ? c->config : c->status;
        // A write changes only the live array, not factoryConfig; a read pushes the word as four
        // hex digits into the payload.
        if (have)
            arr[id] = (uint16_t)value;
        else
            payload.push_back(hexText(arr[id], 4));
        return std::string();
    });
}

} // namespace klvsim
