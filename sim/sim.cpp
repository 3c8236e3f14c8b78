/*
 * Holds the model behind the mounted tree: a registry that features fill with attribute
 * definitions, table keywords and commands, controllers created on demand and loaded from
 * per-family table files, and the mapping from paths to directories and attributes. Which
 * directories exist follows the forced or present modules and each controller's mode, so resolve
 * and list rebuild the directory set from attrDirs on every call. Attribute values live in a
 * StateBag, a controller's or a module's, and go through the definition's read and write callbacks
 * unless a per-path override answers first. Fault injections, per-path delays and a bounded access
 * log are consumed around each access by the FUSE callbacks, which call in here while holding
 * Sim::mu.
 */
#include "sim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace klvsim
{

// Unknown families give 0, which matches no definition's family mask.
unsigned familyBit(int family)
{
    switch (family) {
    case 100:
        return F100;
    case 200:
        return F200;
    case 300:
        return F300;
    default:
        return 0;
    }
}

// Any family other than 100, that is 200 or 300, belongs to the MT module.
int moduleOf(int family)
{
    return family == 100 ? MODULE_100 : MODULE_MT;
}

const char *modeName(Mode m)
{
    switch (m) {
    case Mode::App:
        return "app";
    case Mode::Bl:
        return "bl";
    default:
        return "none";
    }
}

// ---- registry ------------------------------------------------------------

Registry &registry()
{
    static Registry reg;
    return reg;
}

AttrDef &Registry::add(AttrDef def)
{
    // Definitions are held by unique_ptr so the raw pointers handed out by find and list stay
    // valid as the vector grows.
    defs_.push_back(std::make_unique<AttrDef>(std::move(def)));
    return *defs_.back();
}

// The first definition in registration order wins; a definition matches when any of its family
// bits overlaps famBits.
const AttrDef *Registry::find(DirKind kind, unsigned famBits, const std::string &name) const
{
    for (const auto &d : defs_)
        if (d->kind == kind && (d->families & famBits) && d->name == name) return d.get();
    return nullptr;
}

std::vector<const AttrDef *> Registry::list(DirKind kind, unsigned famBits) const
{
    std::vector<const AttrDef *> out;
    for (const auto &d : defs_)
        if (d->kind == kind && (d->families & famBits)) out.push_back(d.get());
    return out;
}

const CmdFn *Registry::findCommand(const std::string &name) const
{
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::commandNames() const
{
    std::vector<std::string> out;
    for (const auto &[name, fn] : commands_)
        out.push_back(name);
    return out;
}

const TableFn *Registry::findKeyword(const std::string &kw) const
{
    auto it = keywords_.find(kw);
    return it == keywords_.end() ? nullptr : &it->second;
}

// ---- helpers -------------------------------------------------------------

std::string_view stripNewline(std::string_view data)
{
    // Removes one trailing newline only: "5\n\n" becomes "5\n".
    if (!data.empty() && data.back() == '\n') data.remove_suffix(1);
    return data;
}

int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// The digit count must equal width exactly: with width 4, "00ff\n" gives 255, while "ff" or
// "000ff" fail; widths over 8 are refused since the result must fit 32 bits.
bool parseHexExact(std::string_view data, int width, unsigned &out)
{
    data = stripNewline(data);
    if ((int)data.size() != width || width <= 0 || width > 8) return false;
    unsigned v = 0;
    for (char ch : data) {
        int d = hexDigit(ch);
        if (d < 0) return false;
        v = v << 4 | unsigned(d);
    }
    out = v;
    return true;
}

// Uppercase and zero-padded: hexText(255, 4) gives "00FF"; a value wider than width is not cut.
std::string hexText(unsigned value, int width)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%0*X", width, value);
    return buf;
}

// Refuses empty text, more than 10 characters, trailing garbage, an explicit sign and values above
// 32 bits.
bool parseUint(const std::string &s, unsigned &out, int base)
{
    if (s.empty() || s.size() > 10) return false;
    char *end = nullptr;
    errno = 0;
    unsigned long v = strtoul(s.c_str(), &end, base);
    if (*end || errno || s[0] == '-' || s[0] == '+' || v > 0xFFFFFFFFul) return false;
    out = (unsigned)v;
    return true;
}

int parseFamily(const std::string &s)
{
    if (s == "100") return 100;
    if (s == "200") return 200;
    if (s == "300") return 300;
    return 0;
}

// Bootloader attributes are stored under a "bl:" prefix, so a name used by both the device and the
// bootloader directory keeps two values in the same bag.
static std::string storedKey(DirKind kind, const std::string &name)
{
    return kind == DirKind::Bootloader ? "bl:" + name : name;
}

// Order of lookup: the current value, then the bag's factory value, then dflt; restoreFactory
// clears values, so the factory value shows again.
std::string storedValue(StateBag &bag, const std::string &name, const std::string &dflt)
{
    auto it = bag.values.find(name);
    if (it != bag.values.end()) return it->second;
    auto f = bag.factory.find(name);
    return f != bag.factory.end() ? f->second : dflt;
}

// Writes must be exactly width hex digits and at most max, and are stored normalized: with width 2
// and max 0x7F, "7f\n" stores "7F" and "80" fails with EINVAL. The set callback stores text
// unchecked.
AttrDef &addStoredHex(Registry &reg, DirKind kind, const std::string &name, unsigned families,
                      int width, unsigned factory, unsigned max)
{
    std::string key = storedKey(kind, name);
    std::string dflt = hexText(factory, width);
    AttrDef d;
    d.kind = kind;
    d.name = name;
    d.families = families;
    d.read = [key, dflt](AttrCtx &c, std::string &out) {
        out = storedValue(c.bag, key, dflt) + "\n";
        return 0;
    };
    d.write = [key, width, max](AttrCtx &c, std::string_view data) {
        unsigned v;
        if (!parseHexExact(data, width, v) || v > max) return -EINVAL;
        c.bag.values[key] = hexText(v, width);
        return 0;
    };
    d.set = [key](AttrCtx &c, const std::string &text) { c.bag.values[key] = text; };
    return reg.add(std::move(d));
}

// A null `valid` accepts any text; the stored value never carries the trailing newline, and read
// adds one back.
AttrDef &addStoredText(Registry &reg, DirKind kind, const std::string &name, unsigned families,
                       const std::string &factory, std::function<bool(std::string_view)> valid)
{
    std::string key = storedKey(kind, name);
    AttrDef d;
    d.kind = kind;
    d.name = name;
    d.families = families;
    d.read = [key, factory](AttrCtx &c, std::string &out) {
        out = storedValue(c.bag, key, factory) + "\n";
        return 0;
    };
    d.write = [key, valid](AttrCtx &c, std::string_view data) {
        data = stripNewline(data);
        if (valid && !valid(data)) return -EINVAL;
        c.bag.values[key] = std::string(data);
        return 0;
    };
    d.set = [key](AttrCtx &c, const std::string &text) { c.bag.values[key] = text; };
    return reg.add(std::move(d));
}

// ---- controllers ---------------------------------------------------------

Controller::Controller(int fam) : family(fam)
{
    // A new controller starts with every EEPROM byte 0xFF.
    eeprom.fill(0xFF);
}

// Attributes that only a table's attr line names: stored free text.
AttrDef Sim::tableAttrDef_ = [] {
    AttrDef d;
    d.read = [](AttrCtx &c, std::string &out) {
        out = storedValue(c.bag, c.name) + "\n";
        return 0;
    };
    d.write = [](AttrCtx &c, std::string_view data) {
        c.bag.values[c.name] = std::string(stripNewline(data));
        return 0;
    };
    d.set = [](AttrCtx &c, const std::string &text) { c.bag.values[c.name] = text; };
    return d;
}();

// start_ is the zero point for nowMs and so for the access log's times.
Sim::Sim() : start_(std::chrono::steady_clock::now())
{
    mod100_.driverVersion = "1.9.2";
    modMT_.driverVersion = "2.6.4";
}

Controller *Sim::controller(int family)
{
    auto it = ctls_.find(family);
    return it == ctls_.end() ? nullptr : it->second.get();
}

// Create hooks run before the table loads; if loading fails the exception leaves the controller
// unstored, so a later call builds it afresh.
Controller &Sim::ensureController(int family)
{
    if (Controller *c = controller(family)) return *c;
    auto c = std::make_unique<Controller>(family);
    for (const auto &h : registry().createHooks())
        h(*this, *c);
    std::string err = loadTable(*c, tableFor(family));
    if (!err.empty()) throw std::runtime_error(err);
    return *(ctls_[family] = std::move(c));
}

// Without a --table entry, family 200 with tableDir "." gives "./klv200.tbl".
std::string Sim::tableFor(int family)
{
    auto it = tablePath.find(family);
    return it != tablePath.end() ? it->second : tableDir + "/klv" + std::to_string(family) + ".tbl";
}

void Sim::restoreFactory(Controller &c)
{
    c.values.clear();
    for (const auto &h : registry().restoreHooks())
        h(*this, c);
}

// A controller counts in any mode, None included, once it has been created.
bool Sim::modulePresent(int mod)
{
    if (module(mod).forced) return true;
    for (auto &[fam, c] : ctls_)
        if (moduleOf(fam) == mod) return true;
    return false;
}

void Sim::setMode(int family, Mode m)
{
    // Switching off a controller that was never created does nothing rather than creating it.
    if (m == Mode::None && !controller(family)) return;
    ensureController(family).mode = m;
}

void Sim::scheduleMode(int family, Mode m, long delayMs)
{
    // Due changes are applied first so that an older delayed change cannot land after this
    // immediate one.
    if (delayMs <= 0) {
        applyPending();
        setMode(family, m);
        return;
    }
    // The table is loaded into a throwaway controller, without create hooks, only to surface its
    // error now.
    if (m != Mode::None && !controller(family)) {
        // Refuse now what could only fail when the change is due.
        Controller trial(family);
        std::string err = loadTable(trial, tableFor(family));
        if (!err.empty()) throw std::runtime_error(err);
    }
    // seq orders changes that fall due at the same instant in the order they were scheduled.
    pending_.push_back(
        {std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), seq_++, family, m});
}

void Sim::applyPending()
{
    if (pending_.empty()) return;
    auto now = std::chrono::steady_clock::now();
    // Sorted by due time, then seq; the due prefix is applied in order, and a change whose table
    // fails is reported and dropped rather than retried.
    std::sort(pending_.begin(), pending_.end(), [](const Pending &a, const Pending &b) {
        return a.when != b.when ? a.when < b.when : a.seq < b.seq;
    });
    size_t n = 0;
    while (n < pending_.size() && pending_[n].when <= now) {
        try {
            setMode(pending_[n].family, pending_[n].mode);
        } catch (const std::exception &e) {
            fprintf(stderr, "klvsim: %s\n", e.what());
        }
        ++n;
    }
    pending_.erase(pending_.begin(), pending_.begin() + n);
}

// Each line is a keyword and the rest of the line, handed to the keyword's registered function;
// the first error stops loading with "file:line: message", leaving the effects of earlier lines on
// c.
std::string Sim::loadTable(Controller &c, const std::string &file)
{
    std::ifstream in(file);
    if (!in) return "cannot open table " + file;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // "#" at the start or after a blank begins a comment.
        for (size_t h = line.find('#'); h != std::string::npos; h = line.find('#', h + 1)) {
            if (h == 0 || line[h - 1] == ' ' || line[h - 1] == '\t') {
                line.erase(h);
                break;
            }
        }
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t b = line.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        size_t e = line.find_first_of(" \t", b);
        std::string kw = line.substr(b, e == std::string::npos ? std::string::npos : e - b);
        // rest starts after the single blank that ended the keyword, so further leading blanks
        // stay in it.
        std::string rest = e == std::string::npos ? "" : line.substr(e + 1);
        const TableFn *fn = registry().findKeyword(kw);
        std::string err = fn ? (*fn)(c, rest) : "unknown keyword '" + kw + "'";
        if (!err.empty()) return file + ":" + std::to_string(lineNo) + ": " + err;
    }
    return "";
}

// ---- the tree ------------------------------------------------------------

std::vector<AttrDir> Sim::attrDirs()
{
    std::vector<AttrDir> dirs;
    if (modulePresent(MODULE_100)) {
        dirs.push_back(
            {"klv100_common/driver_information", DirKind::DriverInfo, MODULE_100, nullptr});
        if (Controller *c = controller(100)) {
            if (c->mode == Mode::App)
                dirs.push_back({"klv100_common/klv100_dev/settings", DirKind::Device, 100, c});
            else if (c->mode == Mode::Bl)
                dirs.push_back(
                    {"klv100_common/klv100_bl/settings_bl", DirKind::Bootloader, 100, c});
        }
    }
    if (modulePresent(MODULE_MT)) {
        dirs.push_back(
            {"klv_mt_common/driver_information", DirKind::DriverInfo, MODULE_MT, nullptr});
        dirs.push_back({"klv_mt_common/settings", DirKind::Module, MODULE_MT, nullptr});
        for (int fam : {200, 300}) {
            Controller *c = controller(fam);
            if (!c) continue;
            std::string f = std::to_string(fam);
            if (c->mode == Mode::App)
                dirs.push_back(
                    {"klv_mt_common/klv" + f + "_dev/settings", DirKind::Device, fam, c});
            else if (c->mode == Mode::Bl)
                dirs.push_back(
                    {"klv_mt_common/klv" + f + "_bl/settings", DirKind::Bootloader, fam, c});
        }
    }
    return dirs;
}

// Module and driver-information directories carry a module number in `family`, so they map to the
// module's mask; device and bootloader ones map their family's bit.
static unsigned dirFamBits(const AttrDir &d)
{
    if (d.kind == DirKind::Module || d.kind == DirKind::DriverInfo)
        return d.family == MODULE_100 ? F100 : FMT;
    return familyBit(d.family);
}

// "" is a prefix of every path; "a" is a prefix of "a/b" but not of "ab" or "a".
static bool isDirPrefix(const std::string &prefix, const std::string &path)
{
    if (prefix.empty()) return true;
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path[prefix.size()] == '/';
}

// Attributes of one directory that are there now.
static void attrsOf(Sim &sim, const AttrDir &d, AttrDef *tableDef,
                    const std::function<bool(const std::string &, const AttrDef *)> &visit)
{
    // Controller directories keep values in the controller; the others use the module's bag.
    StateBag &bag = d.ctl ? (StateBag &)*d.ctl : (StateBag &)sim.module(d.family);
    for (const AttrDef *def : registry().list(d.kind, dirFamBits(d))) {
        if (def->present) {
            AttrCtx ctx{sim, d.kind, d.family, d.ctl, bag, def->name, d.path};
            if (!def->present(ctx)) continue;
        }
        if (!visit(def->name, def)) return;
    }
    // Table attributes come only in device directories and after the registered ones, so resolve,
    // which stops at its first match, picks a registered definition over a table name.
    if (d.kind == DirKind::Device && d.ctl)
        for (const auto &name : d.ctl->tableAttrs)
            if (!visit(name, tableDef)) return;
}

// A path is a directory when it equals a directory path or is a leading part of one:
// "klv_mt_common" is a directory because "klv_mt_common/settings" exists. Otherwise its parent
// must be a directory holding an attribute of that name; anything else stays None.
Node Sim::resolve(const std::string &path)
{
    Node n;
    if (path.empty()) {
        n.type = Node::Dir;
        return n;
    }
    auto dirs = attrDirs();
    for (const auto &d : dirs) {
        if (d.path == path || isDirPrefix(path, d.path)) {
            n.type = Node::Dir;
            return n;
        }
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return n;
    std::string parent = path.substr(0, slash), name = path.substr(slash + 1);
    for (const auto &d : dirs) {
        if (d.path != parent) continue;
        // Returning false stops the walk at the first attribute of that name.
        attrsOf(*this, d, &tableAttrDef_, [&](const std::string &nm, const AttrDef *def) {
            if (nm != name) return true;
            n.type = Node::Attr;
            n.kind = d.kind;
            n.family = d.family;
            n.ctl = d.ctl;
            n.def = def;
            n.name = nm;
            return false;
        });
    }
    return n;
}

// Intermediate directories are added once however many deeper directories pass through them, and
// always as directories.
bool Sim::list(const std::string &path, std::vector<std::pair<std::string, bool>> &out)
{
    if (resolve(path).type != Node::Dir) return false;
    for (const auto &d : attrDirs()) {
        if (d.path == path) {
            attrsOf(*this, d, &tableAttrDef_, [&](const std::string &nm, const AttrDef *) {
                out.emplace_back(nm, false);
                return true;
            });
        } else if (isDirPrefix(path, d.path)) {
            std::string rest = d.path.substr(path.empty() ? 0 : path.size() + 1);
            std::string child = rest.substr(0, rest.find('/'));
            if (std::find(out.begin(), out.end(), std::make_pair(child, true)) == out.end())
                out.emplace_back(child, true);
        }
    }
    return true;
}

// An override for the exact path answers first, even for attributes without a read callback;
// without either the read fails with EIO.
int Sim::valueOf(const Node &n, const std::string &path, std::string &out)
{
    auto ov = overrides.find(path);
    if (ov != overrides.end()) {
        out = ov->second;
        return 0;
    }
    if (!n.def->read) return -EIO;
    StateBag &bag = n.ctl ? (StateBag &)*n.ctl : (StateBag &)module(n.family);
    AttrCtx ctx{*this, n.kind, n.family, n.ctl, bag, n.name, path, callerPid};
    out.clear();
    return n.def->read(ctx, out);
}

int Sim::writeTo(const Node &n, const std::string &path, std::string_view data)
{
    // Attributes without a write callback fail with EACCES.
    if (!n.def->write) return -EACCES;
    StateBag &bag = n.ctl ? (StateBag &)*n.ctl : (StateBag &)module(n.family);
    AttrCtx ctx{*this, n.kind, n.family, n.ctl, bag, n.name, path, callerPid};
    return n.def->write(ctx, data);
}

// ---- injection, delays, log ----------------------------------------------

int Sim::takeInjection(const std::string &path, Op op)
{
    int err = 0;
    for (auto it = injections.begin(); it != injections.end();) {
        bool match = it->path == path && (it->op == op || (it->op == Op::Any && op != Op::Open));
        if (!match) {
            ++it;
            continue;
        }
        // Every waiting injection counts the access, whichever one fails it.
        if (it->skip > 0) {
            --it->skip;
            ++it;
            continue;
        }
        if (err) {
            ++it;
            continue;
        }
        err = it->err;
        if (--it->count <= 0)
            it = injections.erase(it);
        else
            ++it;
    }
    return err;
}

// A count of 0 delays every access for good; a count of 2 delays two accesses and then removes the
// entry.
long Sim::takeDelay(const std::string &path)
{
    auto it = delays.find(path);
    if (it == delays.end()) return 0;
    long ms = it->second.ms;
    if (it->second.count > 0 && --it->second.count == 0) delays.erase(it);
    return ms;
}

double Sim::nowMs() const
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
        .count();
}

// The log keeps at most kLogLimit entries, dropping the oldest.
void Sim::logAccess(const char *op, const std::string &path, std::string_view bytes, long result)
{
    accessLog.push_back({op, path, std::string(bytes), result, nowMs()});
    if (accessLog.size() > kLogLimit) accessLog.pop_front();
}

// ---- escaping and errno names --------------------------------------------

std::string cEscape(std::string_view s)
{
    std::string out;
    for (unsigned char ch : s) {
        switch (ch) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        default:
            if (ch < 0x20 || ch >= 0x7F) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\x%02X", ch);
                out += buf;
            } else {
                out += (char)ch;
            }
        }
    }
    return out;
}

bool cUnescape(std::string_view s, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        if (++i >= s.size()) return false;
        switch (s[i]) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'x': {
            unsigned v;
            // Exactly two hex digits must follow "\x"; "\x4" at the end of the text fails.
            if (i + 2 >= s.size() || !parseHexExact(s.substr(i + 1, 2), 2, v)) return false;
            out += (char)v;
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

static const struct {
    const char *name;
    int value;
} kErrnos[] = {
    {"EPERM", EPERM},       {"ENOENT", ENOENT},         {"EINTR", EINTR},
    {"EIO", EIO},           {"ENXIO", ENXIO},           {"E2BIG", E2BIG},
    {"EBADF", EBADF},       {"EAGAIN", EAGAIN},         {"ENOMEM", ENOMEM},
    {"EACCES", EACCES},     {"EFAULT", EFAULT},         {"EBUSY", EBUSY},
    {"EEXIST", EEXIST},     {"ENODEV", ENODEV},         {"EINVAL", EINVAL},
    {"ENOSPC", ENOSPC},     {"EPIPE", EPIPE},           {"ERANGE", ERANGE},
    {"ENOSYS", ENOSYS},     {"ENODATA", ENODATA},       {"ETIME", ETIME},
    {"EPROTO", EPROTO},     {"EBADMSG", EBADMSG},       {"EOVERFLOW", EOVERFLOW},
    {"ENOBUFS", ENOBUFS},   {"ETIMEDOUT", ETIMEDOUT},   {"ECOMM", ECOMM},
    {"ENOTCONN", ENOTCONN}, {"ECONNRESET", ECONNRESET}, {"EREMOTEIO", EREMOTEIO},
    {"ENOTSUP", ENOTSUP},   {"ESHUTDOWN", ESHUTDOWN},
};

// Accepts a listed name such as "EIO" or a decimal number from 1 to 4095; 0 means not understood.
int errnoFromName(const std::string &s)
{
    for (const auto &e : kErrnos)
        if (s == e.name) return e.value;
    unsigned v;
    if (parseUint(s, v) && v > 0 && v < 4096) return (int)v;
    return 0;
}

// Null for values missing from the table above.
const char *errnoName(int e)
{
    for (const auto &x : kErrnos)
        if (x.value == e) return x.name;
    return nullptr;
}

} // namespace klvsim
