// What the MT controllers report live about the touches on the sensor: the
// maximum pressure, the maximum palm size and the status word follow the
// touches placed with the `touch` and `untouch` commands.
//
// Pressure: twice the strongest touch level, so the 0 to 255 levels span the
// pages' 0 to 500 signal bar. Palm size: the raw-image cells the touches
// cover, with the sensor model's footprint (a touch reaches two cells each
// way while a quarter of its level is still above 0), so several touches close
// together read as one large contact. Status: bit 0 while a touch is down,
// the touch count in the high byte.
//
// The values are stored like the other measured words, so `set` still gives a
// test any value it wants until the next touch or untouch.
#include "sim.h"

#include <algorithm>
#include <set>
#include <utility>

namespace klvsim
{

namespace
{

struct Contact {
    unsigned x, y, level;
};

struct LiveState {
    std::vector<Contact> contacts;
};

// Steps a touch of `level` reaches along each axis.
unsigned reach(unsigned level)
{
    return level >= 4 ? 2 : level >= 2 ? 1 : level ? 0 : ~0u;
}

void imageCells(const Controller &c, unsigned &cols, unsigned &rows)
{
    cols = c.family == 300 ? 160 : 80;
    rows = c.family == 300 ? 96 : 48;
}

unsigned palmCells(const Controller &c, const std::vector<Contact> &contacts)
{
    unsigned cols, rows;
    imageCells(c, cols, rows);
    std::set<std::pair<unsigned, unsigned>> cells;
    for (const Contact &t : contacts) {
        unsigned r = reach(t.level);
        if (r == ~0u) continue;
        unsigned cx = std::min(t.x, 4095u) * cols / 4096, cy = std::min(t.y, 4095u) * rows / 4096;
        for (unsigned x = cx >= r ? cx - r : 0; x <= std::min(cx + r, cols - 1); ++x)
            for (unsigned y = cy >= r ? cy - r : 0; y <= std::min(cy + r, rows - 1); ++y)
                cells.insert({x, y});
    }
    return unsigned(cells.size());
}

void publish(Controller &c)
{
    const std::vector<Contact> &contacts = c.ext<LiveState>().contacts;
    unsigned strongest = 0;
    for (const Contact &t : contacts)
        strongest = std::max(strongest, t.level);
    unsigned count = std::min<size_t>(contacts.size(), 0xFF);
    c.values["max_pressure"] = hexText(strongest * 2, 4);
    c.values["max_palm_size"] = hexText(std::min(palmCells(c, contacts), 0xFFFFu), 4);
    c.values["status_active"] = hexText(count ? (count << 8 | 1) : 0, 4);
}

// Runs the sensor model's own command first; only a touch it took is counted.
CmdFn follow(const CmdFn &inner, bool add)
{
    return [inner, add](Sim &sim, const std::vector<std::string> &a, const std::string &rest,
                        std::vector<std::string> &payload) {
        std::string err = inner(sim, a, rest, payload);
        if (!err.empty()) return err;
        Controller *c = sim.controller(parseFamily(a[0]));
        if (!c || c->family == 100) return err;
        LiveState &st = c->ext<LiveState>();
        if (add) {
            unsigned x = 0, y = 0, level = 0x80;
            parseUint(a[1], x);
            parseUint(a[2], y);
            if (a.size() == 4) parseUint(a[3], level);
            st.contacts.push_back({x, y, level});
        } else {
            st.contacts.clear();
        }
        publish(*c);
        return err;
    };
}

} // namespace

void registerLive(Registry &reg)
{
    const CmdFn *touch = reg.findCommand("touch");
    const CmdFn *untouch = reg.findCommand("untouch");
    if (touch) reg.command("touch", follow(*touch, true));
    if (untouch) reg.command("untouch", follow(*untouch, false));
}

} // namespace klvsim
