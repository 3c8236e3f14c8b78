// Identity and versions: float-byte and text versions by mode, the
// version-data gate, the unique id, wire counts and the buffer rules.
#include "accesslog.h"
#include "kelctrl.h"
#include "simcontrollers.h"
#include "simstart.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace rectest;

namespace
{

// Fills a 64-byte buffer with 'X' terminated at the end, calls the getter with len, and stores its
// return in *result. The returned string shows what the getter wrote, and any 'X' left over marks
// bytes it did not touch.
std::string version(int (*getter)(char *, u8), u8 len, int *result)
{
    char buf[64];
    memset(buf, 'X', sizeof buf);
    buf[63] = '\0';
    *result = getter(buf, len);
    return buf;
}

// The version is cut to len-1 characters and terminated: 10 gives "03.00.07 " and 5 gives "03.0".
// Length 0 writes nothing, and every call here, even with a null buffer, returns 1.
TEST(LibraryVersion, CopiesCutAndTerminated)
{
    char buf[16];
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(get_library_version(buf, 10), 1);
    EXPECT_STREQ(buf, "03.00.07 ");
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(get_library_version(buf, 5), 1);
    EXPECT_STREQ(buf, "03.0");
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(get_library_version(buf, 0), 1);
    EXPECT_EQ(buf[0], 'X');
    EXPECT_EQ(get_library_version(nullptr, 10), 1);
}

// One float-version case: the attribute, its raw text, the getter, the expected return and the
// expected text.
struct FloatCase {
    const char *attr;
    const char *text; // the attribute's bytes
    int (*getter)(char *, u8);
    int result;
    const char *shown;
};

// Family-100 version attributes are four comma-separated hex bytes, and each getter formats the
// value its own way. Three bytes, a one-digit byte, the wrong separator or an empty text each give
// -1 and "0000".
TEST(FloatVersions, FormatsAndMalformedBytes)
{
    auto sim = startSim(100);
    const FloatCase cases[] = {
        {"firmware_version", "71,DD,C8,43", get_firmware_version, 0, "401.73"},
        {"firmware_version", "00,00,C0,3F", get_firmware_version, 0, "  1.50"},
        {"hardware_version", "00,00,40,40", get_hardware_version, 0, "  3"},
        {"customization_version", "00,00,80,3F", get_customization_version, 0, "1.000000"},
        {"klv100_bootloader_version", "9A,19,DC,42", get_bootloader_version, 0, "110.05"},
        {"firmware_version", "71,DD,C8", get_firmware_version, -1, "0000"},
        {"firmware_version", "71,DD,C8,4", get_firmware_version, -1, "0000"},
        {"firmware_version", "71;DD;C8;43", get_firmware_version, -1, "0000"},
        {"hardware_version", "", get_hardware_version, -1, "0000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.attr) + " " + c.text);
        sim->setRaw(kDev100 + c.attr, std::string(c.text) + "\\n");
        int r;
        EXPECT_EQ(version(c.getter, 60, &r), c.shown);
        EXPECT_EQ(r, c.result);
    }
}

// The default firmware text is "402.43". Length 4 keeps "402", length 1 gives an empty string, and
// a failed read writes "0000" cut to fit. Length 0 writes nothing and still returns 0.
TEST(FloatVersions, BufferCutAndFailedRead)
{
    auto sim = startSim(100);
    int r;
    EXPECT_EQ(version(get_firmware_version, 4, &r), "402");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(version(get_firmware_version, 1, &r), "");
    EXPECT_EQ(r, 0);
    sim->inject(kDev100 + "firmware_version", EIO, 1);
    EXPECT_EQ(version(get_firmware_version, 3, &r), "00"); // "0000" cut, read failed
    EXPECT_EQ(r, -1);
    EXPECT_EQ(version(get_firmware_version, 60, &r), "402.43");
    EXPECT_EQ(r, 0);
    sim->inject(kDev100 + "firmware_version", EIO, 1);
    EXPECT_EQ(version(get_firmware_version, 60, &r), "0000");
    EXPECT_EQ(r, -1);
    char buf[4] = {'X', 'X', 'X', 0};
    EXPECT_EQ(get_firmware_version(buf, 0), 0); // nothing to write into
    EXPECT_STREQ(buf, "XXX");
}

// Expected texts from the four version getters for one mode, and the access log of their reads.
struct ModeVersion {
    const char *name;
    std::vector<std::string> args;
    int family;
    const char *firmware, *hardware, *bootloader, *customization;
    const char *log; // of the four reads in that order
};

// Lets gtest print a case by its name.
void PrintTo(const ModeVersion &m, std::ostream *os)
{
    *os << m.name;
}

class VersionModes : public testing::TestWithParam<ModeVersion>
{
};

// Each mode reads its versions from different attributes, and the access log shows which ones in
// call order.
TEST_P(VersionModes, AttributeByMode)
{
    const ModeVersion &m = GetParam();
    auto sim = startSim(m.family, m.args);
    int r;
    EXPECT_EQ(version(get_firmware_version, 60, &r), m.firmware);
    EXPECT_EQ(version(get_hardware_version, 60, &r), m.hardware);
    EXPECT_EQ(version(get_bootloader_version, 60, &r), m.bootloader);
    EXPECT_EQ(version(get_customization_version, 60, &r), m.customization);
    EXPECT_EQ(accesses(*sim), m.log);
}

// The klv200 bootloader reads bl_ver_* from the bootloader tree and has no customization read. The
// klv100 bootloader and the module-only mount read nothing and give "0000" for all four.
INSTANTIATE_TEST_SUITE_P(
    Modes, VersionModes,
    testing::Values(
        ModeVersion{"klv100", kSim100, 100, "402.43", "  3", "110.05", "1.000000",
                    "R dev100:firmware_version; R dev100:hardware_version; "
                    "R dev100:klv100_bootloader_version; R dev100:customization_version"},
        ModeVersion{"klv200", kSim200, 200, "2.10.4", "A2", "1.07", "01.00",
                    "R dev200:version_firmware; R dev200:version_hardware; "
                    "R dev200:version_bootloader; R dev200:version_customization"},
        ModeVersion{"klv300", kSim300, 300, "3.02.1", "B1", "1.12", "01.00",
                    "R dev300:version_firmware; R dev300:version_hardware; "
                    "R dev300:version_bootloader; R dev300:version_customization"},
        // The bootloader has no customization version: the device attribute is gone.
        ModeVersion{"klv200_bootloader", kSim200Bl, 200, "2.10.4", "A2", "1.07", "0000",
                    "R bl200:bl_ver_fw; R bl200:bl_ver_hw; R bl200:bl_ver_bl"},
        ModeVersion{"klv100_bootloader", kSim100Bl, 100, "0000", "0000", "0000", "0000", ""},
        ModeVersion{"none", kSimModule100, 100, "0000", "0000", "0000", "0000", ""}),
    [](const testing::TestParamInfo<ModeVersion> &i) { return std::string(i.param.name); });

// A sampled firmware version and whether it should pass the version-data gate.
struct GateCase {
    const char *firmware;
    bool passes;
};

// The firmware versions that carry a model text, through the whole reader.
TEST(VersionData, FirmwareGate)
{
    // Among these samples, 402.31 to 465.99, 467.00 to 477.99 and versions from 479.00 pass, while
    // 466.xx, 478.xx, 402.30 and below, and "0" fail. A passing version selects id 02 and reads
    // versionDATA. A failing one reads only firmware_version and returns "notAvailable".
    auto sim = startSim(100);
    const GateCase cases[] = {
        {"401.73", false}, {"402.29", false}, {"402.30", false}, {"402.31", true}, {"402.43", true},
        {"465.99", true},  {"466.00", false}, {"466.99", false}, {"467.00", true}, {"477.99", true},
        {"478.00", false}, {"478.50", false}, {"479.00", true},  {"501.18", true}, {"0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firmware);
        sim->set(kDev100 + "firmware_version", c.firmware);
        sim->clearLog();
        char buf[40];
        memset(buf, 'X', sizeof buf);
        EXPECT_EQ(get_version_data(buf, sizeof buf), c.passes ? 0 : -1);
        EXPECT_STREQ(buf, c.passes ? "KLV100-U2 Dual Touch" : "notAvailable");
        EXPECT_EQ(accesses(*sim), c.passes ? "R dev100:firmware_version; W dev100:versionID=02; "
                                             "R dev100:versionDATA"
                                           : "R dev100:firmware_version");
        // The standalone check agrees with the full reader for every sample.
        EXPECT_EQ(firmware_has_version_data(c.firmware), c.passes);
    }
}

// The text is cut to len-1 and only then checked for "KLV", so length 3 keeps "KL" and fails. Text
// without "KLV" is left in the buffer even though the call fails. A failed data read gives
// "notAvailable".
TEST(VersionData, ModelTextRules)
{
    auto sim = startSim(100);
    char buf[40];
    sim->set(kDev100 + "versionDATA", "Model 7 rev C");
    EXPECT_EQ(get_version_data(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "Model 7 rev C"); // no "KLV": the text stays, the result fails

    sim->set(kDev100 + "versionDATA", "KLV100 Serial");
    EXPECT_EQ(get_version_data(buf, 7), 0);
    EXPECT_STREQ(buf, "KLV100");
    EXPECT_EQ(get_version_data(buf, 3), -1); // "KL" no longer contains it
    EXPECT_STREQ(buf, "KL");

    sim->inject(kDev100 + "versionDATA", EIO, 1);
    EXPECT_EQ(get_version_data(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "notAvailable");

    // A failed selection must not read the data of another id.
    sim->inject(kDev100 + "versionID", EIO, 1);
    sim->clearLog();
    EXPECT_EQ(get_version_data(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "notAvailable");
    // The trailing "!" marks the failed versionID write, after which nothing else is accessed.
    EXPECT_EQ(accesses(*sim), "R dev100:firmware_version; W dev100:versionID=02!");

    memset(buf, 'X', sizeof buf);
    // Length 0 fails without writing.
    EXPECT_EQ(get_version_data(buf, 0), -1);
    EXPECT_EQ(buf[0], 'X');
}

TEST(VersionData, MtFirmwareTextFailsTheGate)
{
    // The 300 firmware text "3.02.1" fails the gate after the single firmware read.
    auto sim = startSim(300);
    char buf[40];
    EXPECT_EQ(get_version_data(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "notAvailable");
    EXPECT_EQ(accesses(*sim), "R dev300:version_firmware");
}

// A 25-byte buffer holds 24 characters. A 25-character or longer id fails with errno -105 and is
// cut to 24 characters plus a terminator. Length 0 and a failed read both leave the buffer as it
// was.
TEST(UniqueId, FitsOrIsCut)
{
    auto sim = startSim(100);
    struct {
        std::string id;
        int result;
        std::string got;
    } cases[] = {
        {"KLV1-00A3", 0, "KLV1-00A3"},
        {std::string(24, 'a'), 0, std::string(24, 'a')},
        {std::string(25, 'b'), -1, std::string(24, 'b')},
        {"0123456789ABCDEFGHIJKLMNOPQRST", -1, "0123456789ABCDEFGHIJKLMN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        sim->set(kDev100 + "unique_id", c.id);
        char buf[25];
        errno = 0;
        EXPECT_EQ(get_unique_id(buf, sizeof buf), c.result);
        EXPECT_EQ(std::string(buf), c.got);
        if (c.result) {
            EXPECT_EQ(errno, -105);
        }
    }
    char buf[4] = "XY";
    EXPECT_EQ(get_unique_id(buf, 0), -1);
    EXPECT_STREQ(buf, "XY");
    sim->inject(kDev100 + "unique_id", EIO, 1);
    EXPECT_EQ(get_unique_id(buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "XY");
}

// The multitouch families return 0 with no access and leave the buffer untouched.
TEST(UniqueId, MtFamiliesLeaveTheBufferAlone)
{
    auto sim = startSim(200);
    char buf[25] = "untouched";
    EXPECT_EQ(get_unique_id(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(accesses(*sim), "");
}

// Family 100 reads its counts as hex: "1C" is 28, and y and the type come from the simulator as 32
// and 2. A one-digit text fails and leaves x unchanged. The multitouch families give fixed counts
// (80×48, 160×96) with no controller present, and a null pointer fails.
TEST(Wires, FixedForMtReadForKlv100)
{
    {
        auto sim = startSim(100);
        sim->set(kDev100 + "num_x_wires", "1C");
        u8 x = 0, y = 0, type = 0;
        EXPECT_EQ(get_num_x_wires(&x), 0);
        EXPECT_EQ(get_num_y_wires(&y), 0);
        EXPECT_EQ(get_controller_type(&type), 0);
        EXPECT_EQ(x, 28);
        EXPECT_EQ(y, 32);
        EXPECT_EQ(type, 2);
        EXPECT_EQ(accesses(*sim),
                  "R dev100:num_x_wires; R dev100:num_y_wires; R dev100:controller_type");
        sim->set(kDev100 + "num_x_wires", "1");
        x = 9;
        EXPECT_EQ(get_num_x_wires(&x), -1);
        EXPECT_EQ(x, 9);
    }
    // No controller at all: the MT counts need none.
    struct {
        unsigned family;
        u8 x, y;
    } mt[] = {{200, 80, 48}, {300, 160, 96}};
    SimMount sim(kSimModuleMt);
    sim.exportRoot();
    for (const auto &m : mt) {
        ASSERT_EQ(select_device_family(m.family), 0);
        u8 x = 0, y = 0;
        EXPECT_EQ(get_num_x_wires(&x), 0);
        EXPECT_EQ(get_num_y_wires(&y), 0);
        EXPECT_EQ(x, m.x);
        EXPECT_EQ(y, m.y);
    }
    EXPECT_EQ(get_num_x_wires(nullptr), -1);
}

} // namespace
