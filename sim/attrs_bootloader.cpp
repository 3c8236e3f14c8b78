// The bootloader: the firmware transfer (a header, then the file as 64-byte
// hex pieces, checked for length and CRC), reboot into the application,
// restart, ping and the version texts.
#include "sim.h"

#include <cerrno>

namespace klvsim
{

namespace
{

struct BlState {
    enum Phase { Idle, Receiving, Verified, Failed } phase = Idle;
    bool appValid = true;  // an application to reboot into
    unsigned expected = 0; // file size: header length + 4
    uint8_t h1 = 0, h2 = 0;
    std::vector<uint8_t> image;
    unsigned writes = 0; // transfer writes since the last header
    long failAt = 0;     // the failAt-th transfer write from now fails
    int failErrno = EIO;
    long rebootDelayMs = 0;
    std::string why; // what made the last transfer fail
};

constexpr unsigned kMaxFile = 0x20000;
constexpr unsigned kChunk = 64;

const char *phaseName(BlState::Phase p)
{
    switch (p) {
    case BlState::Receiving:
        return "receiving";
    case BlState::Verified:
        return "verified";
    case BlState::Failed:
        return "failed";
    default:
        return "idle";
    }
}

// Upper-case hex only: the library never writes anything else.
bool upperHex(std::string_view s, std::vector<uint8_t> *bytes)
{
    if (s.size() % 2) return false;
    auto digit = [](char ch) {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = digit(s[i]), lo = digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        if (bytes) bytes->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

uint16_t crc16(const std::vector<uint8_t> &d, size_t len)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < len; ++i) {
        crc ^= uint16_t(d[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

int fail(BlState &s, const std::string &why, int err)
{
    s.phase = BlState::Failed;
    s.why = why;
    return -err;
}

// "%08X,%02X%02X": payload length, then the file's bytes N-4 and N-3.
int header(BlState &s, std::string_view text)
{
    std::vector<uint8_t> len, hb;
    if (text.size() != 13 || text[8] != ',' || !upperHex(text.substr(0, 8), &len) ||
        !upperHex(text.substr(9), &hb))
        return fail(s, "bad header", EINVAL);
    unsigned payload =
        unsigned(len[0]) << 24 | unsigned(len[1]) << 16 | unsigned(len[2]) << 8 | len[3];
    if (payload > kMaxFile - 4) return fail(s, "length too large", EINVAL);
    // A new header starts over; the flash is erased from here on.
    s.phase = BlState::Receiving;
    s.appValid = false;
    s.expected = payload + 4;
    s.h1 = hb[0];
    s.h2 = hb[1];
    s.image.clear();
    s.writes = 1;
    s.why.clear();
    return 0;
}

int chunk(BlState &s, std::string_view text)
{
    if (s.phase != BlState::Receiving) return -EPROTO;
    std::vector<uint8_t> bytes;
    if (text.empty() || !upperHex(text, &bytes)) return fail(s, "bad chunk", EINVAL);
    unsigned left = s.expected - unsigned(s.image.size());
    if (bytes.size() != std::min(left, kChunk)) return fail(s, "wrong chunk size", EINVAL);
    s.image.insert(s.image.end(), bytes.begin(), bytes.end());
    if (s.image.size() < s.expected) return 0;
    size_t n = s.image.size();
    if (s.image[n - 4] != s.h1 || s.image[n - 3] != s.h2)
        return fail(s, "header bytes differ", EBADMSG);
    if (crc16(s.image, n - 4) != uint16_t(s.image[n - 2] | s.image[n - 1] << 8))
        return fail(s, "CRC mismatch", EBADMSG);
    s.phase = BlState::Verified;
    s.appValid = true;
    return 0;
}

bool emptyLine(std::string_view data)
{
    return data.empty() || data == "\n";
}

AttrDef bootloaderAttr(const std::string &name, unsigned families, mode_t mode)
{
    AttrDef d;
    d.kind = DirKind::Bootloader;
    d.name = name;
    d.families = families;
    d.mode = mode;
    return d;
}

void addTransfer(Registry &reg, const std::string &name, unsigned families)
{
    AttrDef d = bootloaderAttr(name, families, 0200);
    d.write = [](AttrCtx &c, std::string_view data) {
        BlState &s = c.ctl->ext<BlState>();
        if (s.failAt > 0 && --s.failAt == 0) return -s.failErrno;
        ++s.writes;
        std::string_view text = stripNewline(data);
        return text.find(',') != std::string_view::npos ? header(s, text) : chunk(s, text);
    };
    reg.add(std::move(d));
}

void addReboot(Registry &reg, const std::string &name, unsigned families)
{
    AttrDef d = bootloaderAttr(name, families, 0200);
    d.write = [](AttrCtx &c, std::string_view data) {
        if (!emptyLine(data)) return -EINVAL;
        BlState &s = c.ctl->ext<BlState>();
        // Without a good image the bootloader comes up again.
        if (s.appValid) c.sim.scheduleMode(c.ctl->family, Mode::App, s.rebootDelayMs);
        s.phase = BlState::Idle;
        return 0;
    };
    reg.add(std::move(d));
}

void addRestart(Registry &reg, const std::string &name, unsigned families)
{
    AttrDef d = bootloaderAttr(name, families, 0200);
    d.write = [](AttrCtx &c, std::string_view data) {
        if (!emptyLine(data)) return -EINVAL;
        BlState &s = c.ctl->ext<BlState>();
        s.phase = BlState::Idle;
        s.image.clear();
        return 0;
    };
    reg.add(std::move(d));
}

void addPing(Registry &reg, const std::string &name, unsigned families)
{
    AttrDef d = bootloaderAttr(name, families, 0444);
    d.read = [](AttrCtx &, std::string &out) {
        out = "01\n";
        return 0;
    };
    reg.add(std::move(d));
}

void addVersion(Registry &reg, const std::string &name, unsigned families, const std::string &text)
{
    if (reg.find(DirKind::Bootloader, families, name)) return; // served by the versions feature
    AttrDef &d = addStoredText(reg, DirKind::Bootloader, name, families, text);
    d.write = nullptr; // read-only; tests change it with `set`
    d.mode = 0444;
}

} // namespace

void registerBootloader(Registry &reg)
{
    addTransfer(reg, "bl_transfer", FMT);
    addTransfer(reg, "bootloader_firmware", F100);
    addReboot(reg, "bl_reboot", FMT);
    addReboot(reg, "bootloader_reboot", F100);
    addRestart(reg, "bl_restart", FMT);
    addRestart(reg, "bootloader_restart", F100);
    addPing(reg, "bl_ping", FMT);
    addPing(reg, "bootloader_ping", F100);
    // bl_ver_bl, bl_ver_fw and bl_ver_hw belong to the versions feature.
    addVersion(reg, "bl_ver_xx", FMT, "00");
    // 401.73 as float bytes, least significant first, then a text.
    addVersion(reg, "bootloader_version", F100, "71,DD,C8,43,KLV100 BL");

    // bl FAMILY                    payload: the transfer's state
    // bl FAMILY image              payload: the bytes received, as hex
    // bl FAMILY fail K [ERRNO]     the K-th transfer write from now fails (0 clears)
    // bl FAMILY reboot-delay MS    the application appears MS after a reboot
    reg.command("bl", [](Sim &sim, const std::vector<std::string> &a, const std::string &,
                         std::vector<std::string> &payload) {
        const std::string usage = "usage: bl FAMILY [image | fail K [ERRNO] | reboot-delay MS]";
        if (a.empty()) return usage;
        int fam = parseFamily(a[0]);
        Controller *c = fam ? sim.controller(fam) : nullptr;
        if (!c) return "no controller " + a[0];
        BlState &s = c->ext<BlState>();
        if (a.size() == 1) {
            payload.push_back(std::string("phase ") + phaseName(s.phase));
            payload.push_back("expected " + std::to_string(s.expected));
            payload.push_back("received " + std::to_string(s.image.size()));
            payload.push_back("writes " + std::to_string(s.writes));
            payload.push_back(std::string("application ") + (s.appValid ? "valid" : "invalid"));
            if (!s.why.empty()) payload.push_back("why " + s.why);
            return std::string();
        }
        if (a[1] == "image" && a.size() == 2) {
            std::string hex;
            for (uint8_t b : s.image)
                hex += hexText(b, 2);
            payload.push_back(hex);
            return std::string();
        }
        unsigned v;
        if (a[1] == "fail" && (a.size() == 3 || a.size() == 4) && parseUint(a[2], v)) {
            int err = a.size() == 4 ? errnoFromName(a[3]) : EIO;
            if (!err) return "bad errno " + a[3];
            s.failAt = long(v);
            s.failErrno = err;
            return std::string();
        }
        if (a[1] == "reboot-delay" && a.size() == 3 && parseUint(a[2], v)) {
            s.rebootDelayMs = long(v);
            return std::string();
        }
        return usage;
    });
}

} // namespace klvsim
