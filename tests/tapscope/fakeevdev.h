// A stand-in evdev touch device for the tests: one file in a FUSE mount that
// answers the evdev read requests and hands out queued input_event records.
#pragma once

#include <linux/input.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeEvdevDescription {
    int version = 0x010001;
    input_id id{0x0003, 0x1234, 0x5678, 0x0111};
    std::string name = "Fake Touch Screen";
    // Codes per event type; the type bits follow from the keys (and EV_SYN).
    std::map<int, std::vector<int>> codes;
    std::map<int, input_absinfo> axes;
    int versionError = 0; // errno for the version request; 0 answers it
    int mtSlotsError = 0; // errno for EVIOCGMTSLOTS; 0 answers it
    // How many slots EVIOCGMTSLOTS fills in; -1: those of ABS_MT_SLOT's range.
    int mtSlotsAnswered = -1;

    // A protocol-B touch screen: 60 slots, 0..4095 in both directions.
    static FakeEvdevDescription touchScreen();
};

class FakeEvdev
{
public:
    explicit FakeEvdev(FakeEvdevDescription description = FakeEvdevDescription::touchScreen());
    ~FakeEvdev(); // unmounts, even if the test failed
    FakeEvdev(const FakeEvdev &) = delete;
    FakeEvdev &operator=(const FakeEvdev &) = delete;

    bool mounted() const { return session_ != nullptr; }
    const std::string &mountPoint() const { return mountPoint_; }
    const std::string &path() const { return path_; }

    void queue(const std::vector<input_event> &events);
    void queue(uint16_t type, uint16_t code, int32_t value) { queue({event(type, code, value)}); }
    static input_event event(uint16_t type, uint16_t code, int32_t value);
    // Reads fail with err from now on (0 ends that).
    void failReads(int err);

    // Like the kernel, the device keeps the multi-touch state that the
    // records it hands out describe (current slot; tracking id, -1 when free,
    // and positions of each slot), and EVIOCGMTSLOTS answers from it. These
    // change that state without a record for the reader: fingers put down
    // before it opened the device, or records lost in an overrun, after which
    // what was still unread is gone too and the reader finds SYN_DROPPED.
    void changeState(const std::vector<input_event> &events);
    void overrun(const std::vector<input_event> &lost);
    int32_t slotValue(int slot, int code) const;

    // Records queued and not yet handed to a reader.
    size_t unread() const;
    // A reader has polled the device: it waits for records.
    bool polled() const { return polled_; }
    int openCount() const { return openCount_; }
    bool grabbed() const;
    // "open", "release", "grab 1 -> 0", "ungrab -> 0" ..., in order.
    std::vector<std::string> log() const;

    // FUSE callbacks (public for the C operation table).
    struct Ops;

private:
    struct PendingRead {
        void *req;
        size_t size;
    };
    void serveLocked();
    // Queues records after the unread ones (or in their place) and wakes the reader.
    void deliver(const std::vector<input_event> &events, bool replaceUnread);
    void applyLocked(const input_event &ev);
    int32_t slotValueLocked(int slot, int code) const;
    int slotCount() const;
    int answeredSlots() const;

    FakeEvdevDescription description_;
    std::string mountPoint_;
    std::string path_;
    struct fuse_session *session_ = nullptr;
    std::thread loop_;
    std::atomic<bool> loopDone_{false};

    mutable std::mutex mutex_;
    std::deque<input_event> events_;
    std::vector<PendingRead> pending_;
    struct fuse_pollhandle *pollHandle_ = nullptr;
    int readError_ = 0;
    uint64_t nextFh_ = 0;
    uint64_t grabOwner_ = 0; // fh that holds the grab, 0 = none
    std::atomic<int> openCount_{0};
    std::atomic<bool> polled_{false};
    bool registering_ = false; // loop thread only
    std::vector<std::string> log_;
    int currentSlot_ = 0;
    std::map<std::pair<int, int>, int32_t> slotValues_; // (slot, code); unset as below
};
