// Scratch files that root moves into /etc, made so that no other user can
// predict or replace them.
#include "scratch.h"

#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

ScratchFile::ScratchFile(const char *name)
{
    std::string dirTemplate = sysroot_path("/tmp/kelset.XXXXXX");
    std::vector<char> d(dirTemplate.begin(), dirTemplate.end());
    d.push_back('\0');
    if (!mkdtemp(d.data())) {
        err_ = errno;
        return;
    }
    dir_ = d.data();
    std::string fileTemplate = dir_ + "/" + name + ".XXXXXX";
    std::vector<char> f(fileTemplate.begin(), fileTemplate.end());
    f.push_back('\0');
    fd_ = mkstemp(f.data());
    if (fd_ >= 0)
        path_ = f.data();
    else
        err_ = errno;
}

ScratchFile::~ScratchFile()
{
    attrutil::KeepErrno keep;
    if (fd_ >= 0) close(fd_);
    // Gone already when the move worked.
    if (!path_.empty()) unlink(path_.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

int open_regular_file(const char *path, int flags, unsigned mode)
{
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode_t(mode));
    if (fd < 0) return -1;
    struct stat st;
    int err;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISREG(st.st_mode))
        return fd;
    else
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return -1;
}

int write_whole(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return -1;
        }
        done += size_t(n);
    }
    return 0;
}

int ScratchFile::write(const std::string &text)
{
    if (fd_ < 0) {
        errno = err_ ? err_ : EBADF;
        return -1;
    }
    // mkstemp makes 0600; the installed file is an ordinary readable config.
    int r = fchmod(fd_, 0644) == 0 && write_whole(fd_, text) == 0 ? 0 : -1;
    int e = errno;
    int c = close(fd_);
    fd_ = -1;
    if (r == 0 && c != 0) return -1;
    errno = e;
    return r;
}

int install_as_root(const std::string &src, const std::string &dst, unsigned flags)
{
    // -T: the destination is a file name, never a directory to move into.
    if (run_privileged({"mv", "-f", "-T", "--", src, dst}, flags) != 0) return -1;
    return run_privileged({"chown", "root:root", "--", dst}, flags) == 0 ? 0 : -1;
}

namespace
{

// A hidden name beside `path`, random so that nobody can take it first.
std::string name_beside(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    unsigned char random[8];
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return {};
    char hex[2 * sizeof random + 1];
    for (size_t i = 0; i < sizeof random; ++i)
        snprintf(hex + 2 * i, 3, "%02x", random[i]);
    return dir + "." + base + "." + hex;
}

// Root copies the scratch file beside `path` with the old file's mode and
// owner (root's and 0644 for a new one), then renames it within the
// directory, so that the old file stays whole until the new one is.
int replace_as_root(const std::string &path, const std::string &text, const char *scratchName,
                    const struct stat *old, unsigned flags)
{
    ScratchFile scratch(scratchName);
    if (scratch.write(text) != 0) return -1;
    const std::string temp = name_beside(path);
    if (temp.empty()) return -1;
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", old ? unsigned(old->st_mode & 07777) : 0644u);
    const std::string owner = std::to_string(old ? old->st_uid : 0);
    const std::string group = std::to_string(old ? old->st_gid : 0);
    int r = run_privileged(
        {"install", "-m", mode, "-o", owner, "-g", group, "-T", "--", scratch.path(), temp}, flags);
    if (r == 0) r = run_privileged({"mv", "-f", "-T", "--", temp, path}, flags);
    if (r == 0) return 0;
    attrutil::KeepErrno keep;
    // A copy that failed part way leaves its start: removed, or it would stay.
    struct stat st;
    if (lstat(temp.c_str(), &st) == 0) run_privileged({"rm", "-f", "--", temp}, flags);
    return -1;
}

} // namespace

int replace_file(const std::string &name, const std::string &text, const char *scratchName,
                 unsigned flags)
{
    // A link stays one: what it names is replaced, as a write through it was.
    std::string path = name;
    struct stat st;
    if (lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char *real = realpath(name.c_str(), nullptr);
        if (!real) return -1;
        path = real;
        free(real);
    }
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return -1;
    if (exists && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const struct stat *old = exists ? &st : nullptr;
    // The rename needs only the directory, but a file kept from this user's
    // writes stays kept, as it was when it was written in place.
    if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES ? replace_as_root(path, text, scratchName, old, flags) : -1;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = name_beside(path);
        if (temp.empty()) return -1;
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return errno == EACCES ? replace_as_root(path, text, scratchName, old, flags) : -1;
    int r = 0;
    if (exists) {
        const int ignored = fchown(fd, st.st_uid, st.st_gid); // else ours, as a new file's
        (void)ignored;
        // After the owner, whose change may clear the set-id bits.
        r = fchmod(fd, st.st_mode & 07777);
    }
    if (r == 0) r = write_whole(fd, text);
    // On the disk before the rename: a crash leaves the old file or the new.
    if (r == 0) r = fsync(fd);
    int err = errno;
    if (close(fd) != 0 && r == 0) {
        r = -1;
        err = errno;
    }
    if (r == 0 && rename(temp.c_str(), path.c_str()) != 0) {
        r = -1;
        err = errno;
    }
    if (r != 0) {
        unlink(temp.c_str());
        errno = err;
    }
    return r;
}
