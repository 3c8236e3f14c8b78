// Start to visible, as the X server sees it: from just before PROGRAM is
// started to the MapNotify of its first top-level window, and to the moment
// the DAMAGE extension has reported drawing over that window's whole area.
// No window manager may run: the top-level windows are the root's children.
// Usage: startwatch PROGRAM [ARG...] (its output goes to /dev/null); prints
// "MAP_MS PAINT_MS", then ends the program with SIGTERM. Status 1 when the
// program ended or drew nothing within 60 s.
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

// No libxcb-damage on the build machines: its two requests are small.
static xcb_extension_t damageExt = {"DAMAGE", 0};
enum { kDamageQueryVersion = 0, kDamageCreate = 1, kDamageNotify = 0, kRawRectangles = 0 };

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned damageRequest(xcb_connection_t *c, uint8_t opcode, void *body, size_t len,
                              int reply)
{
    xcb_protocol_request_t req = {2, &damageExt, opcode, !reply};
    struct iovec parts[4];
    parts[2].iov_base = body;
    parts[2].iov_len = len;
    parts[3].iov_base = NULL;
    parts[3].iov_len = -len & 3;
    return xcb_send_request(c, reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &req);
}

static int damageStart(xcb_connection_t *c)
{
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &damageExt);
    if (!ext || !ext->present) return -1;
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t majorVersion, minorVersion;
    } q = {0, 0, 0, 1, 1};
    xcb_generic_error_t *err = NULL;
    free(xcb_wait_for_reply(c, damageRequest(c, kDamageQueryVersion, &q, sizeof q, 1), &err));
    if (err) {
        free(err);
        return -1;
    }
    return ext->first_event;
}

static void damageCreate(xcb_connection_t *c, xcb_window_t window)
{
    struct {
        uint8_t major, minor;
        uint16_t length;
        uint32_t damage, drawable;
        uint8_t level, pad[3];
    } r = {0, 0, 0, xcb_generate_id(c), window, kRawRectangles, {0, 0, 0}};
    damageRequest(c, kDamageCreate, &r, sizeof r, 0);
    xcb_flush(c);
}

struct DamageNotify {
    uint8_t type, level;
    uint16_t sequence;
    uint32_t drawable, damage, timestamp;
    int16_t x, y;
    uint16_t width, height;
};

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: startwatch PROGRAM [ARG...]\n");
        return 2;
    }
    // A loaded server may turn a connection away: a few tries, untimed.
    xcb_connection_t *c = xcb_connect(NULL, NULL);
    for (int i = 0; i < 20 && xcb_connection_has_error(c); ++i) {
        xcb_disconnect(c);
        usleep(50000);
        c = xcb_connect(NULL, NULL);
    }
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "startwatch: no X display\n");
        return 2;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const int damageEvent = damageStart(c);
    if (damageEvent < 0) {
        fprintf(stderr, "startwatch: the X server has no DAMAGE extension\n");
        return 2;
    }
    // A round trip: the server has taken the event mask before the program starts.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));

    const double start = nowMs();
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    if (child < 0) return 2;

    double mapped = -1, painted = -1;
    xcb_window_t window = XCB_NONE;
    long area = 0, drawn = 0;
    struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
    int status = 1;
    while (painted < 0 && nowMs() - start < 60000) {
        xcb_generic_event_t *e = xcb_poll_for_event(c);
        if (!e) {
            if (xcb_connection_has_error(c) || waitpid(child, NULL, WNOHANG) == child) break;
            poll(&pfd, 1, 100);
            continue;
        }
        const int type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const xcb_create_notify_event_t *n = (const void *)e;
            if (n->parent == root && !n->override_redirect) damageCreate(c, n->window);
        } else if (type == XCB_MAP_NOTIFY && mapped < 0) {
            const xcb_map_notify_event_t *n = (const void *)e;
            if (!n->override_redirect) {
                mapped = nowMs() - start;
                window = n->window;
                xcb_get_geometry_reply_t *g =
                    xcb_get_geometry_reply(c, xcb_get_geometry(c, window), NULL);
                if (g) area = (long)g->width * g->height;
                free(g);
            }
        } else if (type == damageEvent + kDamageNotify && mapped >= 0) {
            const struct DamageNotify *n = (const void *)e;
            if (n->drawable == window) {
                drawn += (long)n->width * n->height;
                if (drawn >= area) painted = nowMs() - start;
            }
        }
        free(e);
    }
    if (painted >= 0) {
        printf("%.1f %.1f\n", mapped, painted);
        status = 0;
    } else {
        fprintf(stderr, "startwatch: %s drew no window\n", argv[1]);
    }
    kill(child, SIGTERM);
    waitpid(child, NULL, 0);
    xcb_disconnect(c);
    return status;
}
