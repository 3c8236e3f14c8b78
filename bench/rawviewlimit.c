/* The limit for bench/rawview's KLV100 view: what showing its frames takes at
 * the least. Every 50 ms one read of raw_data as the library makes it (the
 * device directory's probe, then open, read, close), the bars' changed pixels
 * written into a shared-memory image of the panel, and the image put to the X
 * server (XShmPutImage) in one flush; nothing else. */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* There are up to 64 bars per axis and one frame every 50 ms, and levels run from 0 to 255 units
   across the panel. */
enum { kAxisMax = 64, kFrameMs = 50, kUnits = 255 };

static char devdir[4096], rawdata[4200];

/* Writes one attribute under the device's settings directory in full: truncate, one write, close.
   It returns -1 on a failed open or a short write. */
static int store(const char *name, const char *line)
{
    char path[4200];
    snprintf(path, sizeof path, "%s/settings/%s", devdir, name);
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return -1;
    int ok = write(fd, line, strlen(line)) == (ssize_t)strlen(line);
    close(fd);
    return ok ? 0 : -1;
}

/* The levels of one frame, N / 2 of them X and the rest Y; -1 when the read
 * or the text fails. */
static int read_frame(int *xn, int *x, int *yn, int *y)
{
    struct stat st;
    /* The device directory's stat comes before each open, as the library's probe does, so a frame
       costs what the view's read costs. */
    if (stat(devdir, &st) != 0) return -1;
    int fd = open(rawdata, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    char *at = text, *end;
    long count = strtol(at, &end, 16);
    /* The text is a hex count followed by that many comma-prefixed hex levels. For example,
       "4,10,20,30,40" gives the X levels 16 and 32 and the Y levels 48 and 64; with an odd count,
       Y gets the extra level. A count above 128 is refused, which keeps both arrays within
       kAxisMax. */
    if (end == at || count <= 0 || count > 2 * kAxisMax) return -1;
    *xn = (int)count / 2;
    *yn = (int)count - *xn;
    for (long i = 0; i < count; ++i) {
        if (*end != ',') return -1;
        at = end + 1;
        long v = strtol(at, &end, 16);
        /* A missing comma, an empty field or a level above 255 fails the whole frame. Text after
           the last level is ignored. */
        if (end == at || v < 0 || v > 255) return -1;
        if (i < *xn)
            x[i] = (int)v;
        else
            y[i - *xn] = (int)v;
    }
    return 0;
}

static XImage *image;
static int width, height;

static void fill(int x0, int y0, int x1, int y1, uint32_t colour)
{
    /* Clamping to the image lets any box be passed, even one partly outside it; an empty or
       inverted box fills nothing. */
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > width) x1 = width;
    if (y1 > height) y1 = height;
    for (int y = y0; y < y1; ++y) {
        /* Rows are bytes_per_line apart, which can be more than width times four. Each pixel is 32
           bits, as main checks. */
        uint32_t *row = (uint32_t *)(image->data + (size_t)y * (size_t)image->bytes_per_line);
        for (int x = x0; x < x1; ++x)
            row[x] = colour;
    }
}

struct box {
    int x0, y0, x1, y1;
};

/* Where bar i of n stands between levels `from` and `to`: X bars hang from
 * the top, Y bars grow from the left, two units wide at the view's wire
 * positions. */
static struct box bar(int axis, int n, int i, int from, int to)
{
    /* across and along convert units to pixels. The 255 units are split into 2n+1 slots, and bar i
       is centred at slot times (2i+1.5) with one unit on either side. For example, with n = 1 the
       slot is 85 and the bar spans units 126.5 to 128.5. */
    const double across = (axis == 0 ? width : height) / (double)kUnits;
    const double along = (axis == 0 ? height : width) / (double)kUnits;
    const double slot = kUnits / (double)(2 * n + 1);
    const int a0 = (int)((slot * (2 * i + 1.5) - 1) * across);
    const int a1 = (int)((slot * (2 * i + 1.5) + 1) * across);
    /* The level span is ordered low to high, so from and to may come in either order. Level 0 is
       the top edge for X bars and the left edge for Y bars. */
    const int l0 = (int)((from < to ? from : to) * along);
    const int l1 = (int)((from < to ? to : from) * along);
    return axis == 0 ? (struct box){a0, l0, a1, l1} : (struct box){l0, a0, l1, a1};
}

static void fill_box(struct box b, uint32_t colour)
{
    fill(b.x0, b.y0, b.x1, b.y1, colour);
}

static int64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

int main(void)
{
    const char *root = getenv("KELSET_SYSROOT");
    snprintf(devdir, sizeof devdir, "%s/sys/module/klv100_common/klv100_dev", root ? root : "");
    snprintf(rawdata, sizeof rawdata, "%s/settings/raw_data", devdir);

    Display *d = XOpenDisplay(NULL);
    if (!d || !XShmQueryExtension(d)) {
        fputs("no display with MIT-SHM\n", stderr);
        return 1;
    }
    const int s = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, s),
                                   DisplayHeight(d, s), 0, BlackPixel(d, s), WhitePixel(d, s));
    /* The maximised state is set as a window property before mapping, so the window manager can
       apply it when the window is first mapped. */
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom maxed[2] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                     XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(d, w, state, XA_ATOM, 32, PropModeReplace, (unsigned char *)maxed, 2);
    XSelectInput(d, w, ExposureMask | StructureNotifyMask);
    XMapWindow(d, w);
    /* Waiting for the first Expose lets the window manager settle the size before it is read
       below. */
    for (;;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == Expose) break;
    }
    XWindowAttributes wa;
    XGetWindowAttributes(d, w, &wa);
    /* The view's panel takes about this much of its maximised window. */
    width = wa.width * 7 / 8;
    height = wa.height * 11 / 12;

    XShmSegmentInfo shm;
    image = XShmCreateImage(d, DefaultVisual(d, s), (unsigned)DefaultDepth(d, s), ZPixmap, NULL,
                            &shm, (unsigned)width, (unsigned)height);
    if (!image || image->bits_per_pixel != 32) {
        fputs("no 32-bit shared image\n", stderr);
        return 1;
    }
    /* The segment holds exactly the image's rows. The image was created with no data, so its data
       pointer is set here to the attached memory. */
    shm.shmid =
        shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    if (shm.shmid < 0 || shm.shmaddr == (void *)-1 || !XShmAttach(d, &shm)) {
        fputs("no shared memory\n", stderr);
        return 1;
    }
    /* The sync makes the server attach before IPC_RMID marks the segment for removal. The segment
       then lasts until both sides detach, and it is freed even if the program is killed. */
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, NULL);
    fill(0, 0, width, height, 0xffffff);
    GC gc = XCreateGC(d, w, 0, NULL);

    /* Raw mode is switched on once, before the first frame. A failed write ends the program with
       the error text. */
    if (store("raw_mode", "01\n") != 0) {
        fprintf(stderr, "raw_mode: %s\n", strerror(errno));
        return 1;
    }
    /* shown holds the level last drawn for each bar, and count holds how many bars were drawn.
       Both start at zero, so the first frame draws every bar in full as growth. */
    int shown[2][kAxisMax] = {{0}}, count[2] = {0, 0};
    const int fd = ConnectionNumber(d);
    int64_t next = now_ms() + kFrameMs;
    for (;;) {
        const int64_t left = next - now_ms();
        if (left > 0) {
            struct pollfd p = {fd, POLLIN, 0};
            /* Between frames only the X connection is watched. Its events are drained and
               discarded so the queue does not grow, and the loop checks the time again after each
               wakeup or timeout. */
            if (poll(&p, 1, (int)left) <= 0) continue;
            while (XPending(d)) {
                XEvent ev;
                XNextEvent(d, &ev);
            }
            continue;
        }
        /* next moves by a fixed step rather than from the current time, so frames stay on a 50 ms
           grid; after a late frame, the following ones run at once until the loop catches up. A
           failed read still uses up its slot. */
        next += kFrameMs;
        int levels[2][kAxisMax], n[2];
        if (read_frame(&n[0], levels[0], &n[1], levels[1]) != 0) continue;
        /* What shrank is cleared first, then the bars crossing it filled
         * again, then what grew filled. */
        struct box cleared[2 * kAxisMax * 2];
        /* cleared holds at most 256 boxes: per axis, up to 64 old bars when the count changed plus
           up to 64 bars that shrank. */
        int ncleared = 0;
        for (int axis = 0; axis < 2; ++axis) {
            /* When the bar count changes every bar moves, so each old bar is erased whole and
               shown is reset to zero, which makes the new bars draw in full. */
            if (n[axis] != count[axis]) {
                for (int i = 0; i < count[axis]; ++i)
                    cleared[ncleared++] = bar(axis, count[axis], i, 0, shown[axis][i]);
                memset(shown[axis], 0, sizeof shown[axis]);
                count[axis] = n[axis];
            }
            for (int i = 0; i < n[axis]; ++i)
                if (levels[axis][i] < shown[axis][i])
                    cleared[ncleared++] = bar(axis, n[axis], i, levels[axis][i], shown[axis][i]);
        }
        for (int c = 0; c < ncleared; ++c)
            fill_box(cleared[c], 0xffffff);
        for (int axis = 0; axis < 2; ++axis)
            for (int i = 0; i < n[axis]; ++i) {
                const int level = levels[axis][i];
                if (level > shown[axis][i])
                    fill_box(bar(axis, n[axis], i, shown[axis][i], level), 0xff8000);
                shown[axis][i] = level;
                const struct box b = bar(axis, n[axis], i, 0, level);
                /* A cleared box can cut across a bar that did not shrink, for example when old and
                   new positions overlap after a count change, so each bar's overlap with every
                   cleared box is painted again. */
                for (int c = 0; c < ncleared; ++c) {
                    const struct box e = cleared[c];
                    if (b.x0 < e.x1 && e.x0 < b.x1 && b.y0 < e.y1 && e.y0 < b.y1)
                        fill(b.x0 > e.x0 ? b.x0 : e.x0, b.y0 > e.y0 ? b.y0 : e.y0,
                             b.x1 < e.x1 ? b.x1 : e.x1, b.y1 < e.y1 ? b.y1 : e.y1, 0xff8000);
                }
            }
        /* The whole image goes out every frame through shared memory, with no completion event
           requested. XFlush sends the request without waiting for the server. */
        XShmPutImage(d, w, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height, False);
        XFlush(d);
    }
}
