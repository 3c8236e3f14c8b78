// Files made for root to move into place: a private directory under /tmp
// (mkdtemp) holding one file made with mkstemp, removed again afterwards.
#pragma once

#include <string>

class ScratchFile
{
public:
    explicit ScratchFile(const char *name);
    ~ScratchFile();
    // Writes text as the whole file, mode 0644; every write and the close
    // are checked. 0 or -1 with errno.
    int write(const std::string &text);
    const std::string &path() const { return path_; }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

private:
    std::string dir_, path_;
    int fd_ = -1;
    int err_ = 0; // why the file could not be made
};

// Writes text to fd whole; a short write is a failure (EIO).
int write_whole(int fd, const std::string &text);

// Moves src to dst and gives dst to root:root, both through the privilege
// front-end; the chown only after a good move. 0 only if both succeed.
int install_as_root(const std::string &src, const std::string &dst, unsigned flags);

// Replaces the regular file `path` (or makes it) with one holding text: the
// new file is written beside it under a hidden random name and renamed over
// it once whole, with the old one's mode and owner; a failure leaves the old
// file as it was and nothing beside it; a symbolic link stays one while
// what it names is replaced. Where this process may not write the
// file or its directory (EACCES), the text goes to a ScratchFile named
// `scratchName` and root puts it beside the file and renames it, through the
// privilege front-end with `flags`. 0 or -1 with errno.
int replace_file(const std::string &path, const std::string &text, const char *scratchName,
                 unsigned flags);
