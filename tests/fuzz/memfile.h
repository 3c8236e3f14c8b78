// The fuzz input as a file the library can open by name: an anonymous
// memory file, named through /proc/self/fd.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

class MemFile
{
public:
    MemFile(const uint8_t *data, size_t size)
    {
        fd_ = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (fd_ < 0) return;
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd_, data + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemFile()
    {
        if (fd_ >= 0) close(fd_);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    const char *path() const { return path_.c_str(); }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};
