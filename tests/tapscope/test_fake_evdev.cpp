// The test device must answer like a kernel evdev node, or the other tests
// prove nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "fake_evdev.h"

namespace
{

// Each test gets a fresh mount: the fixture's FakeEvdev is built before SetUp and unmounted when
// the test object is destroyed, even after a failure.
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

    // The expected lengths are those of kernel bitmaps on a 64-bit build, rounded up to whole
    // 8-byte longs. EV_MAX's 31 bits fill one long (8 bytes), and KEY_MAX's 767 bits fill twelve
    // (96 bytes). The answer is that length even when the buffer is larger.
    unsigned char bits[767];
    memset(bits, 0, sizeof bits);
    EXPECT_EQ(ioctl(fd, EVIOCGBIT(0, 31), bits), 8);
    EXPECT_EQ(bits[0], (1 << EV_SYN) | (1 << EV_KEY) | (1 << EV_ABS));
    EXPECT_EQ(ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits), 96);
    EXPECT_TRUE(bits[BTN_TOUCH / 8] & (1 << (BTN_TOUCH % 8)));
    // A type that the device does not report is refused with EINVAL.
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
    // The flag is passed by pointer, the form the grab shim uses.
    EXPECT_EQ(ioctl(a, EVIOCGRAB, &on), 0);
    EXPECT_TRUE(dev.grabbed());
    // While a holds the grab, another open file of the same device gets EBUSY.
    EXPECT_EQ(ioctl(b, EVIOCGRAB, &on), -1);
    EXPECT_EQ(errno, EBUSY);
    close(a);
    close(b);
    // The release reaches the device after close returns, so the test waits up to a second (100 ×
    // 10 ms) for openCount to reach 0 before checking that the grab ended.
    for (int i = 0; i < 100 && dev.openCount() > 0; ++i)
        usleep(10000);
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
    // With a timeout of 0, poll reports nothing while the queue is empty.
    EXPECT_EQ(poll(&p, 1, 0), 0);
    std::thread later([this] {
        usleep(50000);
        dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1),
                   FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 5),
                   FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    });
    EXPECT_EQ(poll(&p, 1, 2000), 1); // woken by the queue, not by the timeout
    later.join();
    // A read with room for one record plus 10 bytes gets exactly one record. The other two stay
    // queued and come with the next read.
    EXPECT_EQ(read(fd, buf, sizeof(input_event) + 10), static_cast<ssize_t>(sizeof(input_event)));
    EXPECT_EQ(read(fd, buf, sizeof buf), static_cast<ssize_t>(2 * sizeof(input_event)));
    input_event ev;
    // buf starts with the second queued record, the tracking id.
    memcpy(&ev, buf, sizeof ev);
    EXPECT_EQ(ev.code, ABS_MT_TRACKING_ID);
    EXPECT_EQ(ev.value, 5);
    close(fd);
}

TEST_F(FakeEvdevTest, BlockingReadWaitsForRecords)
{
    // Without O_NONBLOCK, the read stays pending until the other thread queues a record 50 ms
    // later.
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
