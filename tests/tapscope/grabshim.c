/* LD_PRELOAD shim for the end-to-end tests. EVIOCGRAB carries its flag by
 * value, which a FUSE file cannot receive; the shim passes it by pointer to
 * the test device instead and logs each grab to $TAPSCOPE_GRAB_LOG.
 * EVIOCGMTSLOTS reads the wanted code from its buffer although the request
 * is read-only, and FUSE passes a buffer in only for requests that write: the
 * shim asks the test device with read and write. Real character devices get
 * every call unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

typedef int (*ioctl_fn)(int, unsigned long, ...);

static void log_grab(int value, int result)
{
    const char *path = getenv("TAPSCOPE_GRAB_LOG");
    if (!path || !*path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char line[64];
    int n = snprintf(line, sizeof line, "EVIOCGRAB %d -> %d\n", value, result);
    if (write(fd, line, (size_t)n) < 0) {
        /* nothing to do: the test sees the line missing */
    }
    close(fd);
}

int ioctl(int fd, unsigned long request, ...)
{
    static ioctl_fn real;
    if (!real) real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);

    const int mt_slots = _IOC_TYPE(request) == 'E' &&
                         _IOC_NR(request) == _IOC_NR(EVIOCGMTSLOTS(0)) &&
                         _IOC_DIR(request) == _IOC_READ;
    struct stat st;
    if ((request != EVIOCGRAB && !mt_slots) || (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)))
        return real(fd, request, arg);
    if (mt_slots)
        return real(fd, _IOC(_IOC_READ | _IOC_WRITE, 'E', _IOC_NR(request), _IOC_SIZE(request)),
                    arg);
    int value = (int)(intptr_t)arg;
    int result = real(fd, request, &value);
    log_grab(value, result);
    return result;
}
