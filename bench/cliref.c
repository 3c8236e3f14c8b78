/* bench/cli's reference as a C program: paths in fixed buffers. */
#include "cliref.h"

static char root[4096];
static char path[4600];
static char lock[4600];

static void use_root(const char *r)
{
    snprintf(root, sizeof root, "%s", r);
    snprintf(lock, sizeof lock, "%s/var/lock/kelset.lck", root);
}

static const char *at(const char *rel)
{
    snprintf(path, sizeof path, "%s%s", root, rel);
    return path;
}

static const char *lock_path(void)
{
    return lock;
}
