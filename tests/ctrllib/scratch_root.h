// A scratch system root for one test: KELSET_SYSROOT points at it while the
// object lives, and it is removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Creates a directory under TMPDIR, or /tmp when TMPDIR is empty or unset. It sets KELSET_SYSROOT
// to that directory while the object lives and restores the old value afterwards.
class ScratchRoot
{
public:
    // exportRoot false: only a scratch directory, KELSET_SYSROOT left alone.
    explicit ScratchRoot(bool exportRoot = true) : exported_(exportRoot)
    {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelset-test.XXXXXX";
        // mkdtemp replaces the six X's in place, so it needs a writable, null-terminated buffer.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // If mkdtemp fails, root_ stays empty, and the destructor then removes nothing.
        if (mkdtemp(buf.data())) root_ = buf.data();
        if (exported_) {
            const char *old = getenv("KELSET_SYSROOT");
            // Records unset apart from set-but-empty, so the destructor can restore the variable
            // exactly.
            hadOld_ = old != nullptr;
            if (old) old_ = old;
            setenv("KELSET_SYSROOT", root_.c_str(), 1);
        }
        for (const char *d : {"/etc", "/tmp"})
            std::filesystem::create_directories(root_ + d);
    }
    ~ScratchRoot()
    {
        if (exported_ && hadOld_)
            setenv("KELSET_SYSROOT", old_.c_str(), 1);
        else if (exported_)
            unsetenv("KELSET_SYSROOT");
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    ScratchRoot(const ScratchRoot &) = delete;
    ScratchRoot &operator=(const ScratchRoot &) = delete;

    const std::string &root() const { return root_; }
    // Maps an absolute path into the root, e.g. "/etc/cal.conf" becomes root_ + "/etc/cal.conf".
    std::string path(const std::string &abs) const { return root_ + abs; }

    static std::string read(const std::string &file)
    {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(file, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write(const std::string &file, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        // Creates missing parent directories, and truncates any existing file.
        std::ofstream(file, std::ios::binary) << text;
    }
    // Entries of a directory, for "nothing left behind" checks.
    std::vector<std::string> list(const std::string &abs) const
    {
        std::vector<std::string> out;
        std::error_code ec;
        // A missing directory lists as empty. Entries come in directory order, unsorted.
        for (const auto &e : std::filesystem::directory_iterator(root_ + abs, ec))
            out.push_back(e.path().filename().string());
        return out;
    }

private:
    std::string root_, old_;
    bool exported_, hadOld_ = false;
};
