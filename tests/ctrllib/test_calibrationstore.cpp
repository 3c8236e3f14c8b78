// The calibration stores against klvsim: the MT module settings and their
// order, the KLV100 EEPROM block with its CRC, and the use switch.
#include "kelctrl.h"
#include "scratchroot.h"
#include "simmount.h"
#include "simstart.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace
{

// Test fixture that starts a simulated controller, selects its device family and empties the
// access log, so writes() sees only what the test's own calls do.
struct CalSim {
    // The sim member is built from the controller name before the body runs, and atoi turns the
    // same name ("100", "200", "300") into the family number passed to select_device_family.
    explicit CalSim(const char *controller) : sim(simController(controller))
    {
        sim.exportRoot();
        EXPECT_EQ(select_device_family(unsigned(atoi(controller))), 0);
        // Clearing here drops the accesses made by the export and the family selection.
        sim.clearLog();
    }
    // Returns each logged write as its path and the exact bytes written, in log order, so tests
    // can check both the order of writes and their trailing newlines.
    std::vector<std::pair<std::string, std::string>> writes()
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto &e : sim.log())
            if (e.op == "write") out.emplace_back(e.path, e.bytes);
        return out;
    }
    SimMount sim;
};

// Held as a std::string so the tests can build setting paths with +.
const std::string kSettings = kMtSettings;

} // namespace

TEST(CalibrationStore, MtSettingsInOrder)
{
    CalSim s("200");
    // The six arguments go to cal_xx, cal_yx, cal_xi, cal_xy, cal_yy and cal_yi, in that order.
    // Each is stored as a 32-bit two's-complement fixed-point word with 16384 per unit.
    ASSERT_EQ(set_calibration(1.5f, -0.25f, 12.75f, 0.001f, 0.99999f, -4095.5f), 0);
    using W = std::pair<std::string, std::string>;
    // Worked: 1.5 * 16384 = 24576 = 0x6000, -0.25 gives -4096 = 0xfffff000, 12.75 gives 0x33000,
    // and -4095.5 gives -67100672 = 0xfc002000. Every write ends with a newline.
    EXPECT_EQ(s.writes(), (std::vector<W>{{kSettings + "cal_xx", "00006000\n"},
                                          {kSettings + "cal_yx", "fffff000\n"},
                                          {kSettings + "cal_xi", "00033000\n"},
                                          {kSettings + "cal_xy", "00000010\n"},
                                          {kSettings + "cal_yy", "00003fff\n"},
                                          {kSettings + "cal_yi", "fc002000\n"}}));
    float c[6];
    ASSERT_EQ(get_calibration(c), 0);
    // 0.001 * 16384 = 16.384 is stored as 16, and 0.99999 * 16384 = 16383.84 as 16383. The
    // fraction is dropped rather than rounded, so only these quotients compare equal on read-back.
    const float back[6] = {1.5f, -0.25f, 12.75f, 16 / 16384.0f, 16383 / 16384.0f, -4095.5f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c[i], back[i]) << i;
}

TEST(CalibrationStore, MtFailingSettingStillWritesTheOthers)
{
    CalSim s("300");
    // Makes the single write of cal_xi fail with EIO.
    s.sim.inject(kSettings + "cal_xi", EIO, 1, SimOp::Write);
    errno = 0;
    // The failure is reported through -1 and errno, but the settings after it are still written,
    // as the six logged writes show.
    EXPECT_EQ(set_calibration(-1, 0, 0, 0, 1, 0), -1);
    EXPECT_EQ(errno, EIO);
    auto w = s.writes();
    ASSERT_EQ(w.size(), 6u);
    // -1 becomes -16384 = 0xffffc000.
    EXPECT_EQ(w[0].second, "ffffc000\n");
    EXPECT_EQ(w[5].first, kSettings + "cal_yi");
    // Read back without the newline: the failed write left the setting unchanged.
    EXPECT_EQ(s.sim.get(kSettings + "cal_xi"), "00000000"); // lost
    // 1 becomes 16384 = 0x4000, so a write after the failed one still took effect.
    EXPECT_EQ(s.sim.get(kSettings + "cal_yy"), "00004000");
}

TEST(CalibrationStore, OutOfRangeIsRefusedBeforeAnyWrite)
{
    for (const char *ctl : {"200", "100"}) {
        SCOPED_TRACE(ctl);
        CalSim s(ctl);
        // 131072 * 16384 = 2^31 is one past the largest signed 32-bit word. -131072, a value far
        // too large, and NaN are refused the same way, each with ERANGE.
        for (float bad : {131072.0f, -131072.0f, 1e9f, __builtin_nanf("")}) {
            errno = 0;
            EXPECT_EQ(set_calibration(1, 0, 0, 0, 1, bad), -1);
            EXPECT_EQ(errno, ERANGE);
        }
        // The range check comes before any store, so a refused fit writes no setting and no EEPROM
        // file on either family.
        EXPECT_TRUE(s.writes().empty());
        // 131071 * 16384 = 2147467264, which stays below 2^31.
        EXPECT_EQ(set_calibration(1, 0, 0, 0, 1, 131071.0f), 0); // the largest that fits
    }
}

TEST(CalibrationStore, Klv100EepromBlock)
{
    CalSim s("100");
    // On the KLV100 no module setting is written; the fit goes to the device's EEPROM files as one
    // 26-byte block sent as 52 hex digits.
    ASSERT_EQ(set_calibration(-1.0f, 0.5f, 100.0f, 0.0f, 1.0f, -3.25f), 0);
    // Six little-endian fixed-point words, then the CRC-16 FEFC low byte first.
    const std::string block = "00C0FFFF002000000000190000000000004000000030FFFFFCFE";
    using W = std::pair<std::string, std::string>;
    // Length (0x1A = 26 bytes) and offset are written before the data, in this order.
    EXPECT_EQ(s.writes(), (std::vector<W>{{kDev100 + "eeprom_length", "001A\n"},
                                          {kDev100 + "eeprom_offset", "00\n"},
                                          {kDev100 + "eeprom_data", block + "\n"}}));
    // The simulated EEPROM holds the same bytes from offset 0.
    EXPECT_EQ(s.sim.eeprom(100, 0, 26), block);

    float c[6];
    ASSERT_EQ(get_calibration(c), 0);
    const float expected[6] = {-1.0f, 0.5f, 100.0f, 0.0f, 1.0f, -3.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(c[i], expected[i]) << i;

    // A changed coefficient byte, or a changed CRC byte: refused with -74.
    for (auto [offset, byte] : {std::pair<unsigned, const char *>{5, "21"}, {25, "FF"}}) {
        SCOPED_TRACE(offset);
        // Each pass first restores the good block, then overwrites one byte. Offset 5 lies in the
        // second coefficient word, and offset 25 is the last CRC byte.
        s.sim.eepromStore(100, 0, block);
        s.sim.eepromStore(100, offset, byte);
        errno = 0;
        EXPECT_EQ(get_calibration(c), -1);
        // get_calibration fails with this negative errno value once the CRC no longer matches the
        // block.
        EXPECT_EQ(errno, -74);
    }
}

TEST(CalibrationStore, UseSwitch)
{
    {
        CalSim s("200");
        // On the MT families the switch is the cal_kernel setting, written as two hex digits.
        EXPECT_EQ(set_use_individual_cal(true), 0);
        bool on = false;
        EXPECT_EQ(get_use_individual_cal(&on), 0);
        EXPECT_TRUE(on);
        EXPECT_EQ(set_use_individual_cal(false), 0);
        using W = std::pair<std::string, std::string>;
        EXPECT_EQ(s.writes(), (std::vector<W>{{kSettings + "cal_kernel", "01\n"},
                                              {kSettings + "cal_kernel", "00\n"}}));
    }
    {
        CalSim s("100");
        EXPECT_EQ(set_use_individual_cal(true), 0);
        // On the KLV100 the same switch goes to the device's use_individual_cal file.
        EXPECT_EQ(s.writes().at(0),
                  std::make_pair(kDev100 + "use_individual_cal", std::string("01\n")));
        bool on = false;
        EXPECT_EQ(get_use_individual_cal(&on), 0);
        EXPECT_TRUE(on);
        // Reads accept only the exact texts "00" and "01", so a one-digit, out-of-range or
        // three-digit value fails.
        for (const char *text : {"1", "02", "001"}) {
            s.sim.set(kDev100 + "use_individual_cal", text);
            EXPECT_EQ(get_use_individual_cal(&on), -1) << text;
        }
    }
}

TEST(CalibrationStore, MtReadBackRefusesANonHexSetting)
{
    CalSim s("200");
    // One non-hex digit in any single setting makes the whole read-back fail.
    s.sim.set(kSettings + "cal_yy", "0000x000");
    float c[6];
    EXPECT_EQ(get_calibration(c), -1);
    errno = 0;
    // A null destination is refused with errno -22.
    EXPECT_EQ(get_calibration(nullptr), -1);
    EXPECT_EQ(errno, -22);
}

TEST(CalibrationStore, CopyToFile)
{
    CalSim s("200");
    // Scratch directory for the copy, apart from the simulator's root.
    ScratchRoot files(false);
    ASSERT_EQ(set_calibration(1.5f, -0.25f, 12.75f, 0.001f, 0.99999f, -4095.5f), 0);
    std::string path = files.path("/etc/copy.conf");
    // The copy is made from the driver's settings, not from the floats passed to set_calibration.
    ASSERT_EQ(copy_calibration_to_file(path.c_str()), 0);
    // The values as the driver holds them, after the fixed-point round trip.
    std::string text = ScratchRoot::read(path);
    // The six floats are on one line, with 16/16384 = 0.000977 and 16383/16384 = 0.999939. Each
    // setting then follows on its own "! echo" line with its hex word and sysfs path.
    EXPECT_NE(text.find("\n1.500000,-0.250000,12.750000,0.000977,0.999939,-4095.500000\n"
                        "! echo \"00006000\" > /sys/module/klv_mt_common/settings/cal_xx\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("! echo \"00000010\" > /sys/module/klv_mt_common/settings/cal_xy\n"),
              std::string::npos);
    // The family file goes under the system root's /etc.
    std::filesystem::create_directories(s.sim.root() + "/etc");
    // The family file is named after the selected family, here 200, and placed under the simulator
    // root.
    ASSERT_EQ(copy_calibration_to_family_file(), 0);
    EXPECT_EQ(ScratchRoot::read(s.sim.root() + "/etc/klv200_calibration.conf"), text);
}

// What a failed store is undone with: the stored bits exactly, even where a
// float cannot hold them (a large intercept) or the CRC is wrong (a block
// never written); the module settings need no controller.
TEST(CalibrationStore, BackupPutsBackTheStoredBitsExactly)
{
    // Each case names a controller, a preparation of its stored calibration, an optional change
    // applied after the new fit, and a function that reads the stored bits as one string for
    // comparison.
    const struct {
        const char *controller;
        SimPrep setUp, change; // change: none, or what takes the controller away
        std::function<std::string(SimMount &)> stored;
    } cases[] = {
        {"200",
         [](SimMount &m) {
             // Bit patterns are set directly, not through set_calibration.
             m.set(kSettings + "cal_xi", "0abcdef1");
             m.set(kSettings + "cal_yi", "fedcba97");
         },
         [](SimMount &m) { m.mode(200, SimMode::None); },
         [](SimMount &m) {
             return m.get(kSettings + "cal_xi") + m.get(kSettings + "cal_yi") +
                    m.get(kSettings + "cal_xx");
         }},
        {"100",
         [](SimMount &m) {
             // For the KLV100 the stored bits are the raw 26-byte block.
             m.eepromStore(100, 0, "0102030405060708090A0B0C0D0E0F101112131415161718FFFF");
         },
         {},
         [](SimMount &m) { return m.eeprom(100, 0, 26); }},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.controller);
        CalSim s(k.controller);
        k.setUp(s.sim);
        const std::string before = k.stored(s.sim);
        CalibrationBackup b;
        // The backup is taken at the switch place that is current before any new fit.
        ASSERT_EQ(backup_calibration_at(cal_switch_place(), &b), 0);
        // The place is kept so that set_calibration_at later targets it, even after the controller
        // has changed mode.
        const CalSwitchPlace place = cal_switch_place();
        ASSERT_EQ(set_calibration(1, 0, 0, 0, 1, 0), 0);
        // The new fit must change the stored bits; otherwise the restore check below would prove
        // nothing.
        ASSERT_NE(k.stored(s.sim), before);
        if (k.change) k.change(s.sim);
        const float fit[6] = {1, 0, 0, 0, 1, 0};
        // Starts non-null so the check below can see set_calibration_at set it to nullptr.
        const char *failed = "";
        // A controller that left its application mode takes no new fit.
        if (k.change) {
            errno = 0;
            EXPECT_EQ(set_calibration_at(place, fit, &failed), -1);
            EXPECT_EQ(errno, ENODEV);
            // The refusal is ENODEV and names no single setting.
            EXPECT_EQ(failed, nullptr);
        }
        // Restoring uses only the backup, and for the 200 case it succeeds with the controller in
        // SimMode::None.
        ASSERT_EQ(restore_calibration_backup(&b, &failed), 0);
        EXPECT_EQ(k.stored(s.sim), before);
    }
}

TEST(CalibrationStore, AFailedStoreNamesWhatWasNotStored)
{
    const struct {
        const char *controller, *inject, *named;
    } cases[] = {
        {"200", "cal_xy", "cal_xy"},
        {"300", "cal_yi", "cal_yi"},
        {"100", "eeprom_data", "EEPROM block"},
        {"100", "eeprom_length", "EEPROM block"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.inject);
        CalSim s(k.controller);
        // The MT families keep their settings under kMtSettings; the KLV100 keeps its files under
        // kDev100.
        const std::string dir = std::string(k.controller) == "100" ? kDev100 : kMtSettings;
        s.sim.inject(dir + k.inject, EIO, 1, SimOp::Write);
        const float fit[6] = {1, 0, 0, 0, 1, 0};
        const char *failed = nullptr;
        errno = 0;
        // set_calibration_at reports the failed piece through failed. On the MT families this is a
        // setting name; for either KLV100 file it is "EEPROM block".
        EXPECT_EQ(set_calibration_at(cal_switch_place(), fit, &failed), -1);
        EXPECT_EQ(errno, EIO);
        ASSERT_NE(failed, nullptr);
        EXPECT_STREQ(failed, k.named);
    }
}
