// SimMount: a klvsim mounted on a scratch sysroot for one test.
#pragma once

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
    // the test (ADD_FAILURE) on ERR and returns "".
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
};

// Unmounts and removes the fixture's own scratch dirs under `base`
// (<base>/klvsim.XXXXXX) whose klvsim mount is dead (stat fails with
// ENOTCONN); live mounts and anything else are left alone. The constructor
// runs it first.
void sweepDeadSimMounts(const std::string &base);

// Parse one line of klvsim's log ("OP PATH \"BYTES\" RESULT MS").
bool parseSimLogLine(const std::string &line, SimLogEntry &out);
// Undo the log's C-style escapes.
bool simUnescape(const std::string &in, std::string &out);
