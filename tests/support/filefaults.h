// Files that fail a writer: a FIFO whose blocked writer is released so that
// the test fails instead of hanging, a file-size limit, and a small full
// tmpfs. Header-only.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

// After `graceMs` still in scope: opens the FIFO for reading, which lets a
// writer blocked in open() go on, and says so in released().
class FifoUnblocker
{
public:
    explicit FifoUnblocker(std::string fifo, int graceMs = 3000)
        : fifo_(std::move(fifo)), thread_([this, graceMs] { watch(graceMs); })
    {
    }
    ~FifoUnblocker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    FifoUnblocker(const FifoUnblocker &) = delete;
    FifoUnblocker &operator=(const FifoUnblocker &) = delete;
    bool released()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fd_ >= 0;
    }

private:
    void watch(int graceMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return done_; }))
            return;
        fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    int fd_ = -1;
    std::thread thread_;
};

// Files of this process and of the children it starts meanwhile cannot grow
// past `bytes`: such a write fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        struct sigaction ignore;
        memset(&ignore, 0, sizeof ignore);
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction_);
        struct rlimit limit = old_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        sigaction(SIGXFSZ, &oldAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    struct rlimit old_;
    struct sigaction oldAction_;
};

// A tmpfs of `kib` KiB mounted on the existing directory `dir` (root only),
// unmounted when the object goes. fill() takes every free byte.
class SmallTmpfs
{
public:
    SmallTmpfs(std::string dir, int kib) : dir_(std::move(dir))
    {
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            why_ = strerror(errno);
    }
    ~SmallTmpfs()
    {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;
    bool mounted() const { return mounted_; }
    const std::string &why() const { return why_; }

    // Writes `name` until the filesystem is full; true when it ended so.
    bool fill(const std::string &name) const
    {
        int fd = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        const std::string block(4096, 'f');
        int err = 0;
        for (;;) {
            ssize_t n = write(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                err = n < 0 ? errno : ENOSPC;
                break;
            }
        }
        // The last bytes of a page may still fit one at a time.
        while (err == ENOSPC && write(fd, "f", 1) == 1) {
        }
        close(fd);
        return err == ENOSPC;
    }

private:
    std::string dir_, why_;
    bool mounted_ = false;
};
