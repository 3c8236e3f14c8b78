// The firmware transfer against klvsim: the exact bytes of header and pieces,
// the progress counters, failures, and the bootloader's small commands.
#include "attrutil.h"
#include "filetext.h"
#include "firmwarefiles.h"
#include "kelctrl.h"
#include "scratchroot.h"
#include "simmount.h"
#include "simstart.h"
#include "waituntil.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>

namespace
{

// Attribute names of one family's bootloader; family is the number handed to simController,
// select_device_family and the sim's per-family calls, and dir is what attr() puts in front of
// each name.
struct Names {
    int family;
    const char *dir, *transfer, *reboot, *restart, *ping;
};
// These strings are defined before kMt and k100 in the same file and live for the whole run, so
// the c_str() pointers those structs keep are valid when taken and stay valid.
const std::string kMtBl = blSettingsDir(200), k100Bl = blSettingsDir(100);
const Names kMt = {200, kMtBl.c_str(), "bl_transfer", "bl_reboot", "bl_restart", "bl_ping"};
const Names k100 = {100,
                    k100Bl.c_str(),
                    "bootloader_firmware",
                    "bootloader_reboot",
                    "bootloader_restart",
                    "bootloader_ping"};

// A controller of one family in its bootloader, and a firmware file.
struct BlFixture {
    // The mode defaults to ":bl", a controller in its bootloader; ":app" gives one running its
    // application. A failed family selection is only an expectation failure, so the test goes on.
    explicit BlFixture(const Names &n, const char *mode = ":bl")
        : names(n), sim(simController(n.family, mode))
    {
        sim.exportRoot();
        EXPECT_EQ(select_device_family(unsigned(n.family)), 0);
    }
    // Plain concatenation: no separator is put between the directory and the name.
    std::string attr(const char *name) const { return std::string(names.dir) + name; }
    int load(const std::string &bytes)
    {
        // Every load uses the same path, so each call overwrites the previous file before the
        // library reads it.
        ScratchRoot::write(files.path("/tmp/fw.klf"), bytes);
        return load_firmware_file(files.path("/tmp/fw.klf").c_str());
    }
    // Writes to one attribute, in order; each must follow its own open.
    std::vector<std::string> writes(const std::string &path)
    {
        std::vector<std::string> out;
        bool opened = false;
        for (const auto &e : sim.log()) {
            if (e.path != path) continue;
            if (e.op == "open") {
                EXPECT_FALSE(opened) << "two opens without a write";
                EXPECT_EQ(e.bytes, "wt");
                opened = true;
            } else if (e.op == "write") {
                EXPECT_TRUE(opened) << "write without its own open";
                opened = false;
                out.push_back(e.bytes);
            }
        }
        return out;
    }
    // blState holds lines of the form "key value"; the value runs from after "key " to the newline
    // or the end. For "phase verified\n" and key "phase": at is 0, end is 14, so substr(6, 8)
    // gives "verified". A missing key gives "".
    std::string state(const std::string &key)
    {
        std::string all = sim.blState(names.family);
        size_t at = all.find(key + " ");
        if (at == std::string::npos) return "";
        size_t end = all.find('\n', at);
        return all.substr(at + key.size() + 1,
                          end == std::string::npos ? end : end - at - key.size() - 1);
    }

    Names names;
    SimMount sim;
    ScratchRoot files{false}; // where the firmware files are made
};

// Unlike checkedProgress the return code is ignored; a counter the call did not fill stays -1.
std::pair<int, int> progress()
{
    int t = -1, r = -1;
    get_firmware_progress(&t, &r);
    return {t, r};
}

} // namespace

TEST(FirmwareTransfer, LiteralBytes)
{
    BlFixture f(kMt);
    // 1000 bytes whose header bytes are 12 and AB.
    ASSERT_EQ(f.load(firmwareImage(1000, 0x12, 0xAB)), 0);
    f.sim.clearLog();
    ASSERT_EQ(send_firmware(), 0);
    auto w = f.writes(f.attr("bl_transfer"));
    // 1000 bytes make (1000 + 63) / 64 = 16 pieces, and the header is one more write, hence 17.
    ASSERT_EQ(w.size(), 17u);
    // The header is the length past the first 4 bytes in 8 uppercase hex digits (1000 - 4 = 996 =
    // 3E4), a comma, then the two header bytes in hex.
    EXPECT_EQ(w[0], "000003E4,12AB\n");

    // 4 bytes: the CRC of nothing is 0, one piece of 8 digits.
    ASSERT_EQ(f.load(std::string("\x07\x08\x00\x00", 4)), 0);
    f.sim.clearLog();
    ASSERT_EQ(send_firmware(), 0);
    // Pieces are cut from the whole file, header bytes included, so a 4-byte file gives a header
    // with length 0 and one piece holding all 4 bytes.
    EXPECT_EQ(f.writes(f.attr("bl_transfer")),
              (std::vector<std::string>{"00000000,0708\n", "07080000\n"}));
    EXPECT_EQ(f.state("phase"), "verified");
}

TEST(FirmwareTransfer, PiecesForEachSize)
{
    for (const Names *n : {&kMt, &k100}) {
        BlFixture f(*n);
        // Sizes sit on both sides of the 64-byte piece boundary, from a 4-byte file up to 131072
        // bytes.
        for (size_t size : {size_t(4), size_t(63), size_t(64), size_t(128), size_t(129),
                            size_t(1000), size_t(131072)}) {
            SCOPED_TRACE(std::to_string(n->family) + " size " + std::to_string(size));
            std::string file = firmwareImage(size, 0xA5, 0x0F);
            ASSERT_EQ(f.load(file), 0);
            f.sim.clearLog();
            ASSERT_EQ(send_firmware(), 0);
            auto w = f.writes(f.attr(n->transfer));
            // Ceiling division: 63 and 64 give 1 piece, 128 gives 2, 129 gives 3, 131072 gives
            // 2048.
            size_t pieces = (size + 63) / 64;
            ASSERT_EQ(w.size(), 1 + pieces);
            char header[32];
            snprintf(header, sizeof header, "%08zX,A50F\n", size - 4);
            EXPECT_EQ(w[0], header);
            for (size_t i = 0; i < pieces; ++i) {
                std::string piece = file.substr(i * 64, 64);
                ASSERT_EQ(w[1 + i], hex(piece) + "\n") << "piece " << i;
            }
            // The last piece holds what the full pieces leave, as two hex digits per byte plus the
            // newline: for 129 bytes, 129 - 128 = 1 byte, so 3 characters.
            EXPECT_EQ(w.back().size(), 2 * (size - (pieces - 1) * 64) + 1);
            EXPECT_EQ(f.state("phase"), "verified");
            EXPECT_EQ(f.sim.blImage(f.names.family), hex(file));
            // After a successful send the total stays the file size and the remaining count is 0.
            EXPECT_EQ(progress(), std::make_pair(int(size), 0));
        }
    }
}

TEST(FirmwareTransfer, RemainingAfterEachPiece)
{
    BlFixture f(kMt);
    const std::string file = firmwareImage(1000);
    // Failing piece k+1 leaves the count of the k pieces before it.
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(f.load(file), 0);
        // Write k + 2 fails; with the header as write 1, pieces 1 to k go through and each takes
        // 64 off the count: k = 3 leaves 1000 - 192 = 808.
        f.sim.blFail(200, unsigned(k + 2)); // the header is write 1
        EXPECT_EQ(send_firmware(), -1);
        EXPECT_EQ(progress(), std::make_pair(1000, 1000 - 64 * k));
        // The image went with the failure: nothing more reaches the driver.
        f.sim.clearLog();
        EXPECT_EQ(send_firmware(), -1);
        EXPECT_TRUE(f.sim.log().empty());
    }
    // k = 15 leaves 1000 - 15 * 64 = 40, the size of the sixteenth and last piece.
    EXPECT_EQ(progress().second, 40); // after the fifteenth piece
}

TEST(FirmwareTransfer, ProgressSeenFromAnotherThread)
{
    BlFixture f(kMt);
    ASSERT_EQ(f.load(firmwareImage(4096)), 0);
    // Each write to bl_transfer is held back, so the 64 pieces of 4096 bytes last long enough for
    // the loop below to see counts between start and end.
    f.sim.delay(f.attr("bl_transfer"), 3); // a slow driver
    // 99 marks a send still running; the loop polls until the worker stores its result over it.
    std::atomic<int> result{99};
    std::thread worker([&] { result = send_firmware(); });
    std::vector<int> seen;
    while (result == 99) {
        int r = firmware_progress().remaining;
        // Only changes are kept, so seen lists each distinct remaining count in the order
        // observed.
        if (seen.empty() || seen.back() != r) seen.push_back(r);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    worker.join();
    EXPECT_EQ(result, 0);
    // A last read after join catches the final count that polling may have missed.
    seen.push_back(firmware_progress().remaining);
    EXPECT_EQ(seen.back(), 0);
    EXPECT_GE(seen.size(), 10u); // the counter moves while the transfer runs
    for (size_t i = 0; i < seen.size(); ++i) {
        // 4096 is a multiple of 64, so every count a reader sees mid-transfer is too, and the
        // count never rises.
        EXPECT_EQ(seen[i] % 64, 0) << seen[i];
        if (i) {
            EXPECT_LE(seen[i], seen[i - 1]);
        }
    }
}

TEST(FirmwareTransfer, SecondSendSendsTheWholeImageAgain)
{
    BlFixture f(kMt);
    ASSERT_EQ(f.load(firmwareImage(300)), 0);
    ASSERT_EQ(send_firmware(), 0);
    EXPECT_EQ(progress(), std::make_pair(300, 0));
    f.sim.clearLog();
    ASSERT_EQ(send_firmware(), 0);
    // A second send starts again from the header: 300 bytes make 5 pieces, plus the header.
    EXPECT_EQ(f.writes(f.attr("bl_transfer")).size(), 1u + 5u);
    EXPECT_EQ(f.state("phase"), "verified");
    EXPECT_EQ(f.state("received"), "300");
}

TEST(FirmwareTransfer, FailedHeaderKeepsTheImage)
{
    BlFixture f(kMt);
    ASSERT_EQ(f.load(firmwareImage(200)), 0);
    // Write 1, the header, fails with EPROTO, and that errno reaches the caller.
    f.sim.blFail(200, 1, EPROTO);
    errno = 0;
    EXPECT_EQ(send_firmware(), -1);
    EXPECT_EQ(errno, EPROTO);
    EXPECT_EQ(f.writes(f.attr("bl_transfer")).size(), 1u); // tried once, no retry
    // A failed header leaves remaining at the full size and keeps the loaded image, unlike a
    // failed piece, so the next send succeeds.
    EXPECT_EQ(progress(), std::make_pair(200, 200));
    EXPECT_EQ(send_firmware(), 0);
    EXPECT_EQ(f.state("phase"), "verified");
}

TEST(FirmwareTransfer, WithoutBootloaderNothingIsWritten)
{
    BlFixture f(kMt, ":app");
    ASSERT_EQ(f.load(firmwareImage(200)), 0);
    f.sim.clearLog();
    errno = 0;
    EXPECT_EQ(send_firmware(), -1);
    // A controller not in its bootloader is refused with errno -19 before any attribute is opened,
    // so the sim log stays empty.
    EXPECT_EQ(errno, -19);
    EXPECT_TRUE(f.sim.log().empty());
    f.sim.mode(200, SimMode::Bl);
    EXPECT_EQ(send_firmware(), 0); // the image was kept
    EXPECT_EQ(f.state("phase"), "verified");
}

TEST(FirmwareTransfer, BootloaderGoneMidTransferEndsIt)
{
    // The directory is tested once at the start; one that goes away later
    // still ends the transfer at the next access.
    for (SimMode mode : {SimMode::App, SimMode::None}) {
        SCOPED_TRACE(simModeWord(mode));
        BlFixture f(kMt);
        // 8192 bytes make 128 pieces; with each write held back, the worker is still sending when
        // the mode changes.
        ASSERT_EQ(f.load(firmwareImage(8192)), 0);
        f.sim.delay(f.attr("bl_transfer"), 2);
        f.sim.clearLog();
        std::atomic<int> result{99}, err{0};
        std::thread worker([&] {
            result = send_firmware();
            // errno is per thread, so the worker copies its own value into err for the main thread
            // to check.
            err = errno;
        });
        // Counts successful writes to bl_transfer, the header included, so good() - 1 is the
        // number of pieces sent.
        auto good = [&] {
            int n = 0;
            for (const auto &e : f.sim.log())
                if (e.op == "write" && e.path == f.attr("bl_transfer") && e.result > 0) ++n;
            return n;
        };
        // Bounded by the transfer: 128 pieces of at least 2 ms each.
        const bool piecesSent = waitUntil([&] { return good() >= 4; }, std::chrono::seconds(30),
                                          std::chrono::milliseconds(1));
        // The mode changes only after the header and at least 3 pieces went through; the worker
        // fails at its next access to the directory.
        f.sim.mode(200, mode);
        worker.join();
        ASSERT_TRUE(piecesSent) << "no 4 pieces written before the transfer ended";
        EXPECT_EQ(result, -1);
        // Gone before a piece's open, or under the piece being written.
        EXPECT_TRUE(err == -19 || err == ENODEV) << err;
        // The header is taken off the count; at least 3 pieces went out before the change and
        // fewer than all 128.
        int pieces = good() - 1;
        EXPECT_GE(pieces, 3);
        EXPECT_LT(pieces, 128);
        // The remaining count matches the pieces written: 5 pieces would leave 8192 - 320 = 7872.
        EXPECT_EQ(progress(), std::make_pair(8192, 8192 - 64 * pieces));
        // The image went with the failure.
        f.sim.mode(200, SimMode::Bl);
        f.sim.clearLog();
        EXPECT_EQ(send_firmware(), -1);
        EXPECT_TRUE(f.sim.log().empty());
    }
}

TEST(FirmwareTransfer, GuardedAttributeFailsOnceItsDirectoryHasGone)
{
    BlFixture f(kMt);
    attrutil::BootloaderAttr attr;
    // The guard is taken while family 200 is in its bootloader; stores through it work while that
    // holds.
    ASSERT_EQ(attrutil::guard_bootloader_attr("bl_restart", &attr), 0);
    EXPECT_EQ(attrutil::store_bootloader_line(attr, "\n"), 0);
    f.sim.mode(200, SimMode::App);
    errno = 0;
    EXPECT_EQ(attrutil::store_bootloader_line(attr, "\n"), -1);
    // Once the directory has gone the store fails with -19, the errno the transfer gives for the
    // same case.
    EXPECT_EQ(errno, -19);
    // The same after a change of family, whatever the tree holds.
    f.sim.mode(200, SimMode::Bl);
    // A second fixture selects family 100; the guard taken for family 200 still fails although
    // family 200 is back in its bootloader.
    BlFixture other(k100);
    errno = 0;
    EXPECT_EQ(attrutil::store_bootloader_line(attr, "\n"), -1);
    EXPECT_EQ(errno, -19);
    // A new guard under the family-100 name works.
    EXPECT_EQ(attrutil::guard_bootloader_attr("bootloader_restart", &attr), 0);
    EXPECT_EQ(attrutil::store_bootloader_line(attr, "\n"), 0);
    // Without a bootloader nothing is guarded.
    other.sim.mode(100, SimMode::App);
    errno = 0;
    // With no bootloader present the guard itself cannot be taken.
    EXPECT_EQ(attrutil::guard_bootloader_attr("bootloader_restart", &attr), -1);
    EXPECT_EQ(errno, -19);
}

TEST(FirmwareTransfer, RebootReturnsToTheApplication)
{
    BlFixture f(kMt);
    char list[1023];
    int connected = -1;
    ASSERT_EQ(get_connected_screens(&connected, list, sizeof list), 0);
    // In the bootloader the screen is listed with a -BL suffix; after the reboot the plain name is
    // back.
    EXPECT_STREQ(list, "USB200-BL");
    ASSERT_EQ(f.load(firmwareImage(500)), 0);
    ASSERT_EQ(send_firmware(), 0);
    f.sim.clearLog();
    ASSERT_EQ(bootloader_reboot(), 0);
    // Reboot is one open and one write of a bare newline to the family's reboot attribute.
    EXPECT_EQ(f.writes(f.attr("bl_reboot")), std::vector<std::string>{"\n"});
    EXPECT_EQ(probe_bootloader(200), -1);
    EXPECT_EQ(probe_device(200), 0);
    ASSERT_EQ(get_connected_screens(&connected, list, sizeof list), 0);
    EXPECT_STREQ(list, "USB200");
}

TEST(FirmwareTransfer, SmallCommandsUseTheFamilyNames)
{
    for (const Names *n : {&kMt, &k100}) {
        SCOPED_TRACE(n->family);
        BlFixture f(*n);
        f.sim.clearLog();
        EXPECT_EQ(bootloader_restart(), 0);
        EXPECT_EQ(bootloader_ping(), 0);
        auto log = f.sim.log();
        // Restart is an open and a write of "\n", ping an open and a read: four log entries.
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].path, f.attr(n->restart));
        EXPECT_EQ(log[1].op, "write");
        EXPECT_EQ(log[1].bytes, "\n");
        EXPECT_EQ(log[2].path, f.attr(n->ping));
        EXPECT_EQ(log[3].op, "read");
        // One injected EIO on the next read of the ping attribute makes ping fail.
        f.sim.inject(f.attr(n->ping), EIO, 1, SimOp::Read);
        EXPECT_EQ(bootloader_ping(), -1);
        // Reboot goes to the family's own attribute; the transfer never started,
        // so the application is still there to return to.
        f.sim.clearLog();
        EXPECT_EQ(bootloader_reboot(), 0);
        EXPECT_EQ(f.writes(f.attr(n->reboot)), std::vector<std::string>{"\n"});
        EXPECT_EQ(probe_device(n->family), 0);
    }
}

TEST(FirmwareTransfer, VersionFields)
{
    BlFixture f(kMt);
    // One text per version attribute; index 0 to 3 follows the order of names, and index 4 is past
    // them.
    const char *texts[] = {"2.01", "3.00.07", "B2", "x9"};
    const char *names[] = {"bl_ver_bl", "bl_ver_fw", "bl_ver_hw", "bl_ver_xx"};
    for (int i = 0; i < 4; ++i)
        f.sim.set(f.attr(names[i]), texts[i]);
    const struct {
        u8 len, index;
        int result;
        const char *text;
    } cases[] = {
        {8, 1, 0, "3.00.07"}, {20, 1, 0, "3.00.07"}, {7, 1, 0, "3.00.0"}, // cut to len-1
        {6, 1, -1, ""},       {20, 0, 0, "2.01"},    {20, 2, 0, "B2"},
        {20, 3, 0, "x9"},     {20, 4, -1, ""},
    };
    // len is the buffer size given: "3.00.07" has 7 characters, so len 8 holds all of it, len 7
    // keeps 6 and the terminator, and len 6 is refused.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.len) + "/" + std::to_string(c.index));
        char buf[32];
        // Filling with 'z' makes STREQ prove the call wrote its own terminator.
        memset(buf, 'z', sizeof buf);
        EXPECT_EQ(get_bootloader_version_field(buf, c.len, c.index), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(buf, c.text);
        }
    }
    // Not in MT bootloader mode: nothing is read.
    BlFixture k(k100);
    k.sim.clearLog();
    char buf[32];
    // Family 100 has no MT version attributes: the call fails without touching the tree.
    EXPECT_EQ(get_bootloader_version_field(buf, 20, 0), -1);
    EXPECT_TRUE(k.sim.log().empty());
}

TEST(FirmwareTransfer, VersionInfo)
{
    BlFixture f(k100);
    float v = 0;
    char text[32];
    ASSERT_EQ(get_bootloader_version_info(&v, text, 20), 0);
    u32 bits = 0x43C8DD71;
    float expected;
    // The float is checked bit for bit against a fixed pattern, not only by value.
    memcpy(&expected, &bits, 4);
    EXPECT_EQ(v, expected);
    EXPECT_NEAR(v, 401.73f, 0.001f);
    EXPECT_STREQ(text, "KLV100 BL");
    // A buffer of 9 holds 8 characters and the terminator, cutting "KLV100 BL" to "KLV100 B"; 8 is
    // refused.
    EXPECT_EQ(get_bootloader_version_info(nullptr, text, 9), 0);
    EXPECT_STREQ(text, "KLV100 B");
    EXPECT_EQ(get_bootloader_version_info(nullptr, text, 8), -1);

    const std::string attr = f.attr("bootloader_version");
    // The attribute is comma-separated hex bytes for the float, then a text field; "4G" is not
    // hex.
    f.sim.set(attr, "71,DD,C8,4G,x");
    EXPECT_EQ(get_bootloader_version_info(&v, nullptr, 0), -1); // bad float byte
    // The bad float byte does not stop the text, the field after the fourth, from being read.
    EXPECT_EQ(get_bootloader_version_info(nullptr, text, 20), 0);
    EXPECT_STREQ(text, "x");
    f.sim.set(attr, "71,DD,C8,43");
    EXPECT_EQ(get_bootloader_version_info(&v, nullptr, 0), 0);
    // With only four fields there is no text to give, while the float still parses.
    EXPECT_EQ(get_bootloader_version_info(nullptr, text, 20), -1); // no text part

    BlFixture m(kMt);
    m.sim.clearLog();
    v = 1;
    // In the other family the call fails at once: v is zeroed, text becomes "err", and no
    // attribute is touched.
    EXPECT_NE(get_bootloader_version_info(&v, text, 4), 0);
    EXPECT_EQ(v, 0.0f);
    EXPECT_STREQ(text, "err");
    EXPECT_TRUE(m.sim.log().empty());
}
