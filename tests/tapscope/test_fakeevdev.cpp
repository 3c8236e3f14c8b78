// The test device must answer like a kernel evdev node, or the other tests
// prove nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fakeevdev.h"
#include "waituntil.h"

namespace
{

class FakeEvdevTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
        ASSERT_TRUE(dev.mounted());
    }
    FakeEvdev dev;
};

TEST_F(FakeEvdevTest, AnswersQueriesWithKernelLengths)
{
    int fd = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    int version = 0;
    EXPECT_EQ(ioctl(fd, EVIOCGVERSION, &version), 0);
    EXPECT_EQ(version, 0x010001);

    input_id id{};
    EXPECT_EQ(ioctl(fd, EVIOCGID, &id), 0);
    EXPECT_EQ(id.vendor, 0x1234);

    char name[256];
    memset(name, 'x', sizeof name);
    EXPECT_EQ(ioctl(fd, EVIOCGNAME(sizeof name), name), 18); // "Fake Touch Screen" and its zero
    EXPECT_STREQ(name, "Fake Touch Screen");
    memset(name, 'x', sizeof name);
    EXPECT_EQ(ioctl(fd, EVIOCGNAME(4), name), 4); // cut, not terminated
    EXPECT_EQ(std::string(name, 5), "Fakex");

    unsigned char bits[767];
    memset(bits, 0, sizeof bits);
    EXPECT_EQ(ioctl(fd, EVIOCGBIT(0, 31), bits), 8);
    EXPECT_EQ(bits[0], (1 << EV_SYN) | (1 << EV_KEY) | (1 << EV_ABS));
    EXPECT_EQ(ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits), 96);
    EXPECT_TRUE(bits[BTN_TOUCH / 8] & (1 << (BTN_TOUCH % 8)));
    EXPECT_EQ(ioctl(fd, EVIOCGBIT(EV_REP, sizeof bits), bits), -1);
    EXPECT_EQ(errno, EINVAL);

    input_absinfo abs{};
    EXPECT_EQ(ioctl(fd, EVIOCGABS(ABS_MT_SLOT), &abs), 0);
    EXPECT_EQ(abs.maximum, 59);

    // By value the grab cannot cross FUSE: the reason for the test shim.
    EXPECT_EQ(ioctl(fd, EVIOCGRAB, 1UL), -1);
    close(fd);
}

TEST_F(FakeEvdevTest, GrabByPointerIsExclusiveAndEndsWithTheFile)
{
    int a = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    int b = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    int on = 1;
    EXPECT_EQ(ioctl(a, EVIOCGRAB, &on), 0);
    EXPECT_TRUE(dev.grabbed());
    EXPECT_EQ(ioctl(b, EVIOCGRAB, &on), -1);
    EXPECT_EQ(errno, EBUSY);
    close(a);
    close(b);
    waitUntil([&] { return dev.openCount() == 0; }, std::chrono::seconds(1));
    EXPECT_FALSE(dev.grabbed());
    EXPECT_EQ(dev.openCount(), 0);
}

TEST_F(FakeEvdevTest, HandsOutWholeRecords)
{
    int fd = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    char buf[1024];
    EXPECT_EQ(read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EAGAIN);

    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    std::thread later([this] {
        usleep(50000);
        dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1),
                   FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 5),
                   FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    });
    EXPECT_EQ(poll(&p, 1, 2000), 1); // woken by the queue, not by the timeout
    later.join();
    EXPECT_EQ(read(fd, buf, sizeof(input_event) + 10), static_cast<ssize_t>(sizeof(input_event)));
    EXPECT_EQ(read(fd, buf, sizeof buf), static_cast<ssize_t>(2 * sizeof(input_event)));
    input_event ev;
    memcpy(&ev, buf, sizeof ev);
    EXPECT_EQ(ev.code, ABS_MT_TRACKING_ID);
    EXPECT_EQ(ev.value, 5);
    close(fd);
}

// EVIOCGMTSLOTS as the grab shim passes it to the device: read and write.
int mtSlots(int fd, std::vector<__s32> &buffer)
{
    const size_t size = buffer.size() * sizeof buffer[0];
    return ioctl(fd, _IOC(_IOC_READ | _IOC_WRITE, 'E', _IOC_NR(EVIOCGMTSLOTS(0)), size),
                 buffer.data());
}

TEST_F(FakeEvdevTest, SlotStateFollowsTheRecordsAsTheKernelKeepsIt)
{
    int fd = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Unread, lost or never handed out: the state follows all of them.
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1),
               FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 7),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 300)});
    dev.changeState({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 2),
                     FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 9),
                     FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 60), // out of range: ignored
                     FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 400)});

    input_absinfo slot{};
    EXPECT_EQ(ioctl(fd, EVIOCGABS(ABS_MT_SLOT), &slot), 0);
    EXPECT_EQ(slot.value, 2);
    EXPECT_EQ(slot.maximum, 59);

    // The code, then one value a slot; a short buffer gets the first slots.
    std::vector<__s32> ids(1 + 3, 55);
    ids[0] = ABS_MT_TRACKING_ID;
    EXPECT_EQ(mtSlots(fd, ids), 0);
    EXPECT_EQ(ids, (std::vector<__s32>{ABS_MT_TRACKING_ID, -1, 7, 9}));
    std::vector<__s32> ys(1 + 61, 55);
    ys[0] = ABS_MT_POSITION_Y;
    EXPECT_EQ(mtSlots(fd, ys), 0);
    EXPECT_EQ(ys[3], 400);
    EXPECT_EQ(ys[60], 0);
    EXPECT_EQ(ys[61], 55); // past the device's 60 slots: left alone

    std::vector<__s32> notMt{ABS_X, 0};
    EXPECT_EQ(mtSlots(fd, notMt), -1);
    EXPECT_EQ(errno, EINVAL);
    // As the kernel's request number alone, the code cannot reach the device.
    EXPECT_EQ(ioctl(fd, EVIOCGMTSLOTS(sizeof ids[0] * ids.size()), ids.data()), -1);

    // An overrun: what was unread is gone, SYN_DROPPED comes in its place.
    dev.overrun({FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1)});
    dev.queue(EV_SYN, SYN_REPORT, 0);
    input_event got[4];
    EXPECT_EQ(read(fd, got, sizeof got), static_cast<ssize_t>(2 * sizeof got[0]));
    EXPECT_EQ(got[0].type, EV_SYN);
    EXPECT_EQ(got[0].code, SYN_DROPPED);
    EXPECT_EQ(got[1].code, SYN_REPORT);
    EXPECT_EQ(dev.slotValue(2, ABS_MT_TRACKING_ID), -1);
    EXPECT_EQ(dev.slotValue(1, ABS_MT_TRACKING_ID), 7);
    close(fd);
}

TEST(FakeEvdevRefusing, SlotQueriesFailWithTheGivenError)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    FakeEvdevDescription d = FakeEvdevDescription::touchScreen();
    d.mtSlotsError = ENOTTY;
    FakeEvdev dev(d);
    ASSERT_TRUE(dev.mounted());
    int fd = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::vector<__s32> ids{ABS_MT_TRACKING_ID, 0};
    EXPECT_EQ(mtSlots(fd, ids), -1);
    EXPECT_EQ(errno, ENOTTY);
    close(fd);
}

TEST_F(FakeEvdevTest, BlockingReadWaitsForRecords)
{
    int fd = open(dev.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::thread later([this] {
        usleep(50000);
        dev.queue(EV_SYN, SYN_REPORT, 0);
    });
    char buf[1024];
    EXPECT_EQ(read(fd, buf, sizeof buf), static_cast<ssize_t>(sizeof(input_event)));
    later.join();
    close(fd);
}

} // namespace
