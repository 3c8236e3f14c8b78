// klvsim: a FUSE stand-in for the Kelvane kernel driver's sysfs tree.
// The model (controllers, modules), the attribute registry that features
// fill, and the access pipeline (delays, injected errors, the access log).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace klvsim
{

// The four kinds of attribute directory.
enum class DirKind { Device, Bootloader, Module, DriverInfo };

// Family filter bits of an attribute.
enum : unsigned { F100 = 1, F200 = 2, F300 = 4, FMT = F200 | F300, FALL = F100 | FMT };
unsigned familyBit(int family);

// Module codes: the klv100_common module and the klv_mt_common module.
enum { MODULE_100 = 100, MODULE_MT = 200 };
int moduleOf(int family);

enum class Mode { None, App, Bl };
const char *modeName(Mode m);

// Values and feature state kept by a controller or a module. `values` holds
// stored attribute texts (absent: the factory text), `factory` the factory
// texts that a table gave; ext<T>() gives a feature its own typed state.
struct StateBag {
    std::map<std::string, std::string> values;
    std::map<std::string, std::string> factory;

    template <class T> T &ext()
    {
        auto &slot = ext_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<void>> ext_;
};

struct Controller : StateBag {
    explicit Controller(int fam);
    int family;
    Mode mode = Mode::None;
    std::array<uint16_t, 256> config{}, status{};
    std::array<uint16_t, 256> factoryConfig{};
    uint8_t configId = 0, statusId = 0;
    std::array<uint8_t, 256> eeprom{};
    unsigned eepromLength = 0, eepromOffset = 0;
    // Device-settings attributes that only the table named (attr lines).
    std::vector<std::string> tableAttrs;
};

struct ModuleState : StateBag {
    bool forced = false; // --module given
    std::string driverVersion;
};

class Sim;

// What a handler sees of the attribute being accessed.
struct AttrCtx {
    Sim &sim;
    DirKind kind;
    int family;      // controller family, or MODULE_100 / MODULE_MT
    Controller *ctl; // device and bootloader dirs; null for module dirs
    StateBag &bag;   // the controller's or the module's state
    const std::string &name;
    const std::string &path; // relative to the mount point
    pid_t pid = 0;           // the accessing process; 0 for the control socket
};

// Handlers return 0 or -errno. A read fills the whole file text.
using ReadFn = std::function<int(AttrCtx &, std::string &out)>;
using WriteFn = std::function<int(AttrCtx &, std::string_view data)>;
// Control-side `set`: store the text without the driver's checks. Without
// one, `set` overrides what reads return until `unset`.
using SetFn = std::function<void(AttrCtx &, const std::string &text)>;
using PresentFn = std::function<bool(AttrCtx &)>;

struct AttrDef {
    DirKind kind = DirKind::Device;
    std::string name;
    unsigned families = FALL;
    ReadFn read;   // none: reads fail -EIO
    WriteFn write; // none: writes fail -EACCES
    SetFn set;
    PresentFn present; // none: always there
    mode_t mode = 0644;
};

// Control command: args are the words after the command name, `rest` the
// raw text after it. Return "" for OK, else the ERR message.
using CmdFn =
    std::function<std::string(Sim &, const std::vector<std::string> &args, const std::string &rest,
                              std::vector<std::string> &payload)>;
// Table keyword: `rest` is the text after the keyword. "" or an error.
using TableFn = std::function<std::string(Controller &, const std::string &rest)>;
using CtlHook = std::function<void(Sim &, Controller &)>;

class Registry
{
public:
    AttrDef &add(AttrDef def);
    const AttrDef *find(DirKind kind, unsigned famBits, const std::string &name) const;
    std::vector<const AttrDef *> list(DirKind kind, unsigned famBits) const;

    void command(const std::string &name, CmdFn fn) { commands_[name] = std::move(fn); }
    const CmdFn *findCommand(const std::string &name) const;
    std::vector<std::string> commandNames() const;

    void tableKeyword(const std::string &kw, TableFn fn) { keywords_[kw] = std::move(fn); }
    const TableFn *findKeyword(const std::string &kw) const;

    // Run when a controller is made (before its table) and on a factory restore.
    void onCreate(CtlHook fn) { create_.push_back(std::move(fn)); }
    void onRestore(CtlHook fn) { restore_.push_back(std::move(fn)); }
    const std::vector<CtlHook> &createHooks() const { return create_; }
    const std::vector<CtlHook> &restoreHooks() const { return restore_; }

private:
    std::vector<std::unique_ptr<AttrDef>> defs_;
    std::map<std::string, CmdFn> commands_;
    std::map<std::string, TableFn> keywords_;
    std::vector<CtlHook> create_, restore_;
};

Registry &registry();
void registerFeatures(Registry &reg); // features.cpp

// ---- helpers for features ------------------------------------------------

// Strip one final "\n" of a written value.
std::string_view stripNewline(std::string_view data);
// Exactly `width` hex digits (either case), optionally followed by "\n".
bool parseHexExact(std::string_view data, int width, unsigned &out);
int hexDigit(char ch);                          // 0..15, or -1
std::string hexText(unsigned value, int width); // upper case, fixed width
int parseFamily(const std::string &s);          // 100/200/300, else 0
bool parseUint(const std::string &s, unsigned &out, int base = 10);

// A stored value shown as `width` upper-case hex digits; writes take exactly
// that many digits (values above `max` refused) and a factory restore puts
// back `factory` (or the table's attr value). The text lives in bag.values.
AttrDef &addStoredHex(Registry &reg, DirKind kind, const std::string &name, unsigned families,
                      int width, unsigned factory, unsigned max = 0xFFFFFFFFu);
// A stored free text; `valid` (optional) decides what a write may store.
AttrDef &addStoredText(Registry &reg, DirKind kind, const std::string &name, unsigned families,
                       const std::string &factory,
                       std::function<bool(std::string_view)> valid = {});
// The stored text of a stored attribute (current or factory), for features.
std::string storedValue(StateBag &bag, const std::string &name, const std::string &dflt = "");

// ---- the model -----------------------------------------------------------

struct Node {
    enum Type { None, Dir, Attr } type = None;
    DirKind kind = DirKind::Device;
    int family = 0;
    Controller *ctl = nullptr;
    const AttrDef *def = nullptr;
    std::string name;
};

struct AttrDir {
    std::string path;
    DirKind kind;
    int family;
    Controller *ctl;
};

struct LogEntry {
    std::string op, path, bytes;
    long result;
    double ms;
};

class Sim
{
public:
    Sim();
    std::recursive_mutex mu;

    // Controllers and modules.
    Controller *controller(int family);
    Controller &ensureController(int family); // made from its table if absent
    void restoreFactory(Controller &c);
    ModuleState &module(int mod) { return mod == MODULE_100 ? mod100_ : modMT_; }
    bool modulePresent(int mod);
    void setMode(int family, Mode m);
    void scheduleMode(int family, Mode m, long delayMs);
    void applyPending();                  // scheduled mode changes that are due
    std::map<int, std::string> tablePath; // --table, else the default
    std::string tableDir;
    std::string tableFor(int family);
    std::string loadTable(Controller &c, const std::string &file); // "" or error

    // The tree.
    std::vector<AttrDir> attrDirs();
    Node resolve(const std::string &path);
    // Names in a directory: (name, is_dir). False if not a directory.
    bool list(const std::string &path, std::vector<std::pair<std::string, bool>> &out);

    // Value text of an attribute now: override, else its read handler.
    int valueOf(const Node &n, const std::string &path, std::string &out);
    int writeTo(const Node &n, const std::string &path, std::string_view data);
    std::map<std::string, std::string> overrides;
    pid_t callerPid = 0; // set by the FUSE front end around an access

    // Failure injection and delays, per attribute path.
    enum class Op { Open, Read, Write, Any };
    struct Injection {
        std::string path;
        Op op;
        int err;
        long count;
        long skip = 0; // matching accesses let through before the first failure
    };
    std::vector<Injection> injections;
    int takeInjection(const std::string &path, Op op); // errno or 0
    struct Delay {
        long ms;
        long count; // < 0: every access
    };
    std::map<std::string, Delay> delays;
    long takeDelay(const std::string &path); // ms to sleep

    // The access log; the oldest entries go beyond kLogLimit (long demos).
    static constexpr size_t kLogLimit = 200000;
    std::deque<LogEntry> accessLog;
    void logAccess(const char *op, const std::string &path, std::string_view bytes, long result);
    double nowMs() const;

    std::string handleCommand(const std::string &line, std::vector<std::string> &payload,
                              bool &quit);

private:
    ModuleState mod100_, modMT_;
    std::map<int, std::unique_ptr<Controller>> ctls_;
    struct Pending {
        std::chrono::steady_clock::time_point when;
        long seq;
        int family;
        Mode mode;
    };
    std::vector<Pending> pending_;
    long seq_ = 0;
    std::chrono::steady_clock::time_point start_;
    static AttrDef tableAttrDef_;
};

// C-style escaping of log bytes: \n \r \t \\ \" and \xHH for other bytes.
std::string cEscape(std::string_view s);
bool cUnescape(std::string_view s, std::string &out);
int errnoFromName(const std::string &s); // name or number; 0 if unknown
const char *errnoName(int e);

} // namespace klvsim
