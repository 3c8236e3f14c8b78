// Scratch files that root moves into /etc, made so that no other user can
// predict or replace them.
#include "scratch.h"

#include "attrutil.h"
#include "kelctrl.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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
