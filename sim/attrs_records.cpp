// What the controllers measure: the KLV100 raw frames, noise counters and
// single touch, the MT raw-image hand-over into the registering process, and
// the echo, ping and low-power attributes.
//
// The sensor model: every wire (KLV100) or cell (MT) reads the base level plus
// a noise of 0 to `noise` plus what the touches add: a touch adds its level at
// the nearest wire or cell, half of it one step away and a quarter two steps
// away. Positions are device units, 4096 spanning the sensor. RECORDS.md
// lists the attributes and control commands.
#include "sim.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>

namespace klvsim
{

namespace
{

// The size of the MT raw view's receive buffer: nothing beyond it is written.
constexpr unsigned kImageBufferBytes = 15360;

// The MT status words a touch moves. Numbered here rather than taken from the
// library's header, so that the stand-in checks the program's numbers instead
// of sharing them.
constexpr unsigned kStatusTouchCount = 2;
constexpr unsigned kStatusPeak = 224;
constexpr unsigned kStatusTouchY = 226;
constexpr unsigned kStatusTouchX = 227;

struct Touch {
    unsigned x, y, level;
};

struct SensorState {
    unsigned base = 0x10;
    unsigned noise = 2;
    uint32_t seed = 12345;
    std::vector<Touch> touches;
    unsigned lastX = 0, lastY = 0;
    // MT raw-image hand-over.
    std::string enableKey = "A5A5";
    bool testMode = false;
    pid_t owner = 0; // process (thread group) that registered the buffer
    uint64_t address = 0;
    unsigned cols = 0, rows = 0; // 0: the family's own size
    unsigned images = 0;
    unsigned lastRequest = 0;
};

struct NoiseCounters {
    unsigned head = 0x01;
    uint16_t nae[8] = {};
    uint16_t fps = 0x0078;
    uint16_t nre = 0, eqe = 0;
};

// A finger on the screen for the KLV100 single-touch record: taps at screen
// positions, each held down for a number of record reads and then lifted, so
// a poll of the record sees every tap however fast or slow it polls. The
// sensor may lie under the screen turned or mirrored (`mount`); the
// controller reports positions turned by its sensor_orientation (a quarter
// turn per side from the left, where the tail sits on an unturned sensor) and
// then mirrored by axes_flipped.
struct Tap {
    unsigned x, y; // screen position
    int reads;     // down reads left; negative: never lifted
};

struct Turn {
    bool swap = false, revX = false, revY = false;
};

struct FingerState {
    Turn mount;
    std::deque<Tap> taps;
};

void turn(const Turn &t, unsigned &x, unsigned &y)
{
    if (t.swap) std::swap(x, y);
    if (t.revX) x = 4095 - x;
    if (t.revY) y = 4095 - y;
}

// The controller's view of a sensor position: orientation, then flips.
void reported(StateBag &bag, unsigned &x, unsigned &y)
{
    unsigned code = 1;
    parseHexExact(storedValue(bag, "sensor_orientation", "01"), 2, code);
    static const Turn quarterTurns[] = {
        {}, {true, true, false}, {false, true, true}, {true, false, true}};
    if (code >= 1 && code <= 4) turn(quarterTurns[code - 1], x, y);
    const std::string flips = storedValue(bag, "axes_flipped", "00,00");
    Turn mirror;
    mirror.revX = flips.compare(0, 2, "01") == 0;
    mirror.revY = flips.size() >= 5 && flips.compare(3, 2, "01") == 0;
    turn(mirror, x, y);
}

uint32_t nextRandom(uint32_t &s)
{
    s = s * 1664525u + 1013904223u;
    return s >> 16;
}

unsigned noiseSample(SensorState &st)
{
    return st.noise ? nextRandom(st.seed) % (st.noise + 1) : 0;
}

// What the touches add at wire or cell index i of n along one axis.
unsigned touchAdd(unsigned pos, unsigned level, unsigned i, unsigned n)
{
    if (n == 0) return 0;
    unsigned at = std::min(pos, 4095u) * n / 4096;
    unsigned d = i > at ? i - at : at - i;
    return d == 0 ? level : d == 1 ? level / 2 : d == 2 ? level / 4 : 0;
}

uint8_t clampLevel(unsigned v)
{
    return (uint8_t)std::min(v, 255u);
}

unsigned storedHex(StateBag &bag, const std::string &name, unsigned dflt)
{
    unsigned v;
    return parseHexExact(storedValue(bag, name), 2, v) ? v : dflt;
}

// "NN,LL,LL,...": X levels first, then Y.
std::string rawFrameText(Controller &c)
{
    SensorState &st = c.ext<SensorState>();
    unsigned nx = storedHex(c, "num_x_wires", 0x20), ny = storedHex(c, "num_y_wires", 0x20);
    unsigned n = std::min(nx + ny, 255u);
    std::string out = hexText(n, 2);
    for (unsigned i = 0; i < n; ++i) {
        bool isX = i < nx;
        unsigned idx = isX ? i : i - nx, count = isX ? nx : ny;
        unsigned v = st.base + noiseSample(st);
        for (const Touch &t : st.touches)
            v += touchAdd(isX ? t.x : t.y, t.level, idx, count);
        out.append(",").append(hexText(clampLevel(v), 2));
    }
    return out + "\n";
}

void imageSize(Controller &c, unsigned &cols, unsigned &rows)
{
    SensorState &st = c.ext<SensorState>();
    if (st.cols && st.rows) {
        cols = st.cols;
        rows = st.rows;
    } else if (c.family == 300) {
        cols = 160;
        rows = 96;
    } else {
        cols = 80;
        rows = 48;
    }
}

// One raw image, column by column: cell (c, r) at index c * rows + r.
std::vector<uint8_t> rawImage(Controller &ctl)
{
    SensorState &st = ctl.ext<SensorState>();
    unsigned cols, rows;
    imageSize(ctl, cols, rows);
    size_t n = std::min<size_t>(size_t(cols) * rows, kImageBufferBytes);
    std::vector<uint8_t> img(n);
    for (size_t i = 0; i < n; ++i) {
        unsigned c = unsigned(i / rows), r = unsigned(i % rows);
        unsigned v = st.base + noiseSample(st);
        for (const Touch &t : st.touches)
            v += std::min(touchAdd(t.x, t.level, c, cols), touchAdd(t.y, t.level, r, rows));
        img[i] = clampLevel(v);
    }
    return img;
}

// The process a (thread) id belongs to, as /proc tells it.
pid_t threadGroup(pid_t pid)
{
    if (pid <= 0) return pid;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "Tgid:") {
            long tgid;
            if (in >> tgid) return (pid_t)tgid;
            break;
        }
        in.ignore(4096, '\n');
    }
    return pid;
}

bool parsePointer(std::string_view text, uint64_t &out)
{
    text = stripNewline(text);
    if (text == "(nil)" || text == "0") {
        out = 0;
        return true;
    }
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    uint64_t v = 0;
    for (char ch : text.substr(2)) {
        int d = hexDigit(ch);
        if (d < 0) return false;
        v = v << 4 | unsigned(d);
    }
    out = v;
    return true;
}

int writeRawDataNext(AttrCtx &c, std::string_view data)
{
    unsigned request;
    if (!parseHexExact(data, 4, request)) return -EINVAL;
    SensorState &st = c.ctl->ext<SensorState>();
    if (!st.testMode || !st.address) return -EINVAL;
    // Only the process that registered the buffer gets images.
    if (c.pid <= 0 || threadGroup(c.pid) != st.owner) return -EACCES;
    std::vector<uint8_t> img = rawImage(*c.ctl);
    struct iovec local = {img.data(), img.size()};
    struct iovec remote = {(void *)(uintptr_t)st.address, img.size()};
    ssize_t n = process_vm_writev(st.owner, &local, 1, &remote, 1, 0);
    if (n != (ssize_t)img.size()) return -EFAULT;
    ++st.images;
    st.lastRequest = request;
    return 0;
}

// The MT status words a touch moves: active count, peak, Y and X.
void updateTouchStatus(Controller &c)
{
    if (c.family == 100) return;
    SensorState &st = c.ext<SensorState>();
    c.status[kStatusTouchCount] = (uint16_t)st.touches.size();
    c.status[kStatusPeak] = st.touches.empty() ? 0 : (uint16_t)(st.base + st.touches[0].level);
    if (!st.touches.empty()) {
        c.status[kStatusTouchY] = (uint16_t)st.touches[0].y;
        c.status[kStatusTouchX] = (uint16_t)st.touches[0].x;
    }
}

Controller *commandController(Sim &sim, const std::string &fam, std::string &err)
{
    int f = parseFamily(fam);
    Controller *c = f ? sim.controller(f) : nullptr;
    if (!c) err = "no controller " + fam;
    return c;
}

// Sets `field` from "N" or "+N" (decimal).
bool applyValue(const std::string &text, unsigned max, unsigned &field)
{
    bool add = !text.empty() && text[0] == '+';
    unsigned v;
    if (!parseUint(add ? text.substr(1) : text, v)) return false;
    unsigned long result = add ? (unsigned long)field + v : v;
    if (result > max) return false;
    field = (unsigned)result;
    return true;
}

void addOnce(Registry &reg, AttrDef def)
{
    if (!reg.find(def.kind, def.families, def.name)) reg.add(std::move(def));
}

AttrDef readOnly(const std::string &name, unsigned families, ReadFn read)
{
    AttrDef d;
    d.name = name;
    d.families = families;
    d.mode = 0444;
    d.read = std::move(read);
    return d;
}

std::string cmdTouch(Sim &sim, const std::vector<std::string> &a, const std::string &,
                     std::vector<std::string> &)
{
    if (a.size() < 3 || a.size() > 4) return "usage: touch FAMILY X Y [LEVEL]";
    std::string err;
    Controller *c = commandController(sim, a[0], err);
    if (!c) return err;
    unsigned x, y, level = 0x80;
    if (!parseUint(a[1], x) || !parseUint(a[2], y) || x > 4095 || y > 4095)
        return "positions are 0 to 4095";
    if (a.size() == 4 && (!parseUint(a[3], level) || level > 255)) return "level is 0 to 255";
    SensorState &st = c->ext<SensorState>();
    st.touches.push_back({x, y, level});
    if (st.touches.size() == 1) {
        st.lastX = x;
        st.lastY = y;
    }
    updateTouchStatus(*c);
    return "";
}

std::string cmdUntouch(Sim &sim, const std::vector<std::string> &a, const std::string &,
                       std::vector<std::string> &)
{
    if (a.size() != 1) return "usage: untouch FAMILY";
    std::string err;
    Controller *c = commandController(sim, a[0], err);
    if (!c) return err;
    c->ext<SensorState>().touches.clear();
    updateTouchStatus(*c);
    return "";
}

std::string cmdSensor(Sim &sim, const std::vector<std::string> &a, const std::string &,
                      std::vector<std::string> &payload)
{
    if (a.empty() || a.size() % 2 == 0) return "usage: sensor FAMILY [base N] [noise N] [seed N]";
    std::string err;
    Controller *c = commandController(sim, a[0], err);
    if (!c) return err;
    SensorState &st = c->ext<SensorState>();
    for (size_t i = 1; i + 1 < a.size(); i += 2) {
        unsigned v;
        if (!parseUint(a[i + 1], v)) return "bad value " + a[i + 1];
        if (a[i] == "base" && v <= 255)
            st.base = v;
        else if (a[i] == "noise" && v <= 255)
            st.noise = v;
        else if (a[i] == "seed")
            st.seed = v;
        else
            return "bad setting " + a[i] + " " + a[i + 1];
    }
    payload.push_back("base " + std::to_string(st.base) + " noise " + std::to_string(st.noise) +
                      " touches " + std::to_string(st.touches.size()));
    return "";
}

std::string cmdCounter(Sim &sim, const std::vector<std::string> &a, const std::string &,
                       std::vector<std::string> &payload)
{
    if (a.size() < 1 || a.size() > 3 || a.size() == 2)
        return "usage: counter FAMILY [head|nae0..nae7|fps|nre|eqe N|+N]";
    std::string err;
    Controller *c = commandController(sim, a[0], err);
    if (!c) return err;
    NoiseCounters &nc = c->ext<NoiseCounters>();
    if (a.size() == 3) {
        const std::string &f = a[1];
        unsigned v;
        bool ok;
        if (f == "head") {
            ok = applyValue(a[2], 0xFF, nc.head);
        } else {
            uint16_t *field = nullptr;
            if (f.size() == 4 && f.compare(0, 3, "nae") == 0 && f[3] >= '0' && f[3] <= '7')
                field = &nc.nae[f[3] - '0'];
            else if (f == "fps")
                field = &nc.fps;
            else if (f == "nre")
                field = &nc.nre;
            else if (f == "eqe")
                field = &nc.eqe;
            if (!field) return "unknown counter " + f;
            v = *field;
            ok = applyValue(a[2], 0xFFFF, v);
            if (ok) *field = (uint16_t)v;
        }
        if (!ok) return "bad value " + a[2];
    }
    std::string line = "head " + std::to_string(nc.head) + " nae";
    for (uint16_t n : nc.nae)
        line.append(" ").append(std::to_string(n));
    line += " fps " + std::to_string(nc.fps) + " nre " + std::to_string(nc.nre) + " eqe " +
            std::to_string(nc.eqe);
    payload.push_back(line);
    return "";
}

std::string cmdFinger(Sim &sim, const std::vector<std::string> &a, const std::string &,
                      std::vector<std::string> &payload)
{
    const char *usage = "usage: finger 100 [mount [swap] [revx] [revy] | tap X Y [READS|hold] | "
                        "clear]";
    if (a.empty()) return usage;
    std::string err;
    Controller *c = commandController(sim, a[0], err);
    if (!c || c->family != 100) return c ? "the single-touch record is the KLV100's" : err;
    FingerState &f = c->ext<FingerState>();
    if (a.size() >= 2 && a[1] == "mount") {
        Turn m;
        for (size_t i = 2; i < a.size(); ++i) {
            if (a[i] == "swap")
                m.swap = true;
            else if (a[i] == "revx")
                m.revX = true;
            else if (a[i] == "revy")
                m.revY = true;
            else
                return usage;
        }
        f.mount = m;
    } else if ((a.size() == 4 || a.size() == 5) && a[1] == "tap") {
        Tap t{0, 0, 2};
        unsigned reads = 0;
        if (!parseUint(a[2], t.x) || !parseUint(a[3], t.y) || t.x > 4095 || t.y > 4095)
            return "positions are 0 to 4095";
        if (a.size() == 5) {
            if (a[4] == "hold")
                t.reads = -1;
            else if (parseUint(a[4], reads) && reads >= 1 && reads <= 10000)
                t.reads = int(reads);
            else
                return "READS is 1 to 10000 or hold";
        }
        f.taps.push_back(t);
    } else if (a.size() == 2 && a[1] == "clear") {
        if (!f.taps.empty()) c->ext<SensorState>().touches.clear();
        f.taps.clear();
    } else if (a.size() != 1) {
        return usage;
    }
    payload.push_back(std::string("mount") + (f.mount.swap ? " swap" : "") +
                      (f.mount.revX ? " revx" : "") + (f.mount.revY ? " revy" : "") + " taps " +
                      std::to_string(f.taps.size()));
    return "";
}

std::string cmdRawImage(Sim &sim, const std::vector<std::string> &a, const std::string &,
                        std::vector<std::string> &payload)
{
    const char *usage = "usage: rawimage FAMILY [size COLS ROWS | key XXXX]";
    if (a.empty()) return usage;
    std::string err;
    Controller *c = commandController(sim, a[0], err);
    if (!c || c->family == 100) return c ? "no raw images on the KLV100" : err;
    SensorState &st = c->ext<SensorState>();
    if (a.size() == 4 && a[1] == "size") {
        unsigned cols, rows;
        if (!parseUint(a[2], cols) || !parseUint(a[3], rows) || !cols || !rows || cols > 1024 ||
            rows > 1024)
            return "bad size";
        st.cols = cols;
        st.rows = rows;
    } else if (a.size() == 3 && a[1] == "key") {
        unsigned v;
        if (!parseHexExact(a[2], 4, v)) return "the key is four hex digits";
        st.enableKey = a[2];
    } else if (a.size() != 1) {
        return usage;
    }
    unsigned cols, rows;
    imageSize(*c, cols, rows);
    char addr[32];
    snprintf(addr, sizeof addr, "0x%llx", (unsigned long long)st.address);
    payload.push_back("size " + std::to_string(cols) + " " + std::to_string(rows) + " mode " +
                      (st.testMode ? "on" : "off") + " owner " + std::to_string(st.owner) +
                      " buffer " + addr + " images " + std::to_string(st.images) + " last " +
                      hexText(st.lastRequest, 4));
    return "";
}

} // namespace

void registerRecords(Registry &reg)
{
    // A KLV100 frame carries signal levels over the sensor's own baseline: a
    // quiet, healthy sensor reads a few counts, well inside the integration
    // tests' limits.
    reg.onCreate([](Sim &, Controller &c) {
        if (c.family == 100) c.ext<SensorState>().base = 2;
    });
    // KLV100 sensor: wire counts, raw mode and frames.
    for (const char *name : {"num_x_wires", "num_y_wires"}) {
        AttrDef &d = addStoredHex(reg, DirKind::Device, name, F100, 2, 0x20);
        d.write = nullptr;
        d.mode = 0444;
    }
    addStoredHex(reg, DirKind::Device, "raw_mode", F100, 2, 0, 1);
    // Frames stream only while the raw mode is on; a single frame any time.
    reg.add(readOnly("raw_data", F100, [](AttrCtx &c, std::string &out) {
        if (storedValue(*c.ctl, "raw_mode", "00") != "01") return -ENODATA;
        out = rawFrameText(*c.ctl);
        return 0;
    }));
    reg.add(readOnly("single_raw_data", F100, [](AttrCtx &c, std::string &out) {
        out = rawFrameText(*c.ctl);
        return 0;
    }));
    reg.add(readOnly("noise_report", F100, [](AttrCtx &c, std::string &out) {
        NoiseCounters &nc = c.ctl->ext<NoiseCounters>();
        out = hexText(nc.head, 2);
        for (uint16_t n : nc.nae)
            out.append(",").append(hexText(n, 4));
        for (uint16_t n : {nc.fps, nc.nre, nc.eqe})
            out.append(",").append(hexText(n, 4));
        out += "\n";
        return 0;
    }));
    reg.add(readOnly("single_touch_data", F100, [](AttrCtx &c, std::string &out) {
        SensorState &st = c.ctl->ext<SensorState>();
        FingerState &f = c.ctl->ext<FingerState>();
        if (!f.taps.empty()) {
            // The queued finger replaces the touches while it plays.
            Tap &t = f.taps.front();
            if (t.reads != 0) {
                unsigned x = t.x, y = t.y;
                turn(f.mount, x, y);
                st.touches = {{x, y, 0x80}};
                st.lastX = x;
                st.lastY = y;
                if (t.reads > 0) --t.reads;
            } else {
                st.touches.clear();
                f.taps.pop_front();
            }
        }
        bool down = !st.touches.empty();
        unsigned x = st.lastX, y = st.lastY;
        reported(*c.ctl, x, y);
        out = std::string(down ? "07" : "00") + "," + hexText(x, 4) + "," + hexText(y, 4) + ",00\n";
        return 0;
    }));

    // MT raw-image hand-over.
    AttrDef mode;
    mode.name = "raw_test_mode";
    mode.families = FMT;
    mode.mode = 0200;
    mode.write = [](AttrCtx &c, std::string_view data) {
        SensorState &st = c.ctl->ext<SensorState>();
        data = stripNewline(data);
        if (data == "0")
            st.testMode = false;
        else if (data == st.enableKey)
            st.testMode = true;
        else
            return -EINVAL;
        return 0;
    };
    reg.add(std::move(mode));

    AttrDef buffer;
    buffer.name = "raw_data_buffer";
    buffer.families = FMT;
    buffer.mode = 0200;
    buffer.write = [](AttrCtx &c, std::string_view data) {
        uint64_t addr;
        if (!parsePointer(data, addr)) return -EINVAL;
        SensorState &st = c.ctl->ext<SensorState>();
        st.address = addr;
        st.owner = addr ? threadGroup(c.pid) : 0;
        return 0;
    };
    reg.add(std::move(buffer));

    AttrDef next;
    next.name = "raw_data_next";
    next.families = FMT;
    next.mode = 0200;
    next.write = writeRawDataNext;
    reg.add(std::move(next));

    // Small commands of every family.
    AttrDef echo;
    echo.name = "echo";
    echo.read = [](AttrCtx &c, std::string &out) {
        out = storedValue(c.bag, "echo") + "\n";
        return 0;
    };
    echo.write = [](AttrCtx &c, std::string_view data) {
        c.bag.values["echo"] = std::string(stripNewline(data));
        return 0;
    };
    addOnce(reg, std::move(echo));
    addOnce(reg, readOnly("ping", FALL, [](AttrCtx &, std::string &out) {
                out = "01\n";
                return 0;
            }));
    if (!reg.find(DirKind::Device, FALL, "low_power_mode"))
        addStoredHex(reg, DirKind::Device, "low_power_mode", FALL, 2, 0);

    reg.command("touch", cmdTouch);
    reg.command("untouch", cmdUntouch);
    reg.command("sensor", cmdSensor);
    reg.command("counter", cmdCounter);
    reg.command("rawimage", cmdRawImage);
    reg.command("finger", cmdFinger);
}

} // namespace klvsim
