// A firmware upload from kelset's command line against klvsim: what reaches
// the driver, the status blocks printed every 250 ms, and each failure's end.
#include "filetext.h"
#include "firmwarefiles.h"
#include "kelsetrun.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

#include "uploadfirmwarethread.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <regex>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

const std::string kStarted = "Running: FIRMWARE_UPDATE...STARTING\n\n";
const std::string kBl = blSettingsDir(300);
using Upload = UploadFirmwareThread;

// The status blocks after the STARTING line, one text each.
std::vector<std::string> statusBlocks(const std::string &out)
{
    std::vector<std::string> blocks;
    const std::string head = "Firmware Upload Status:\n";
    size_t pos = out.find(kStarted);
    if (pos == std::string::npos) return blocks;
    pos += kStarted.size();
    while (pos < out.size()) {
        if (out.compare(pos, head.size(), head) != 0) {
            blocks.push_back("<unexpected: " + out.substr(pos) + ">");
            break;
        }
        pos += head.size();
        size_t end = out.find("\n\n", pos);
        if (end == std::string::npos) {
            blocks.push_back("<unterminated: " + out.substr(pos) + ">");
            break;
        }
        blocks.push_back(out.substr(pos, end - pos));
        pos = end + 2;
    }
    return blocks;
}

// The state a status text stands for, -1 if none.
int stateOf(const std::string &text)
{
    static const std::regex uploading("Uploading Data (\\d+) / (\\d+)");
    if (text == "Checking file ... ") return Upload::CheckingFile;
    if (text == "KLF file has failed the CRC check. Either it is not in correct format or it has "
                "become corrupted.")
        return Upload::FileCheckFailed;
    if (text == "Switching to Bootloader mode") return Upload::EnteringBootloader;
    if (std::regex_match(text, uploading)) return Upload::SendingData;
    if (text == "Switching to Application mode") return Upload::EnteringApplication;
    if (text == "FAILED!") return Upload::UploadFailed;
    if (text == "Firmware Update Complete") return Upload::UploadComplete;
    return -1;
}

class UploadCli : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    KelsetRun kelset{sim};
    ScratchDir dir;
    std::string fw = dir.file("KLV300_test.klf");
    void SetUp() override
    {
        writeFirmwareFile(fw, 1000);
        sim.clearLog();
    }

public:
    // Blocks in state order, each text known, the last one terminal and the
    // only terminal one.
    static void expectOrdered(const std::vector<std::string> &blocks, int last)
    {
        ASSERT_FALSE(blocks.empty());
        int prev = 0;
        // The starter's own EnteringBootloader may come before the worker's first.
        size_t first =
            blocks.size() > 1 && stateOf(blocks[0]) == Upload::EnteringBootloader ? 1 : 0;
        for (size_t i = first; i < blocks.size(); ++i) {
            int s = stateOf(blocks[i]);
            ASSERT_GE(s, 0) << blocks[i];
            EXPECT_GE(s, prev) << "block " << i << ": " << blocks[i];
            bool terminal = s == Upload::FileCheckFailed || s == Upload::UploadFailed ||
                            s == Upload::UploadComplete;
            EXPECT_EQ(terminal, i + 1 == blocks.size()) << blocks[i];
            prev = s;
        }
        EXPECT_EQ(stateOf(blocks.back()), last);
    }
};

TEST_F(UploadCli, FullCycleThroughTheBootloaderAndBack)
{
    // Slow chunks, so that the sending state is seen.
    sim.delay(kBl + "bl_transfer", 40);
    ProcResult r = kelset.run({"firmware-update", fw});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.out.substr(0, kStarted.size()), kStarted) << r.out;
    std::vector<std::string> blocks = statusBlocks(r.out);
    expectOrdered(blocks, Upload::UploadComplete);

    // Progress only grows, up to the whole file.
    std::regex uploading("Uploading Data (\\d+) / 1000");
    int lastSent = -1, seen = 0;
    for (const auto &b : blocks) {
        std::smatch m;
        if (std::regex_match(b, m, uploading)) {
            int sent = std::stoi(m[1]);
            EXPECT_GE(sent, lastSent);
            EXPECT_TRUE(sent % 64 == 0 || sent == 1000) << b; // whole chunks
            lastSent = sent;
            ++seen;
        }
    }
    EXPECT_GE(seen, 1) << r.out;

    // The driver saw: the reset into the bootloader, the header, the file in
    // 64-byte pieces, the reboot.
    auto log = sim.log();
    EXPECT_EQ(writesTo(log, "klv300_dev/settings/reset_controller"),
              std::vector<std::string>{"01\n"});
    std::vector<std::string> transfer = writesTo(log, kBl + "bl_transfer");
    ASSERT_EQ(transfer.size(), 1u + 16u);
    EXPECT_EQ(transfer[0], "000003E4,5AC3\n");
    for (size_t i = 1; i < transfer.size(); ++i)
        EXPECT_EQ(transfer[i].size(), (i < 16 ? 128u : 2u * (1000 - 15 * 64)) + 1) << i;
    EXPECT_EQ(writesTo(log, kBl + "bl_reboot"), std::vector<std::string>{"\n"});
    std::vector<std::string> order;
    for (const auto &w : writeNames(log))
        if (w.rfind("reset_controller", 0) == 0 || w.rfind("bl_reboot", 0) == 0 ||
            w.rfind("bl_transfer 000003E4", 0) == 0)
            order.push_back(w.substr(0, w.find(' ')));
    EXPECT_EQ(order, (std::vector<std::string>{"reset_controller", "bl_transfer", "bl_reboot"}));
    EXPECT_NE(sim.blState(300).find("application valid"), std::string::npos);
    EXPECT_EQ(sim.get(driverInfoDir(300) + "driver_connected_screens"), "1,USB300");
}

TEST_F(UploadCli, BadFileEndsInTheCrcTextAndTouchesNothing)
{
    std::string bytes = readFile(fw);
    bytes[10] ^= 0x01;
    writeFile(fw, bytes);
    ProcResult r = kelset.run({"firmware_update", fw});
    std::vector<std::string> blocks = statusBlocks(r.out);
    expectOrdered(blocks, Upload::FileCheckFailed);
    EXPECT_EQ(countWrites(sim.log(), "reset_controller"), 0);
    EXPECT_EQ(countWrites(sim.log(), "bl_transfer"), 0);
}

TEST_F(UploadCli, AnyExistingFileIsSentWhateverItsName)
{
    std::string other = dir.file("firmware.bin");
    writeFirmwareFile(other, 300);
    ProcResult r = kelset.run({"firmware_update", other});
    expectOrdered(statusBlocks(r.out), Upload::UploadComplete);
}

// Each step's failure ends the upload FAILED, with status 255 and the step
// and its reason on standard error.
TEST(UploadCliFailures, EachStepEndsFailedSayingWhy)
{
    const std::string failed = "kelset: firmware update failed: ";
    struct Case {
        const char *step;
        SimPrep prep;
        const char *sleepMs; // KELSET_UPLOAD_SLEEP_MS; nullptr: the program's own
        std::string reason;
        int transfers, reboots; // the writes that reached the driver
        // The write after which a wait took its 200 sleeps in full: a look
        // at the connected screens before each and one more.
        const char *waitedAfter = nullptr;
    } cases[] = {
        // Header and two chunks went through; the third chunk failed.
        {"a chunk", [](SimMount &sim) { sim.blFail(300, 4); }, nullptr,
         "chunk 3 of 16: Input/output error", 4, 0},
        {"the header", [](SimMount &sim) { sim.blFail(300, 1, EPROTO); }, nullptr,
         "header: Protocol error", 1, 0},
        {"the reset, which the driver fails",
         [](SimMount &sim) { sim.inject(kDev300 + "reset_controller", EIO, 1, SimOp::Write); },
         nullptr, "reset into the bootloader: Input/output error", 0, 0},
        // The library's negated code (-19) for the missing directory.
        {"the reset, with no controller", [](SimMount &sim) { sim.mode(300, SimMode::None); },
         nullptr, "reset into the bootloader: No such device", 0, 0},
        // 200 sleeps of 1 ms, and what the driver listed instead.
        {"the bootloader never appearing", [](SimMount &sim) { sim.resetDelay(120000); }, "1",
         "waiting for the bootloader: not there after 0.2 s (connected screens: 0)", 0, 0,
         "reset_controller"},
        // The shortened waits would not outlast klvsim's usual 300 ms reset.
        {"the application never returning",
         [](SimMount &sim) {
             sim.resetDelay(20);
             sim.blRebootDelay(300, 120000);
         },
         "1", "waiting for the application: not there after 0.2 s (connected screens: 1,USB300-BL)",
         17, 1, "bl_reboot"},
        // The wait still decides, and the reboot's own failure is named.
        {"the reboot refused",
         [](SimMount &sim) {
             sim.resetDelay(20);
             sim.inject(kBl + "bl_reboot", EIO, 1, SimOp::Write);
         },
         "1",
         "reboot into the application: Input/output error; waiting for the application: not "
         "there after 0.2 s (connected screens: 1,USB300-BL)",
         17, 1, "bl_reboot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        SimMount sim{kSim300};
        KelsetRun kelset{sim};
        ScratchDir dir;
        std::string fw = dir.file("KLV300_test.klf");
        writeFirmwareFile(fw, 1000);
        c.prep(sim);
        if (c.sleepMs) kelset.env["KELSET_UPLOAD_SLEEP_MS"] = c.sleepMs;
        sim.clearLog();
        ProcResult r = kelset.run({"firmware_update", fw});
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, failed + c.reason + "\n");
        // A wait shorter than a poll may leave the state before it unprinted;
        // the order and the FAILED end hold all the same.
        UploadCli::expectOrdered(statusBlocks(r.out), Upload::UploadFailed);
        auto log = sim.log();
        EXPECT_EQ(countWrites(log, "bl_transfer"), c.transfers);
        EXPECT_EQ(countWrites(log, "bl_reboot"), c.reboots);
        if (c.waitedAfter) {
            EXPECT_EQ(screenTestsAfterWrite(log, c.waitedAfter), 201);
        }
    }
}

// The upload worker's thread id in process pid, by the name Qt gives the
// thread (its class name, cut to the kernel's 15 characters); 0 if none.
pid_t workerThread(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    pid_t found = 0;
    for (const std::string &tid : entriesOf(tasks))
        if (readFile(tasks + "/" + tid + "/comm").rfind("UploadFirmware", 0) == 0)
            found = pid_t(std::stoi(tid));
    return found;
}

// A terminating signal while the image is being sent: the first one waits
// for the transfer's end, a second one ends the program at once.
TEST(UploadCliSignals, FirstIsHeldUntilTheTransferEnds)
{
    const std::string held = "kelset: a firmware transfer is running; ending when it is done (a "
                             "second signal ends it now)\n";
    const std::string chunkFailed =
        "kelset: firmware update failed: chunk 5 of 16: Input/output error\n";
    // A second signal cannot wait: the end names what it leaves.
    const std::string leftInBootloader =
        "kelset: ended during the firmware transfer: the controller is left in its bootloader\n";
    struct Case {
        const char *name;
        std::vector<int> sent; // the signals, in order
        int failWrite;         // the transfer write klvsim fails, 0 none
        int lastState;         // -1: ended at once, before a last state
        int status;
        std::string said;      // on standard error after the hold's line
        bool toWorker = false; // sent to the upload worker's thread alone
    } cases[] = {
        {"held until complete", {SIGTERM}, 0, Upload::UploadComplete, 0, ""},
        {"held until failed", {SIGINT}, 6, Upload::UploadFailed, 255, chunkFailed},
        {"hang-up held too", {SIGHUP}, 0, Upload::UploadComplete, 0, ""},
        {"quit held too", {SIGQUIT}, 0, Upload::UploadComplete, 0, ""},
        {"stop held too", {SIGTSTP}, 0, Upload::UploadComplete, 0, ""},
        {"second one at once", {SIGTERM, SIGINT}, 0, -1, 255, leftInBootloader},
        {"second quit at once", {SIGTSTP, SIGQUIT}, 0, -1, 255, leftInBootloader},
        {"to the worker thread", {SIGTERM}, 0, Upload::UploadComplete, 0, "", true},
        // No wait comes after a failed chunk: the worker's end takes it.
        {"to the worker, a chunk failing",
         {SIGTERM},
         6,
         Upload::UploadFailed,
         255,
         chunkFailed,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimMount sim{kSim300};
        KelsetRun kelset{sim};
        ScratchDir dir;
        std::string fw = dir.file("KLV300_test.klf");
        writeFirmwareFile(fw, 1000);
        if (c.failWrite) sim.blFail(300, unsigned(c.failWrite));
        // 17 transfer writes of 60 ms: about a second of sending; for a
        // second signal, which must come while the image is still being
        // sent, about four.
        const bool atOnce = c.lastState < 0;
        sim.delay(kBl + "bl_transfer", atOnce ? 250 : 60);
        sim.clearLog();
        // Every wait below is bounded by the child and what it does, not
        // by a time: under an emulator on a loaded machine its start and
        // its transfer may take long.
        Proc p(kelset.spec({"firmware-update", fw}, 120));
        ASSERT_TRUE(p.waitFor([&] { return countWrites(sim.log(), "bl_transfer") >= 2; }))
            << p.errSoFar();
        pid_t worker = 0;
        if (c.toWorker) {
            ASSERT_TRUE(p.waitFor([&] { return (worker = workerThread(p.pid())) != 0; }));
        }
        int sentBeforeLast = 0; // transfer writes done when the last signal went
        for (size_t i = 0; i < c.sent.size(); ++i) {
            sentBeforeLast = countWrites(sim.log(), "bl_transfer");
            if (c.toWorker)
                ASSERT_EQ(syscall(SYS_tgkill, p.pid(), worker, c.sent[i]), 0);
            else
                p.kill(c.sent[i]);
            if (i == 0) {
                ASSERT_TRUE(p.waitFor([&] { return p.errSoFar().rfind(held, 0) == 0; }))
                    << p.errSoFar();
            }
        }
        ProcResult r = p.wait();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, held + c.said);
        const std::string end = "handling signal " + std::to_string(c.sent.back()) + "\n";
        ASSERT_GE(r.out.size(), end.size());
        EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end) << r.out;
        std::vector<std::string> blocks = statusBlocks(r.out.substr(0, r.out.size() - end.size()));
        int writes = countWrites(sim.log(), "bl_transfer");
        if (atOnce) {
            // Ended at once, with the image not sent whole: at most the
            // writes in hand when the signal came went on (one may have
            // ended between the count and the signal).
            ASSERT_LT(sentBeforeLast, 17) << "the transfer ended before the second signal";
            EXPECT_LE(writes, sentBeforeLast + 2);
            EXPECT_EQ(r.out.find("Firmware Update Complete"), std::string::npos);
        } else {
            UploadCli::expectOrdered(blocks, c.lastState);
            EXPECT_EQ(writes, c.failWrite ? c.failWrite : 17);
        }
    }
}

// KLV100 bootloaders report USB100-BL (klvsim's default) or USB-BL.
TEST(UploadCliKlv100, EitherBootloaderTokenCompletesTheUpdate)
{
    for (const char *token : {"", "USB-BL"}) {
        SCOPED_TRACE(*token ? token : "default token");
        SimMount sim{kSim100};
        KelsetRun kelset{sim};
        // Ten times klvsim's reset time for each mode change.
        kelset.env["KELSET_UPLOAD_SLEEP_MS"] = "15";
        ScratchDir dir;
        std::string fw = dir.file("KLV100.klf");
        writeFirmwareFile(fw, 200);
        if (*token) sim.token(100, SimMode::Bl, token);
        ProcResult r = kelset.run({"firmware-update", fw});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> blocks = statusBlocks(r.out);
        ASSERT_FALSE(blocks.empty()) << r.out;
        EXPECT_EQ(blocks.back(), "Firmware Update Complete");
        auto log = sim.log();
        EXPECT_EQ(writesTo(log, "klv100_dev/settings/reset_controller"),
                  std::vector<std::string>{"01\n"});
        EXPECT_EQ(writesTo(log, "klv100_bl/settings_bl/bootloader_firmware").size(), 1u + 4u);
        EXPECT_EQ(writesTo(log, "klv100_bl/settings_bl/bootloader_reboot"),
                  std::vector<std::string>{"\n"});
    }
}

} // namespace
