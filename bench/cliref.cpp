/* bench/cli's reference as a C++ program: paths in std::string, so it links
 * and loads the system's C++ runtime, as a C++ program does by default. */
#include "cliref.h"

#include <string>

static std::string root;
static std::string path;
static std::string lock;

static void use_root(const char *r)
{
    root = r;
    lock = root + "/var/lock/kelset.lck";
}

static const char *at(const char *rel)
{
    path = root + rel;
    return path.c_str();
}

static const char *lock_path()
{
    return lock.c_str();
}
