// klvsim through plain open/read/write on its mount, and its control socket.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "simmount.h"

namespace {

// One sysfs-style store: open (truncating), one write, close. 0 or errno.
int writeAttr(const std::string &path, const std::string &text)
{
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        return errno;
    ssize_t n = write(fd, text.data(), text.size());
    int err = n < 0 ? errno : (n == (ssize_t)text.size() ? 0 : EIO);
    close(fd);
    return err;
}

// Whole file through read() calls. 0 or errno.
int readAttr(const std::string &path, std::string &out)
{
    out.clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return errno;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            int err = errno;
            close(fd);
            return err;
        }
        if (n == 0)
            break;
        out.append(buf, n);
    }
    close(fd);
    return 0;
}

std::string readText(const std::string &path)
{
    std::string s;
    int err = readAttr(path, s);
    EXPECT_EQ(err, 0) << path << ": " << strerror(err);
    return s;
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

const std::string kDev200 = "klv_mt_common/klv200_dev/settings/";

TEST(KlvsimParams, ConfigPairStoresAndLogsExactBytes)
{
    SimMount sim;
    ASSERT_EQ(writeAttr(sim.path(kDev200 + "configID"), "0d\n"), 0);
    EXPECT_EQ(readText(sim.path(kDev200 + "configID")), "0D\n");
    EXPECT_EQ(readText(sim.path(kDev200 + "configDATA")), "0001\n"); // from the table
    ASSERT_EQ(writeAttr(sim.path(kDev200 + "configDATA"), "beEF\n"), 0);
    EXPECT_EQ(readText(sim.path(kDev200 + "configDATA")), "BEEF\n");
    EXPECT_EQ(sim.ctl("param 200 config 0D"), "BEEF");

    auto log = sim.log();
    std::vector<std::string> want = {
        "open configID wt 0",  "write configID 0d\n 3", "open configID r 0",    "read configID 0D\n 3",
        "open configDATA r 0", "read configDATA 0001\n 5", "open configDATA wt 0", "write configDATA beEF\n 5",
        "open configDATA r 0", "read configDATA BEEF\n 5",
    };
    std::vector<std::string> got;
    for (const auto &e : log) {
        EXPECT_EQ(e.path.rfind(kDev200, 0), 0u) << e.path;
        got.push_back(e.op + " " + e.path.substr(kDev200.size()) + " " + e.bytes + " " + std::to_string(e.result));
    }
    EXPECT_EQ(got, want);
    for (size_t i = 1; i < log.size(); ++i)
        EXPECT_LE(log[i - 1].ms, log[i].ms);
}

TEST(KlvsimInject, FailsExactlyCountAccessesThenSucceeds)
{
    SimMount sim;
    const std::string data = kDev200 + "configDATA";
    sim.ctl("inject " + data + " EPROTO 2 read");
    std::string s;
    EXPECT_EQ(readAttr(sim.path(data), s), EPROTO);
    EXPECT_EQ(readAttr(sim.path(data), s), EPROTO);
    EXPECT_EQ(writeAttr(sim.path(data), "0002\n"), 0); // writes are not matched by a read injection
    EXPECT_EQ(readAttr(sim.path(data), s), 0);
    EXPECT_EQ(s, "0002\n");
    int fails = 0;
    for (const auto &e : sim.log())
        fails += e.result == -EPROTO;
    EXPECT_EQ(fails, 2);
}

TEST(KlvsimMode, DelayedSwitchToBootloader)
{
    SimMount sim;
    const std::string dev = sim.path("klv_mt_common/klv200_dev"), bl = sim.path("klv_mt_common/klv200_bl/settings");
    sim.ctl("mode 200 bl 300");
    EXPECT_TRUE(exists(dev));
    EXPECT_FALSE(exists(bl));
    usleep(350 * 1000);
    EXPECT_FALSE(exists(dev));
    EXPECT_TRUE(exists(bl));
    EXPECT_EQ(readText(sim.path("klv_mt_common/driver_information/driver_connected_screens")), "1,USB200-BL\n");
}

} // namespace
