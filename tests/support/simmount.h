// SimMount: a klvsim mounted on a scratch sysroot for one test.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scratchdir.h"
#include "simcontrollers.h"

namespace klvsim
{
class LineReader;
}

// Which accesses an injection matches: Any is reads and writes.
enum class SimOp { Read, Write, Open, Any };
enum class SimParam { Config, Status };
enum class SimMode { App, Bl, None };
const char *simModeWord(SimMode mode); // "app", "bl", "none"

// How the KLV100's single-touch record turns a tap: the panel's mounting.
struct SimTurn {
    bool swap = false, revX = false, revY = false;
};
std::string simTurnText(SimTurn turn); // klvsim's words: "swap revy", "" for none

struct SimLogEntry {
    std::string op, path, bytes; // bytes unescaped
    long result;
    double ms;
};

class SimMount
{
public:
    // Starts klvsim with `args` (plus --control and the mount point) and waits
    // until it answers and the mount is live; throws std::runtime_error (with
    // klvsim's stderr) if not.
    explicit SimMount(std::vector<std::string> args = kSim200);
    ~SimMount(); // quit, unmount, reap, remove the scratch dir
    SimMount(const SimMount &) = delete;
    SimMount &operator=(const SimMount &) = delete;

    const std::string &root() const { return root_; } // export as KELSET_SYSROOT
    std::string mountPoint() const { return root_ + "/sys/module"; }
    std::string socketPath() const { return sock_; }
    int pid() const { return pid_; } // klvsim's process id
    // Path of an attribute: mountPoint() + "/" + rel.
    std::string path(const std::string &rel) const { return mountPoint() + "/" + rel; }

    // One control command; the payload lines joined with "\n". ctl() fails
    // the test (ADD_FAILURE) on ERR, or inside refuses() notes it, and
    // returns "". Tests use the typed calls below; these two are for klvsim's
    // own tests of its command syntax.
    std::string ctl(const std::string &cmd);
    bool ctlOk(const std::string &cmd, std::string *payload = nullptr);
    std::vector<SimLogEntry> log();
    void clearLog();
    // Typed control commands (sim/README.md); each fails the test on ERR, as
    // ctl() does. Families are 100, 200 or 300, paths relative to the mount.
    //
    // `rel`'s matching accesses fail with errno `err` `count` times, once the
    // next `after` of them have gone through; count 0 clears.
    void inject(const std::string &rel, int err, unsigned count, SimOp op = SimOp::Any,
                unsigned after = 0);
    // Sets a configuration parameter or status word; without `value`, its "%04X".
    void param(int family, SimParam kind, unsigned id, unsigned value);
    std::string param(int family, SimParam kind, unsigned id);
    void set(const std::string &rel, const std::string &text);
    void unset(const std::string &rel);
    std::string get(const std::string &rel);
    void mode(int family, SimMode mode, std::optional<unsigned> delayMs = std::nullopt);
    void touch(int family, int x, int y, std::optional<int> level = std::nullopt);
    void untouch(int family);
    // The next `count` (none: all) accesses of `rel` sleep `ms` first; 0 clears.
    void delay(const std::string &rel, unsigned ms, std::optional<unsigned> count = std::nullopt);
    // Reads of `rel` return exactly `bytes`, written in klvsim's C escapes
    // ("\\n", "\\xHH"), until unset().
    void setRaw(const std::string &rel, const std::string &bytes);
    // The raw sensor's level and noise (each 0-255); payload: the sensor's state.
    std::string sensor(int family, unsigned base, std::optional<unsigned> noise = std::nullopt);
    // A noise counter ("nae0".."nae7", "fps", "nre", "eqe", "head") set to
    // `value`, or moved on by `n`.
    void counter(int family, const std::string &name, unsigned value);
    void counterAdd(int family, const std::string &name, unsigned n);
    // The KLV100's single-touch record: a tap for `reads` reads (none:
    // klvsim's two), one held until fingerClear(), the panel's mounting.
    void fingerTap(int x, int y, std::optional<unsigned> reads = std::nullopt);
    void fingerHold(int x, int y);
    void fingerClear();
    void fingerMount(SimTurn turn);
    // An MT raw image's state (payload), its size in cells, its enable key (four hex digits).
    std::string rawImage(int family);
    void rawImageSize(int family, unsigned cols, unsigned rows);
    void rawImageKey(int family, const std::string &key);
    // The bootloader's transfer: its state (payload lines), the bytes it
    // received (hex), the `k`-th transfer write from now failing with `err`
    // (none: EIO; k 0 clears), the application's delay after a reboot.
    std::string blState(int family);
    std::string blImage(int family);
    void blFail(int family, unsigned k, std::optional<int> err = std::nullopt);
    void blRebootDelay(int family, unsigned ms);
    // EEPROM bytes as hex, and a store of hex bytes at `offset`.
    std::string eeprom(int family, unsigned offset, unsigned count);
    void eepromStore(int family, unsigned offset, const std::string &hex);
    // The controller's entry in driver_connected_screens in `mode` (App or
    // Bl); none: the family's usual one.
    void token(int family, SimMode mode, const std::optional<std::string> &text = std::nullopt);
    // How long reset_controller keeps a controller away.
    void resetDelay(unsigned ms);
    // How many force_equalization stores the controller took.
    unsigned equalizations(int family);
    // Runs `calls` with klvsim's refusals allowed: true if one was refused
    // (the others still ran). For a test of a refusal, or of a command that
    // only some modes take.
    bool refuses(const std::function<void()> &calls);
    void exportRoot(); // setenv KELSET_SYSROOT; the destructor puts the old value back

    // klvsim's standard error so far (for diagnostics).
    std::string stderrText() const;

private:
    bool request(const std::string &cmd, std::string &payload, std::string &err);
    bool connectCtl();
    void closeCtl();
    void stop();

    std::string root_, sock_, sockDir_;
    std::unique_ptr<klvsim::LineReader> reader_; // the control socket's lines
    std::optional<EnvGuard> rootEnv_;
    int pid_ = -1;
    int fd_ = -1;
    bool tolerant_ = false, refused_ = false; // inside refuses()
};

// What a table's row does to klvsim before its case runs.
using SimPrep = std::function<void(SimMount &)>;

// Unmounts and removes the fixture's own scratch dirs under `base`
// (<base>/klvsim.XXXXXX) whose klvsim mount is dead (stat fails with
// ENOTCONN); live mounts and anything else are left alone. The constructor
// runs it first.
void sweepDeadSimMounts(const std::string &base);

// Parse one line of klvsim's log ("OP PATH \"BYTES\" RESULT MS").
bool parseSimLogLine(const std::string &line, SimLogEntry &out);
// Undo the log's C-style escapes.
bool simUnescape(const std::string &in, std::string &out);
