// klvsim's bootloader, written to directly: it must refuse what a real
// bootloader would, or the transfer tests would pass on wrong bytes.
#include "filetext.h"
#include "firmwarefiles.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const std::string kDir = blSettingsDir(200);

// One store: open, write, close; 0 or -errno.
int store(SimMount &sim, const std::string &name, const std::string &text)
{
    int fd = open(sim.path(kDir + name).c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return -errno;
    ssize_t n = write(fd, text.data(), text.size());
    int e = errno;
    close(fd);
    return n == ssize_t(text.size()) ? 0 : -e;
}

std::string headerFor(const std::string &f)
{
    char h[32];
    snprintf(h, sizeof h, "%08zX,%02X%02X\n", f.size() - 4, (unsigned char)f[f.size() - 4],
             (unsigned char)f[f.size() - 3]);
    return h;
}

// Sends f as header and pieces; the result of the last store.
int send(SimMount &sim, const std::string &f, const std::string &header)
{
    int r = store(sim, "bl_transfer", header);
    for (size_t off = 0; r == 0 && off < f.size(); off += 64)
        r = store(sim, "bl_transfer", hex(f.substr(off, 64)) + "\n");
    return r;
}

bool exists(SimMount &sim, const std::string &rel)
{
    struct stat st;
    return stat(sim.path(rel).c_str(), &st) == 0;
}

} // namespace

TEST(SimBootloader, ChecksWhatItReceives)
{
    SimMount sim(kSim200Bl);
    std::string good = firmwareImage(300, 1, 2);
    std::string badCrc = good;
    badCrc[7] ^= 1;
    std::string h = headerFor(good);

    EXPECT_EQ(send(sim, good, h), 0);
    EXPECT_NE(sim.blState(200).find("phase verified"), std::string::npos);
    EXPECT_EQ(send(sim, badCrc, h), -EBADMSG);
    EXPECT_NE(sim.blState(200).find("why CRC mismatch"), std::string::npos);
    ASSERT_EQ(h, "00000128,0102\n");
    EXPECT_EQ(send(sim, good, "00000128,0103\n"), -EBADMSG); // header bytes differ from the file's
    EXPECT_NE(sim.blState(200).find("why header bytes differ"), std::string::npos);
    EXPECT_EQ(send(sim, good, "00000124,0102\n"), -EINVAL); // length shorter than the data

    const struct {
        const char *what, *text;
        int err;
    } bad[] = {
        {"lower-case header", "0000012c,0102\n", -EINVAL},
        {"header without comma", "0000012C0102\n", -EPROTO}, // read as a piece, none started
        {"length over the limit", "0001FFFD,0102\n", -EINVAL},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(store(sim, "bl_transfer", c.text), c.err);
    }
    // Pieces: only 64 bytes, or what is left, in upper-case hex.
    ASSERT_EQ(store(sim, "bl_transfer", h), 0);
    EXPECT_EQ(store(sim, "bl_transfer", hex(good.substr(0, 32)) + "\n"), -EINVAL);
    ASSERT_EQ(store(sim, "bl_transfer", h), 0);
    std::string lower = hex(good.substr(0, 64));
    for (auto &ch : lower)
        ch = char(tolower(ch));
    EXPECT_EQ(store(sim, "bl_transfer", lower + "\n"), -EINVAL);
}

TEST(SimBootloader, RebootNeedsAGoodImage)
{
    SimMount sim(kSim200Bl);
    std::string f = firmwareImage(200);
    // A transfer that broke off erased the application: the bootloader stays.
    ASSERT_EQ(store(sim, "bl_transfer", headerFor(f)), 0);
    EXPECT_EQ(store(sim, "bl_reboot", "x\n"), -EINVAL);
    ASSERT_EQ(store(sim, "bl_reboot", "\n"), 0);
    EXPECT_TRUE(exists(sim, "klv_mt_common/klv200_bl"));
    EXPECT_FALSE(exists(sim, "klv_mt_common/klv200_dev"));

    // After a good one, the application comes back after the delay.
    ASSERT_EQ(send(sim, f, headerFor(f)), 0);
    sim.blRebootDelay(200, 300);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(store(sim, "bl_reboot", "\n"), 0);
    EXPECT_TRUE(exists(sim, "klv_mt_common/klv200_bl"));
    EXPECT_TRUE(waitUntil([&] { return exists(sim, "klv_mt_common/klv200_dev"); },
                          std::chrono::seconds(3)));
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_FALSE(exists(sim, "klv_mt_common/klv200_bl"));
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_EQ(sim.get(driverInfoDir(200) + "driver_connected_screens"), "1,USB200");
}

TEST(SimBootloader, FailsTheKthWrite)
{
    SimMount sim(kSim200Bl);
    std::string f = firmwareImage(256);
    sim.blFail(200, 3, ETIMEDOUT);
    ASSERT_EQ(store(sim, "bl_transfer", headerFor(f)), 0);
    EXPECT_EQ(store(sim, "bl_transfer", hex(f.substr(0, 64)) + "\n"), 0);
    EXPECT_EQ(store(sim, "bl_transfer", hex(f.substr(64, 64)) + "\n"), -ETIMEDOUT);
    // The lost write changed nothing: sending it again continues.
    EXPECT_EQ(store(sim, "bl_transfer", hex(f.substr(64, 64)) + "\n"), 0);
    EXPECT_NE(sim.blState(200).find("received 128"), std::string::npos);
}
