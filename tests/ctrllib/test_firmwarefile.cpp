// Loading a firmware file: the size limits, the CRC of the payload and what
// each outcome does to the progress counters.
#include "firmwarefiles.h"
#include "kelctrl.h"
#include "scratchroot.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace
{

std::pair<int, int> checkedProgress()
{
    int t = -1, r = -1;
    EXPECT_EQ(get_firmware_progress(&t, &r), 0);
    return {t, r};
}

} // namespace

TEST(FirmwareFile, CheckTable)
{
    ScratchRoot root;
    struct Case {
        const char *what;
        std::string bytes;
        int result;
    };
    std::string wrongCrc = firmwareImage(1000, 0x12, 0xAB);
    wrongCrc[10] ^= 0x01;
    std::string swapped = firmwareImage(1000, 0x12, 0xAB);
    std::swap(swapped[998], swapped[999]);
    std::string header = firmwareImage(1000, 0x12, 0xAB);
    header[996] = char(0x99); // header bytes are covered by no check
    header[997] = char(0x00);
    const Case cases[] = {
        {"3 bytes", std::string(3, '\0'), -1},
        {"4 bytes, CRC of nothing is 0", std::string("\x07\x08\x00\x00", 4), 0},
        {"4 bytes, nonzero CRC", std::string("\x07\x08\x00\x01", 4), -1},
        {"131072 bytes", firmwareImage(131072), 0},
        {"131073 bytes", firmwareImage(131073), -1},
        {"wrong CRC", wrongCrc, -1},
        {"CRC high byte first", swapped, -1},
        {"changed header byte", header, 0},
        {"empty", std::string(), -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = root.path("/tmp/fw.klf");
        ScratchRoot::write(path, c.bytes);
        EXPECT_EQ(load_firmware_file(path.c_str()), c.result);
    }
}

TEST(FirmwareFile, CountersFollowTheSizeCheck)
{
    ScratchRoot root;
    std::string good = root.path("/tmp/good.klf"), big = root.path("/tmp/big.klf"),
                bad = root.path("/tmp/bad.klf");
    ScratchRoot::write(good, firmwareImage(1000));
    ScratchRoot::write(big, firmwareImage(131073));
    std::string b = firmwareImage(500);
    b[0] ^= 0x40;
    ScratchRoot::write(bad, b);

    ASSERT_EQ(load_firmware_file(good.c_str()), 0);
    EXPECT_EQ(checkedProgress(), std::make_pair(1000, 1000));
    // Too big: refused before it is opened, counters untouched.
    EXPECT_EQ(load_firmware_file(big.c_str()), -1);
    EXPECT_EQ(checkedProgress(), std::make_pair(1000, 1000));
    EXPECT_EQ(load_firmware_file(root.path("/tmp/missing.klf").c_str()), -1);
    EXPECT_EQ(checkedProgress(), std::make_pair(1000, 1000));
    // Past the size check the counters take the new size even when the CRC fails,
    // and the old image is gone.
    EXPECT_EQ(load_firmware_file(bad.c_str()), -1);
    EXPECT_EQ(checkedProgress(), std::make_pair(500, 500));
    errno = 0;
    EXPECT_EQ(send_firmware(), -1);
    EXPECT_EQ(errno, ENODATA); // refused before any bootloader access
}

TEST(FirmwareFile, UnreadableFileReleasesThePreviousImage)
{
    ScratchRoot root;
    std::string good = root.path("/tmp/good.klf"), dir = root.path("/tmp/adir"),
                fifo = root.path("/tmp/fifo.klf");
    ScratchRoot::write(good, firmwareImage(256));
    std::filesystem::create_directories(dir);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Not regular files: refused as such, whatever size stat gives them.
    const struct {
        std::string path;
        int err;
    } cases[] = {{dir, EISDIR}, {fifo, EINVAL}, {"/dev/null", EINVAL}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(load_firmware_file(good.c_str()), 0);
        errno = 0;
        EXPECT_EQ(load_firmware_file(c.path.c_str()), -1);
        EXPECT_EQ(errno, c.err);
        EXPECT_EQ(get_firmware_failure(nullptr), FIRMWARE_FAILED_READ);
        errno = 0;
        EXPECT_EQ(send_firmware(), -1);
        EXPECT_EQ(errno, ENODATA);
    }
}
