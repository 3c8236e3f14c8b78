// Serves a fake evdev input device through a low-level FUSE filesystem: a mount directory with one
// file, event0, whose read, poll and ioctl answers follow the kernel's evdev interface for a
// FakeEvdevDescription. The constructor mounts on a fresh scratch directory and runs
// fuse_session_loop on its own thread, where all the Ops callbacks run. Tests call queue, overrun,
// changeState and failReads from their own threads. mutex_ guards the event queue, the waiting
// reads, the grab owner, the multitouch slot state and the log. Delivered events first update the
// slot state, then serveLocked hands them to waiting reads and any registered poll is notified.
// The destructor stops the loop, answers any read still waiting with EINTR and removes the
// directory.
#define FUSE_USE_VERSION 35
#include "fakeevdev.h"
#include "scratchdir.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{

// The root is FUSE_ROOT_ID and the one file takes the next inode.
constexpr fuse_ino_t kFileIno = 2;
constexpr const char *kFileName = "event0";
// Breaks the loop's read at teardown.
int wakeSignal()
{
    // A real-time signal, computed at run time because SIGRTMIN is not a constant in glibc.
    return SIGRTMIN + 3;
}

// Highest code of each type that the kernel keeps bits for.
int maxCode(int type)
{
    // These bound the bitmask sizes answered for EVIOCGBIT; type 0 asks for the event types
    // themselves.
    switch (type) {
    case 0:
        return EV_MAX;
    case EV_KEY:
        return KEY_MAX;
    case EV_REL:
        return REL_MAX;
    case EV_ABS:
        return ABS_MAX;
    case EV_MSC:
        return MSC_MAX;
    case EV_SW:
        return SW_MAX;
    case EV_LED:
        return LED_MAX;
    case EV_SND:
        return SND_MAX;
    case EV_FF:
        return FF_MAX;
    default:
        return -1; // the kernel refuses the bits of other types
    }
}

FakeEvdev *self(fuse_req_t req)
{
    return static_cast<FakeEvdev *>(fuse_req_userdata(req));
}

void fileAttr(fuse_ino_t ino, struct stat *st)
{
    memset(st, 0, sizeof *st);
    st->st_ino = ino;
    if (ino == FUSE_ROOT_ID) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    } else {
        st->st_mode = S_IFREG | 0644;
        st->st_nlink = 1;
    }
}

} // namespace

// A single-touch and 60-slot multitouch screen with 0..4095 positions. Each absinfo lists value,
// minimum, maximum, fuzz, flat and resolution, so the slot axis maximum of 59 gives slotCount()
// 60.
FakeEvdevDescription FakeEvdevDescription::touchScreen()
{
    FakeEvdevDescription d;
    d.codes[EV_KEY] = {BTN_TOUCH};
    d.codes[EV_ABS] = {
        ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID};
    d.axes[ABS_X] = {0, 0, 4095, 0, 0, 0};
    d.axes[ABS_Y] = {0, 0, 4095, 0, 0, 0};
    d.axes[ABS_MT_SLOT] = {0, 0, 59, 0, 0, 0};
    d.axes[ABS_MT_POSITION_X] = {0, 0, 4095, 0, 0, 0};
    d.axes[ABS_MT_POSITION_Y] = {0, 0, 4095, 0, 0, 0};
    d.axes[ABS_MT_TRACKING_ID] = {0, 0, 65535, 0, 0, 0};
    return d;
}

input_event FakeEvdev::event(uint16_t type, uint16_t code, int32_t value)
{
    // The timestamp stays zero; only type, code and value are set.
    input_event ev{};
    ev.type = type;
    ev.code = code;
    ev.value = value;
    return ev;
}

struct FakeEvdev::Ops {
    static void lookup(fuse_req_t req, fuse_ino_t parent, const char *name)
    {
        if (parent != FUSE_ROOT_ID || strcmp(name, kFileName) != 0) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        fuse_entry_param e;
        memset(&e, 0, sizeof e);
        // Entry and attribute timeouts stay zero, so the kernel asks again on each lookup.
        e.ino = kFileIno;
        fileAttr(kFileIno, &e.attr);
        fuse_reply_entry(req, &e);
    }

    static void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *)
    {
        if (ino != FUSE_ROOT_ID && ino != kFileIno) {
            fuse_reply_err(req, ENOENT);
            return;
        }
        struct stat st;
        fileAttr(ino, &st);
        fuse_reply_attr(req, &st, 0);
    }

    static void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *)
    {
        if (ino != FUSE_ROOT_ID) {
            fuse_reply_err(req, ENOTDIR);
            return;
        }
        const char *names[] = {".", "..", kFileName};
        const fuse_ino_t inos[] = {FUSE_ROOT_ID, FUSE_ROOT_ID, kFileIno};
        std::vector<char> buf(size);
        size_t used = 0;
        // off is the index of the next entry, and each entry is given offset i + 1, so a later
        // call starting there resumes after it. fuse_add_direntry reports the size an entry needs
        // even when it does not fit, so a larger n stops the listing and that entry waits for the
        // next call.
        for (off_t i = off; i < 3; ++i) {
            struct stat st;
            fileAttr(inos[i], &st);
            size_t n = fuse_add_direntry(req, buf.data() + used, size - used, names[i], &st, i + 1);
            if (n > size - used) break;
            used += n;
        }
        fuse_reply_buf(req, buf.data(), used);
    }

    static void open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi)
    {
        if (ino != kFileIno) {
            fuse_reply_err(req, EISDIR);
            return;
        }
        FakeEvdev *d = self(req);
        {
            std::lock_guard<std::mutex> lock(d->mutex_);
            // Handles start at 1 and each open gets a new one, so 0 can mean that nobody holds the
            // grab.
            fi->fh = ++d->nextFh_;
            d->log_.push_back("open");
        }
        // direct_io sends each read to the read handler instead of the page cache, and nonseekable
        // matches a device without a file position.
        fi->direct_io = 1;
        fi->nonseekable = 1;
        ++d->openCount_;
        fuse_reply_open(req, fi);
    }

    static void release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi)
    {
        FakeEvdev *d = self(req);
        {
            std::lock_guard<std::mutex> lock(d->mutex_);
            // Closing the file ends its grab, as evdev does.
            if (d->grabOwner_ == fi->fh) d->grabOwner_ = 0;
            d->log_.push_back("release");
        }
        --d->openCount_;
        fuse_reply_err(req, 0);
    }

    static void interrupted(fuse_req_t req, void *data)
    {
        FakeEvdev *d = static_cast<FakeEvdev *>(data);
        if (d->registering_) return; // the read handler answers it itself
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(d->mutex_);
            auto it = std::find_if(d->pending_.begin(), d->pending_.end(),
                                   [req](const PendingRead &p) { return p.req == req; });
            if (it != d->pending_.end()) {
                d->pending_.erase(it);
                found = true;
            }
        }
        if (found) fuse_reply_err(req, EINTR);
    }

    static void read(fuse_req_t req, fuse_ino_t, size_t size, off_t, fuse_file_info *fi)
    {
        FakeEvdev *d = self(req);
        std::unique_lock<std::mutex> lock(d->mutex_);
        // An error set by failReads answers every read, even with events queued; failReads(0)
        // restores normal reads.
        if (d->readError_) {
            int err = d->readError_;
            lock.unlock();
            fuse_reply_err(req, err);
            return;
        }
        // A buffer too small for one record gets EINVAL.
        if (size < sizeof(input_event)) {
            lock.unlock();
            fuse_reply_err(req, EINVAL);
            return;
        }
        if (d->events_.empty()) {
            // fi->flags holds the open flags, so a file opened with O_NONBLOCK gets EAGAIN on an
            // empty queue.
            if (fi->flags & O_NONBLOCK) {
                lock.unlock();
                fuse_reply_err(req, EAGAIN);
                return;
            }
            // A blocking read waits for a queue() or a signal. Interrupts are
            // handled on this thread, so none can come before it is listed.
            lock.unlock();
            d->registering_ = true;
            // If the request was already interrupted, libfuse calls interrupted from inside this
            // call. registering_ makes that call return at once, and fuse_req_interrupted below
            // answers EINTR here.
            fuse_req_interrupt_func(req, interrupted, d);
            d->registering_ = false;
            if (fuse_req_interrupted(req)) {
                fuse_reply_err(req, EINTR);
                return;
            }
            // Events may have arrived while the lock was free; in that case serveLocked below
            // answers this read at once.
            lock.lock();
        }
        // A read with events ready also goes through pending_, so all answers come from
        // serveLocked in arrival order.
        d->pending_.push_back({req, size});
        // release passes the held lock to serveLocked, which adopts and then unlocks it.
        lock.release();
        d->serveLocked();
    }

    static void poll(fuse_req_t req, fuse_ino_t, fuse_file_info *, fuse_pollhandle *ph)
    {
        FakeEvdev *d = self(req);
        unsigned revents = 0;
        d->polled_ = true;
        {
            std::lock_guard<std::mutex> lock(d->mutex_);
            // Only the latest handle is kept, and an older one is destroyed without notification.
            // A null ph asks only for the present state.
            if (ph) {
                if (d->pollHandle_) fuse_pollhandle_destroy(d->pollHandle_);
                d->pollHandle_ = ph;
            }
            if (!d->events_.empty()) revents |= POLLIN | POLLRDNORM;
            // A read error also reports readable, so a poller wakes and its read sees the error.
            if (d->readError_) revents |= POLLIN | POLLERR;
        }
        fuse_reply_poll(req, revents);
    }

    static void ioctl(fuse_req_t req, fuse_ino_t, unsigned int cmd, void *, fuse_file_info *fi,
                      unsigned flags, const void *in, size_t inSize, size_t outSize)
    {
        FakeEvdev *d = self(req);
        const FakeEvdevDescription &desc = d->description_;
        if (flags & FUSE_IOCTL_COMPAT) {
            fuse_reply_err(req, ENOSYS);
            return;
        }
        // Only evdev ('E') requests are served. The variable-length ones (name, bits, axes, slots)
        // are matched by number and direction below, since their encoded size varies.
        const unsigned nr = _IOC_NR(cmd);
        if (_IOC_TYPE(cmd) != 'E') {
            fuse_reply_err(req, ENOTTY);
            return;
        }
        if (cmd == EVIOCGVERSION) {
            if (desc.versionError) {
                fuse_reply_err(req, desc.versionError);
                return;
            }
            // Fixed-size answers are cut to the caller's output size.
            fuse_reply_ioctl(req, 0, &desc.version, std::min(outSize, sizeof desc.version));
            return;
        }
        if (cmd == EVIOCGID) {
            fuse_reply_ioctl(req, 0, &desc.id, std::min(outSize, sizeof desc.id));
            return;
        }
        if (cmd == EVIOCGRAB) {
            // Reaches here only through the test shim, which passes the flag by pointer.
            int on = 0;
            if (inSize >= sizeof on) memcpy(&on, in, sizeof on);
            int result = 0;
            {
                std::lock_guard<std::mutex> lock(d->mutex_);
                // A second grab from any handle, even the owner's, fails with EBUSY, and an ungrab
                // from a handle that does not hold the grab fails with EINVAL. Each attempt is
                // logged with its result, such as "grab -> 0".
                if (on) {
                    if (d->grabOwner_)
                        result = EBUSY;
                    else
                        d->grabOwner_ = fi->fh;
                } else if (d->grabOwner_ != fi->fh) {
                    result = EINVAL;
                } else {
                    d->grabOwner_ = 0;
                }
                d->log_.push_back(std::string(on ? "grab" : "ungrab") + " -> " +
                                  std::to_string(result));
            }
            if (result)
                fuse_reply_err(req, result);
            else
                fuse_reply_ioctl(req, 0, nullptr, 0);
            return;
        }
        if (_IOC_DIR(cmd) == _IOC_READ && nr == _IOC_NR(EVIOCGNAME(0))) {
            // Like the kernel: the name and its zero, cut to the buffer, count returned.
            size_t n = std::min(desc.name.size() + 1, outSize);
            fuse_reply_ioctl(req, static_cast<int>(n), desc.name.c_str(), n);
            return;
        }
        // EVIOCGBIT adds the event type to a base number, so masking with EV_MAX separates the
        // two.
        if (_IOC_DIR(cmd) == _IOC_READ && (nr & ~EV_MAX) == _IOC_NR(EVIOCGBIT(0, 0))) {
            const int type = nr & EV_MAX;
            const int max = maxCode(type);
            if (max < 0) {
                fuse_reply_err(req, EINVAL);
                return;
            }
            // The size is rounded up to whole 64-bit words: a max of 63 gives one word and 64
            // gives two.
            const size_t longs = (static_cast<size_t>(max) + 1 + 63) / 64;
            std::vector<unsigned char> bits(longs * sizeof(long), 0);
            auto set = [&](int bit) {
                // Byte i holds codes 8i to 8i+7, lowest bit first, which is a little-endian long
                // array's layout. Codes out of range are dropped.
                if (bit >= 0 && bit <= max)
                    bits[bit / 8] |= static_cast<unsigned char>(1 << (bit % 8));
            };
            // Type 0 reports EV_SYN plus each type that has codes in the description.
            if (type == 0) {
                set(EV_SYN);
                for (const auto &entry : desc.codes)
                    set(entry.first);
            } else if (auto it = desc.codes.find(type); it != desc.codes.end()) {
                for (int code : it->second)
                    set(code);
            }
            const size_t n = std::min(bits.size(), outSize);
            fuse_reply_ioctl(req, static_cast<int>(n), bits.data(), n);
            return;
        }
        if (_IOC_DIR(cmd) == _IOC_READ && (nr & ~ABS_MAX) == _IOC_NR(EVIOCGABS(0))) {
            input_absinfo info{};
            if (auto it = desc.axes.find(nr & ABS_MAX); it != desc.axes.end()) info = it->second;
            // The slot axis reports the current slot from applied events, not the description's
            // value.
            if ((nr & ABS_MAX) == ABS_MT_SLOT) {
                std::lock_guard<std::mutex> lock(d->mutex_);
                info.value = d->currentSlot_;
            }
            // An axis missing from the description answers all zeros.
            fuse_reply_ioctl(req, 0, &info, std::min(outSize, sizeof info));
            return;
        }
        if (nr == _IOC_NR(EVIOCGMTSLOTS(0))) {
            mtSlots(req, d, in, inSize, outSize);
            return;
        }
        fuse_reply_err(req, EINVAL);
    }

    // The kernel takes the wanted code from the buffer although the request
    // only reads; FUSE passes it only when the request also writes, which
    // the test shim makes it do. The reply is the kernel's layout: the code,
    // then one value for each slot that fits (the rest left as they were).
    static void mtSlots(fuse_req_t req, FakeEvdev *d, const void *in, size_t inSize, size_t outSize)
    {
        // An injected error answers first. With no slots answered, or buffers too small for the
        // code, the request fails with EINVAL.
        if (d->description_.mtSlotsError) {
            fuse_reply_err(req, d->description_.mtSlotsError);
            return;
        }
        __u32 code = 0;
        const int slots = d->answeredSlots();
        if (inSize < sizeof code || outSize < sizeof code || slots <= 0) {
            fuse_reply_err(req, EINVAL);
            return;
        }
        memcpy(&code, in, sizeof code);
        if (code < ABS_MT_TOUCH_MAJOR || code > ABS_MT_TOOL_Y) {
            fuse_reply_err(req, EINVAL);
            return;
        }
        // A 244-byte buffer holds (244 - 4) / 4 = 60 values, capped at the slots answered. The
        // reply carries the code and n values only.
        const size_t n =
            std::min((outSize - sizeof code) / sizeof(__s32), static_cast<size_t>(slots));
        std::vector<__s32> reply(1 + n);
        reply[0] = static_cast<__s32>(code);
        {
            std::lock_guard<std::mutex> lock(d->mutex_);
            for (size_t i = 0; i < n; ++i)
                reply[1 + i] = d->slotValueLocked(static_cast<int>(i), static_cast<int>(code));
        }
        fuse_reply_ioctl(req, 0, reply.data(), reply.size() * sizeof reply[0]);
    }
};

int FakeEvdev::slotCount() const
{
    auto it = description_.axes.find(ABS_MT_SLOT);
    // A slot axis maximum of 59 gives 60 slots, and a device without a slot axis has 0.
    return it == description_.axes.end() ? 0 : it->second.maximum + 1;
}

int FakeEvdev::answeredSlots() const
{
    // A negative mtSlotsAnswered means the device's own slot count.
    return description_.mtSlotsAnswered >= 0 ? description_.mtSlotsAnswered : slotCount();
}

int32_t FakeEvdev::slotValueLocked(int slot, int code) const
{
    auto it = slotValues_.find({slot, code});
    if (it != slotValues_.end()) return it->second;
    // A slot never written reads as empty: tracking id -1 and every other value 0.
    return code == ABS_MT_TRACKING_ID ? -1 : 0;
}

int32_t FakeEvdev::slotValue(int slot, int code) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return slotValueLocked(slot, code);
}

void FakeEvdev::applyLocked(const input_event &ev)
{
    // Only EV_ABS multitouch codes change state. ABS_MT_SLOT picks the slot for later values, and
    // per-slot codes are stored in that slot.
    if (ev.type != EV_ABS) return;
    // As the input core does: a slot outside the device's range changes nothing.
    if (ev.code == ABS_MT_SLOT) {
        // With 60 slots, a value of 60 or -1 leaves the current slot as it is.
        if (ev.value >= 0 && ev.value < slotCount()) currentSlot_ = ev.value;
    } else if (ev.code >= ABS_MT_TOUCH_MAJOR && ev.code <= ABS_MT_TOOL_Y) {
        slotValues_[{currentSlot_, ev.code}] = ev.value;
    }
}

void FakeEvdev::serveLocked()
{
    // Called with mutex_ held; hands whole records to the waiting reads.
    std::unique_lock<std::mutex> lock(mutex_, std::adopt_lock);
    std::vector<std::pair<fuse_req_t, std::vector<input_event>>> replies;
    // Reads are answered first come first, each with as many whole records as its size holds; the
    // loop stops when reads or events run out, and the rest waits.
    while (!pending_.empty() && !events_.empty()) {
        PendingRead p = pending_.front();
        pending_.erase(pending_.begin());
        const size_t n = std::min(p.size / sizeof(input_event), events_.size());
        std::vector<input_event> batch(events_.begin(), events_.begin() + static_cast<long>(n));
        events_.erase(events_.begin(), events_.begin() + static_cast<long>(n));
        replies.emplace_back(static_cast<fuse_req_t>(p.req), std::move(batch));
    }
    // Replies go out after unlocking, so no FUSE reply call runs under mutex_.
    lock.unlock();
    for (auto &r : replies)
        fuse_reply_buf(r.first, reinterpret_cast<const char *>(r.second.data()),
                       r.second.size() * sizeof(input_event));
}

FakeEvdev::FakeEvdev(FakeEvdevDescription description) : description_(std::move(description))
{
    // The wake signal only has to interrupt a read; it must not end the process.
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    // sa_flags stays zero, so without SA_RESTART the signal makes the loop's blocking read on the
    // FUSE channel return instead of restarting.
    sa.sa_handler = [](int) {};
    sigaction(wakeSignal(), &sa, nullptr);

    std::string dir = scratchBase() + "/fake-evdev-XXXXXX";
    // If no directory can be made, the constructor returns without a session or a mount.
    if (!mkdtemp(dir.data())) return;
    mountPoint_ = dir;
    path_ = mountPoint_ + "/" + kFileName;

    // Built once for all instances; callbacks left null get libfuse's default replies.
    static const fuse_lowlevel_ops ops = [] {
        fuse_lowlevel_ops o;
        memset(&o, 0, sizeof o);
        o.lookup = Ops::lookup;
        o.getattr = Ops::getattr;
        o.readdir = Ops::readdir;
        o.open = Ops::open;
        o.release = Ops::release;
        o.read = Ops::read;
        o.poll = Ops::poll;
        o.ioctl = Ops::ioctl;
        return o;
    }();
    // auto_unmount: fusermount3 takes the mount down should this process die.
    const char *argv[] = {"fake_evdev", "-o", "fsname=fake_evdev,auto_unmount", nullptr};
    // argc 3 counts the three strings, not the terminating null.
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char **>(argv));
    session_ = fuse_session_new(&args, &ops, sizeof ops, this);
    fuse_opt_free_args(&args);
    if (!session_) {
        rmdir(mountPoint_.c_str());
        return;
    }
    // fusermount3's watchdog keeps the stderr it starts with and, at our exit,
    // complains that the mount it guards is already gone: give it /dev/null.
    const int savedErr = dup(2);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedErr >= 0 && devNull >= 0) dup2(devNull, 2);
    const int mountResult = fuse_session_mount(session_, mountPoint_.c_str());
    // errno is saved at once, before the dup2 and close calls below can change it.
    const int mountErrno = errno;
    if (savedErr >= 0) {
        dup2(savedErr, 2);
        close(savedErr);
    }
    if (devNull >= 0) close(devNull);
    if (mountResult != 0) {
        fprintf(stderr, "fake_evdev: cannot mount on %s: %s\n", mountPoint_.c_str(),
                strerror(mountErrno));
        fuse_session_destroy(session_);
        session_ = nullptr;
        rmdir(mountPoint_.c_str());
        return;
    }
    // Every callback runs on this thread, and loopDone_ tells the destructor that the loop has
    // returned.
    loop_ = std::thread([this] {
        fuse_session_loop(session_);
        loopDone_ = true;
    });
}

FakeEvdev::~FakeEvdev()
{
    if (!session_) return;
    fuse_session_exit(session_);
    fuse_session_unmount(session_);
    // A file still open keeps the connection up; wake the loop so it sees the exit.
    while (!loopDone_) {
        // Each signal interrupts the loop's blocking read so it sees the exit flag. It is repeated
        // every 5 ms because one sent before the thread blocks is lost.
        pthread_kill(loop_.native_handle(), wakeSignal());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    loop_.join();
    {
        // After the join no callback runs any more, so the remaining reads and the poll handle can
        // be settled here.
        std::lock_guard<std::mutex> lock(mutex_);
        for (PendingRead &p : pending_)
            fuse_reply_err(static_cast<fuse_req_t>(p.req), EINTR);
        pending_.clear();
        if (pollHandle_) fuse_pollhandle_destroy(pollHandle_);
        pollHandle_ = nullptr;
    }
    fuse_session_destroy(session_);
    rmdir(mountPoint_.c_str());
}

void FakeEvdev::queue(const std::vector<input_event> &events)
{
    // New events go after the unread ones.
    deliver(events, false);
}

void FakeEvdev::changeState(const std::vector<input_event> &events)
{
    // Only the slot state changes and no event is delivered, so a reader learns of it only through
    // the slot and axis ioctls.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const input_event &ev : events)
        applyLocked(ev);
}

void FakeEvdev::overrun(const std::vector<input_event> &lost)
{
    // The lost events update the slot state, then every unread event is replaced by one
    // SYN_DROPPED, as evdev does when its buffer overflows. A reader that resyncs through the
    // ioctls then sees the state after the loss.
    changeState(lost);
    deliver({event(EV_SYN, SYN_DROPPED, 0)}, true);
}

void FakeEvdev::deliver(const std::vector<input_event> &events, bool replaceUnread)
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (const input_event &ev : events)
        applyLocked(ev);
    if (replaceUnread) events_.clear();
    events_.insert(events_.end(), events.begin(), events.end());
    // The handle is taken and cleared under the lock, so each poll registration is notified at
    // most once, and outside the lock.
    fuse_pollhandle *ph = pollHandle_;
    pollHandle_ = nullptr;
    // release passes the held lock to serveLocked, which unlocks it.
    lock.release();
    serveLocked();
    if (ph) {
        fuse_lowlevel_notify_poll(ph);
        fuse_pollhandle_destroy(ph);
    }
}

void FakeEvdev::failReads(int err)
{
    fuse_pollhandle *ph;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reads already waiting are left waiting; reads and polls that arrive later report err.
        readError_ = err;
        ph = pollHandle_;
        pollHandle_ = nullptr;
    }
    if (ph) {
        fuse_lowlevel_notify_poll(ph);
        fuse_pollhandle_destroy(ph);
    }
}

size_t FakeEvdev::unread() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The count of events queued but not yet read.
    return events_.size();
}

bool FakeEvdev::grabbed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles start at 1, so a nonzero owner means a grab is held.
    return grabOwner_ != 0;
}

std::vector<std::string> FakeEvdev::log() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can inspect it while the device keeps logging.
    return log_;
}
