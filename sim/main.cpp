// klvsim: FUSE front end and command line.
#define FUSE_USE_VERSION 31
#include <fuse3/fuse.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "control.h"
#include "sim.h"

#ifndef KLVSIM_TABLE_DIR
// Default directory for tables named by family, used by Sim::tableFor when no --table option names
// a file.
#define KLVSIM_TABLE_DIR "."
#endif

using namespace klvsim;

namespace
{

// The one model, shared by the FUSE callbacks and the control threads; every access below takes
// g_sim->mu first.
Sim *g_sim;
// Read by onQuitSignal; it is set in main before serve installs that handler.
struct fuse *g_fuse;
// Every file and directory reports this one time for atime, mtime and ctime.
time_t g_startTime;

// Per open file: the text computed at the read at offset 0.
struct Handle {
    // The relative path as opened; read and write resolve it again on each access, since the
    // attribute may have gone away meanwhile.
    std::string path;
    // Snapshot that later reads at non-zero offsets slice, so a reader taking the value in chunks
    // sees one consistent text.
    std::string text;
    // False until a read has computed `text`, and again after a failed read, so the next read
    // recomputes at any offset.
    bool haveText = false;
};

// FUSE paths start with "/"; "/a/b" becomes "a/b" and "/" becomes "", which Sim::resolve treats as
// the root directory.
std::string rel(const char *path)
{
    while (*path == '/')
        ++path;
    return path;
}

// Zero or negative means no delay at all.
void sleepMs(long ms)
{
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Zero cache timeouts make the kernel ask again on every lookup and stat, because attributes
// appear and vanish as controllers change mode; direct_io sends each read and write to opRead and
// opWrite with the caller's own sizes and offsets. With atomic O_TRUNC the kernel passes O_TRUNC
// to open instead of a separate truncate call.
void *opInit(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    cfg->kernel_cache = 0;
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    return nullptr;
}

int opGetattr(const char *path, struct stat *st, struct fuse_file_info *)
{
    std::lock_guard lk(g_sim->mu);
    // Due delayed mode changes are applied before each lookup, so the tree seen here reflects the
    // current time.
    g_sim->applyPending();
    Node n = g_sim->resolve(rel(path));
    if (n.type == Node::None) return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_atime = st->st_mtime = st->st_ctime = g_startTime;
    if (n.type == Node::Dir) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        st->st_size = 0;
    } else {
        st->st_mode = S_IFREG | n.def->mode;
        st->st_nlink = 1;
        // Regular files report a fixed size of 4096 whatever their value holds; with direct_io the
        // actual length comes from opRead.
        st->st_size = 4096;
    }
    st->st_blksize = 4096;
    return 0;
}

int opReaddir(const char *path, void *buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info *,
              enum fuse_readdir_flags)
{
    // Names are copied out under the lock so that filler runs after the mutex is released.
    std::vector<std::pair<std::string, bool>> names;
    {
        std::lock_guard lk(g_sim->mu);
        g_sim->applyPending();
        if (!g_sim->list(rel(path), names)) return -ENOENT;
    }
    filler(buf, ".", nullptr, 0, (fuse_fill_dir_flags)0);
    filler(buf, "..", nullptr, 0, (fuse_fill_dir_flags)0);
    for (const auto &[name, isDir] : names) {
        struct stat st {
        };
        // Only the file type matters in this listing; opGetattr reports each attribute's own
        // permission bits.
        st.st_mode = isDir ? S_IFDIR | 0755 : S_IFREG | 0644;
        filler(buf, name.c_str(), &st, 0, (fuse_fill_dir_flags)0);
    }
    return 0;
}

// Access mode letter plus "t" for truncation, for the access log: O_WRONLY|O_TRUNC gives "wt",
// O_RDONLY gives "r".
std::string openFlags(int flags)
{
    std::string s;
    switch (flags & O_ACCMODE) {
    case O_WRONLY:
        s = "w";
        break;
    case O_RDWR:
        s = "rw";
        break;
    default:
        s = "r";
        break;
    }
    if (flags & O_TRUNC) s += "t";
    return s;
}

int opOpen(const char *path, struct fuse_file_info *fi)
{
    std::string p = rel(path);
    std::lock_guard lk(g_sim->mu);
    g_sim->applyPending();
    Node n = g_sim->resolve(p);
    if (n.type == Node::None) return -ENOENT;
    if (n.type == Node::Dir) return -EISDIR;
    std::string fl = openFlags(fi->flags);
    // The injection is consulted only after the path resolved to an attribute, so a missing path
    // reports ENOENT and consumes no injection.
    if (int err = g_sim->takeInjection(p, Sim::Op::Open)) {
        g_sim->logAccess("open", p, fl, -err);
        return -err;
    }
    g_sim->logAccess("open", p, fl, 0);
    fi->direct_io = 1;
    fi->keep_cache = 0;
    // The handle belongs to fi->fh from here until opRelease deletes it.
    fi->fh = (uint64_t)(uintptr_t) new Handle{p, "", false};
    return 0;
}

int opRelease(const char *, struct fuse_file_info *fi)
{
    delete (Handle *)(uintptr_t)fi->fh;
    return 0;
}

// Sysfs refuses creating files in its directories.
int opCreate(const char *, mode_t, struct fuse_file_info *)
{
    return -EACCES;
}
int opMknod(const char *, mode_t, dev_t)
{
    return -EACCES;
}

// Opening with O_TRUNC is a plain open; the size never changes.
int opTruncate(const char *path, off_t, struct fuse_file_info *)
{
    std::lock_guard lk(g_sim->mu);
    return g_sim->resolve(rel(path)).type == Node::Attr ? 0 : -ENOENT;
}

// The value is computed only at offset 0 or when no snapshot exists; other reads serve slices of
// the stored text.
int opRead(const char *, char *buf, size_t size, off_t off, struct fuse_file_info *fi)
{
    Handle *h = (Handle *)(uintptr_t)fi->fh;
    const std::string &p = h->path;
    bool access = off == 0 || !h->haveText;
    if (access) {
        long ms;
        {
            std::lock_guard lk(g_sim->mu);
            ms = g_sim->takeDelay(p);
        }
        sleepMs(ms);
    }
    std::lock_guard lk(g_sim->mu);
    if (access) {
        g_sim->applyPending();
        Node n = g_sim->resolve(p);
        int rc;
        if (n.type != Node::Attr)
            rc = -ENODEV; // the attribute went away while open
        else if (int err = g_sim->takeInjection(p, Sim::Op::Read))
            rc = -err;
        else {
            // callerPid is set only for the duration of the read callback, so an attribute can see
            // which process reads it, and is cleared right after.
            g_sim->callerPid = fuse_get_context()->pid;
            rc = g_sim->valueOf(n, p, h->text);
            g_sim->callerPid = 0;
        }
        // A failure drops the snapshot and is logged with its negative errno as the result.
        if (rc < 0) {
            h->haveText = false;
            g_sim->logAccess("read", p, "", rc);
            return rc;
        }
        h->haveText = true;
    }
    size_t n = 0;
    // With a 10-byte text, off 4 and size 4096 give n = 6; off 10 or beyond gives n = 0, the end
    // of file.
    if ((size_t)off < h->text.size()) n = std::min(size, h->text.size() - (size_t)off);
    // When nothing is copied the source offset is 0, keeping the pointer inside the string even
    // when off lies past its end.
    memcpy(buf, h->text.data() + (n ? off : 0), n);
    // Reads past the start are logged only when they deliver bytes.
    if (off == 0 || n > 0) g_sim->logAccess("read", p, std::string_view(buf, n), (long)n);
    return (int)n;
}

// Each write call is one whole write to the attribute; the offset is ignored and a delay is taken
// on every call.
int opWrite(const char *, const char *buf, size_t size, off_t, struct fuse_file_info *fi)
{
    Handle *h = (Handle *)(uintptr_t)fi->fh;
    const std::string &p = h->path;
    long ms;
    {
        std::lock_guard lk(g_sim->mu);
        ms = g_sim->takeDelay(p);
    }
    sleepMs(ms);
    std::lock_guard lk(g_sim->mu);
    g_sim->applyPending();
    std::string_view data(buf, size);
    Node n = g_sim->resolve(p);
    int rc;
    if (n.type != Node::Attr)
        rc = -ENODEV;
    else if (int err = g_sim->takeInjection(p, Sim::Op::Write))
        rc = -err;
    else {
        g_sim->callerPid = fuse_get_context()->pid;
        rc = g_sim->writeTo(n, p, data);
        g_sim->callerPid = 0;
    }
    // Success reports the whole buffer as written, whatever writeTo returned at or above zero.
    long result = rc < 0 ? rc : (long)size;
    g_sim->logAccess("write", p, data, result);
    return (int)result;
}

// Installed for SIGUSR1 by serve; ends fuse_loop so main can unmount and exit.
void onQuitSignal(int)
{
    if (g_fuse) fuse_exit(g_fuse);
}

// Exits with status 2, the same status main's callers see for any command-line error.
[[noreturn]] void usage(const char *msg)
{
    if (msg) fprintf(stderr, "klvsim: %s\n", msg);
    fprintf(stderr, "usage: klvsim [--controller FAMILY[:app|:bl]]... [--module 100|mt]...\n"
                    "              [--table FAMILY=FILE]... [--driver-version FAMILY=TEXT]...\n"
                    "              [--no-auto-unmount] [--debug] --control SOCKET MOUNTPOINT\n");
    exit(2);
}

// Only the settings that decide how klvsim runs; everything else goes straight into the Sim while
// parsing.
struct Options {
    std::string control, mountpoint;
    std::vector<std::pair<int, Mode>> controllers;
    bool autoUnmount = true, debug = false;
};

// The command line. What only configures the model goes straight into `sim`;
// the controllers are started once every option has been read.
Options parseOptions(int argc, char **argv, Sim &sim)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage((a + " needs a value").c_str());
            return argv[++i];
        };
        if (a == "--controller") {
            std::string v = value();
            // "200:bl" yields family "200" and mode "bl"; "300" without a colon yields mode "app".
            std::string fam = v.substr(0, v.find(':'));
            std::string m = v.find(':') == std::string::npos ? "app" : v.substr(v.find(':') + 1);
            int f = parseFamily(fam);
            if (!f || (m != "app" && m != "bl")) usage(("bad --controller " + v).c_str());
            o.controllers.emplace_back(f, m == "bl" ? Mode::Bl : Mode::App);
        } else if (a == "--module") {
            std::string v = value();
            if (v == "100")
                sim.module(MODULE_100).forced = true;
            else if (v == "mt")
                sim.module(MODULE_MT).forced = true;
            else
                usage(("bad --module " + v).c_str());
        } else if (a == "--table") {
            std::string v = value();
            size_t eq = v.find('=');
            // A value without "=" gets family 0, which usage then rejects.
            int f = eq == std::string::npos ? 0 : parseFamily(v.substr(0, eq));
            if (!f) usage(("bad --table " + v).c_str());
            sim.tablePath[f] = v.substr(eq + 1);
        } else if (a == "--driver-version") {
            std::string v = value();
            size_t eq = v.find('=');
            std::string fam = v.substr(0, eq);
            if (eq == std::string::npos ||
                (fam != "100" && fam != "mt" && fam != "200" && fam != "300"))
                usage(("bad --driver-version " + v).c_str());
            // "mt", "200" and "300" all set the version of the MT module.
            sim.module(fam == "100" ? MODULE_100 : MODULE_MT).driverVersion = v.substr(eq + 1);
        } else if (a == "--control") {
            o.control = value();
        } else if (a == "--no-auto-unmount") {
            o.autoUnmount = false;
        } else if (a == "--debug") {
            o.debug = true;
        } else if (a == "-h" || a == "--help") {
            usage(nullptr);
        } else if (!a.empty() && a[0] == '-') {
            usage(("unknown option " + a).c_str());
        } else if (o.mountpoint.empty()) {
            o.mountpoint = a;
        } else {
            usage("more than one mount point");
        }
    }
    // Both the control socket and a mount point are required; usage exits otherwise.
    if (o.control.empty() || o.mountpoint.empty()) usage("--control and MOUNTPOINT are needed");
    return o;
}

// setMode creates each controller and loads its table, which can throw; the message is printed and
// main exits with 1.
bool startControllers(Sim &sim, const Options &o)
{
    try {
        for (auto [fam, mode] : o.controllers)
            sim.setMode(fam, mode);
    } catch (const std::exception &e) {
        fprintf(stderr, "klvsim: %s\n", e.what());
        return false;
    }
    return true;
}

// The filesystem, mounted; null after saying why not.
struct fuse *mountFuse(const Options &o)
{
    // Static, so the operations table stays alive for the whole program.
    static struct fuse_operations ops {
    };
    ops.init = opInit;
    ops.getattr = opGetattr;
    ops.readdir = opReaddir;
    ops.open = opOpen;
    ops.release = opRelease;
    ops.read = opRead;
    ops.write = opWrite;
    ops.truncate = opTruncate;
    ops.create = opCreate;
    ops.mknod = opMknod;

    // auto_unmount has the mount taken down when this process dies.
    std::vector<std::string> fargs = {"klvsim", "-o", "fsname=klvsim,subtype=klvsim"};
    if (o.autoUnmount) fargs.back() += ",auto_unmount";
    if (o.debug) fargs.push_back("-d");
    std::vector<char *> fargv;
    for (auto &s : fargs)
        fargv.push_back(s.data());
    struct fuse_args args = FUSE_ARGS_INIT((int)fargv.size(), fargv.data());
    struct fuse *f = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!f) {
        fprintf(stderr, "klvsim: fuse_new failed\n");
        return nullptr;
    }
    if (fuse_mount(f, o.mountpoint.c_str()) != 0) {
        fprintf(stderr, "klvsim: cannot mount on %s\n", o.mountpoint.c_str());
        return nullptr;
    }
    return f;
}

// Serves the mount and, on a thread of its own, the control socket until a
// signal or a quit command ends the loop; then unmounts. The loop's result.
int serve(int listenFd)
{
    // FUSE's own handlers stop the loop on SIGTERM, SIGINT and SIGHUP; SIGUSR1 is added for the
    // quit command.
    struct fuse_session *se = fuse_get_session(g_fuse);
    fuse_set_signal_handlers(se);
    struct sigaction sa {
    };
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);

    // Signals go to the FUSE thread, so that they interrupt its read.
    sigset_t block, old;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaddset(&block, s);
    // Blocking these signals before the control thread starts makes it inherit the mask; restoring
    // the mask afterwards leaves the FUSE thread as the only one that receives them.
    pthread_sigmask(SIG_BLOCK, &block, &old);
    pthread_t fuseThread = pthread_self();
    std::thread([listenFd, fuseThread] {
        controlServe(*g_sim, listenFd, [fuseThread] {
            // Repeat: a signal landing just before the loop blocks in read is lost.
            for (;;) {
                // This loop never returns; the process ends through main's _exit once fuse_loop
                // has stopped.
                pthread_kill(fuseThread, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    int rc = fuse_loop(g_fuse);
    fuse_remove_signal_handlers(se);
    fuse_unmount(g_fuse);
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    // Whoever started us (a test, a script) may die without a word: go down
    // with it, through the signal handler that unmounts, never leaving a
    // dead mount behind.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Features must be registered before options are parsed, because starting a controller runs
    // the create hooks and table keywords from the registry.
    registerFeatures(registry());
    // Static, so the model outlives main's frame for control threads still using it at _exit.
    static Sim sim;
    g_sim = &sim;
    g_startTime = time(nullptr);
    sim.tableDir = KLVSIM_TABLE_DIR;

    const Options opts = parseOptions(argc, argv, sim);
    if (!startControllers(sim, opts)) return 1;

    std::string err;
    // From here on every failure path removes the socket file again.
    int listenFd = controlListen(opts.control, err);
    if (listenFd < 0) {
        fprintf(stderr, "klvsim: %s\n", err.c_str());
        return 1;
    }
    g_fuse = mountFuse(opts);
    if (!g_fuse) {
        unlink(opts.control.c_str());
        return 1;
    }
    int rc = serve(listenFd);
    unlink(opts.control.c_str());
    // _exit skips stdio flushing, so buffered output is flushed first.
    fflush(nullptr);
    // Control threads may still hold the model: leave without destructors.
    _exit(rc == 0 ? 0 : 1);
}
