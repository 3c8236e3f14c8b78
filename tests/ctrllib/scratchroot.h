// A scratch system root for one test: KELSET_SYSROOT points at it while the
// object lives, and it is removed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "filetext.h"
#include "scratchdir.h"

class ScratchRoot
{
public:
    // exportRoot false: only a scratch directory, KELSET_SYSROOT left alone.
    explicit ScratchRoot(bool exportRoot = true) : dir_("kelset-test")
    {
        if (exportRoot) rootEnv_.emplace("KELSET_SYSROOT", dir_.path);
        for (const char *d : {"/etc", "/tmp"})
            std::filesystem::create_directories(dir_.path + d);
    }
    ScratchRoot(const ScratchRoot &) = delete;
    ScratchRoot &operator=(const ScratchRoot &) = delete;

    const std::string &root() const { return dir_.path; }
    std::string path(const std::string &abs) const { return dir_.path + abs; }

    static std::string read(const std::string &file) { return readFile(file); }
    static void write(const std::string &file, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        writeFile(file, text);
    }
    // Entries of a directory, for "nothing left behind" checks.
    std::vector<std::string> list(const std::string &abs) const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto &e : std::filesystem::directory_iterator(dir_.path + abs, ec))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    ScratchDir dir_;
    std::optional<EnvGuard> rootEnv_;
};
