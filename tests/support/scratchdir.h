// Scratch directories and environment variables that a test borrows and
// puts back, whichever way it ends. Header-only, so that a helper program
// built from the tests' headers needs no library for them.
#pragma once

#include <ftw.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

// Where scratch directories go: $TMPDIR, or /tmp without one.
inline std::string scratchBase()
{
    const char *tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Removes dir and everything below it, never following a link nor entering
// another filesystem (a mount still live below is left, and so is its parent).
inline void removeTree(const std::string &dir)
{
    if (dir.empty()) return;
    nftw(
        dir.c_str(),
        [](const char *path, const struct stat *, int type, struct FTW *) {
            if (type == FTW_DP)
                rmdir(path);
            else
                unlink(path);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// A fresh directory <scratchBase()>/<name>.XXXXXX (mode 0700), removed with
// everything in it when the object goes; throws std::runtime_error if it
// cannot be made.
struct ScratchDir {
    explicit ScratchDir(const std::string &name = "kelset") : path(make(name)) {}
    ~ScratchDir() { removeTree(path); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string path;
    std::string file(const std::string &name) const { return path + "/" + name; }

private:
    static std::string make(const std::string &name)
    {
        std::string tmpl = scratchBase() + "/" + name + ".XXXXXX";
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp " + tmpl + ": " + strerror(errno));
        return tmpl;
    }
};

// Notes an environment variable's value (or its absence) and restores it
// when the object goes, after any set() or unset() meanwhile.
class EnvGuard
{
public:
    explicit EnvGuard(std::string name) : name_(std::move(name))
    {
        if (const char *v = getenv(name_.c_str())) old_ = v;
    }
    EnvGuard(std::string name, const std::string &value) : EnvGuard(std::move(name)) { set(value); }
    ~EnvGuard()
    {
        if (old_)
            set(*old_);
        else
            unset();
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

    void set(const std::string &value) { setenv(name_.c_str(), value.c_str(), 1); }
    void unset() { unsetenv(name_.c_str()); }

private:
    std::string name_;
    std::optional<std::string> old_;
};
