// The system-information bar's lines against klvsim, and the versions text.
#include <sys/utsname.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "filetext.h"
#include "kelctrl.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"
#include "sysinfodisplay.h"

namespace
{

const std::string k100 = kDev100;
const std::string k200 = settingsDir(200);

// what names the test instance and is all PrintTo prints. prep may be empty; when set it runs
// after the family is selected. line is the expected text.
struct LineCase {
    const char *what;
    std::vector<std::string> args;
    int family;
    SimPrep prep; // before the read
    const char *line;
};

// Gives gtest a readable name for each case instead of the struct's raw bytes.
void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.what;
}

class ControllerLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(ControllerLine, ReadsAsExpected)
{
    const LineCase &c = GetParam();
    SimMount sim(c.args);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(c.family), 0);
    if (c.prep) c.prep(sim);

    // Checks both the static controllerLine and the label a newly built bar shows, against the
    // same text.
    EXPECT_EQ(SysInfoDisplay::controllerLine().toStdString(), c.line);
    SysInfoDisplay bar;
    EXPECT_EQ(bar.controllerLabel()->text().toStdString(), c.line);
    select_device_family(FAMILY_NONE);
}

// The cases cover type 01 giving the "-S-OFF-" model and default data giving "-U-OFF-". Another
// type gives the "- U2.OFF." form that ModelText also shows. Customization "1" is left out, and
// failed version reads show "-f-" and "-b-" with customization dropped.
const LineCase kLines[] = {
    {"klv100_version_data", kSim100, 100,
     [](SimMount &s) { s.set(k100 + "hardware_version", "100"); },
     "Controller Connected: KLV100-U2 Dual Touch, Firmware: 402.43, Bootloader: 110.05"},
    {"klv100_model_text_type1", kSim100, 100,
     [](SimMount &s) {
         s.set(k100 + "hardware_version", "100");
         s.set(k100 + "firmware_version", "401.73");
         s.set(k100 + "controller_type", "01");
         s.set(k100 + "num_x_wires", "10");
         s.set(k100 + "num_y_wires", "18");
     },
     "Controller Connected: KLV100-S-OFF-40, Firmware: 401.73, Bootloader: 110.05"},
    {"klv100_model_text_type2", kSim100, 100,
     [](SimMount &s) {
         s.set(k100 + "hardware_version", "100");
         s.set(k100 + "firmware_version", "402.30");
     },
     "Controller Connected: KLV100-U-OFF-64, Firmware: 402.30, Bootloader: 110.05"},
    {"klv100_model_text_other_type_and_failed_wires", kSim100, 100,
     [](SimMount &s) {
         s.set(k100 + "hardware_version", "100");
         s.set(k100 + "firmware_version", "466.10");
         s.set(k100 + "controller_type", "07");
         // Two read failures are injected on the x wire count, together with controller type 07.
         s.inject(k100 + "num_x_wires", EIO, 2, SimOp::Read);
     },
     "Controller Connected: KLV100- U2.OFF.32, Firmware: 466.10, Bootloader: 110.05"},
    {"klv100_other_hardware_takes_the_mt_form",
     kSim100,
     100,
     {},
     "Controller Connected:   3, Firmware: 402.43, Bootloader: 110.05, Customization: 1.000000"},
    {"klv100_in_bootloader_not_found", kSim100Bl, 100, {}, "Controller Connected: Not Found."},
    {"mt200_application",
     kSim200,
     200,
     {},
     "Controller Connected: A2, Firmware: 2.10.4, Bootloader: 1.07, Customization: 01.00"},
    {"mt200_customization_1_left_out", kSim200, 200,
     [](SimMount &s) { s.set(k200 + "version_customization", "1"); },
     "Controller Connected: A2, Firmware: 2.10.4, Bootloader: 1.07"},
    {"mt200_failed_reads_placeholders", kSim200, 200,
     [](SimMount &s) {
         s.inject(k200 + "version_firmware", EIO, 2, SimOp::Read);
         s.inject(k200 + "version_bootloader", EIO, 2, SimOp::Read);
         s.inject(k200 + "version_customization", EIO, 2, SimOp::Read);
     },
     "Controller Connected: A2, Firmware: -f-, Bootloader: -b-"},
    {"mt200_bootloader", kSim200Bl, 200, {}, "Bootloader Device Connected: A2, Version: 1.07"},
    {"mt300_bootloader_ordinary_form",
     kSim300Bl,
     300,
     {},
     "Controller Connected: B1, Firmware: 3.02.1, Bootloader: 1.12"},
    {"mt300_application",
     kSim300,
     300,
     {},
     "Controller Connected: B1, Firmware: 3.02.1, Bootloader: 1.12, Customization: 01.00"},
    {"mt200_disconnected", kSim200, 200, [](SimMount &s) { s.mode(200, SimMode::None); },
     "Controller Connected: Not Found."},
};

// Test names come from what, so each what must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sim, ControllerLine, ::testing::ValuesIn(kLines),
                         [](const auto &info) { return std::string(info.param.what); });

std::string machine()
{
    struct utsname u;
    // The machine field of uname, the same source the expected system line is built from.
    uname(&u);
    return u.machine;
}

class SystemLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim.exportRoot();
        ASSERT_EQ(select_device_family(FAMILY_200), 0);
        // A fixed osrelease under the sim root, so the kernel part of the line is known.
        std::filesystem::create_directories(sim.root() + "/proc/sys/kernel");
        writeFile(sim.root() + "/proc/sys/kernel/osrelease", "6.1.0-kelset-test\n");
    }
    void TearDown() override { select_device_family(FAMILY_NONE); }
    SimMount sim{kSim200};
};

TEST_F(SystemLine, KernelMachineAndDriverVersion)
{
    EXPECT_EQ(SysInfoDisplay::systemLine().toStdString(),
              "Kernel: 6.1.0-kelset-test - " + machine() + ", Driver Version: 2.6.4");
}

// When the driver version cannot be read, its whole ", Driver Version: …" part is dropped, not
// just the number.
TEST_F(SystemLine, UnreadableDriverVersionIsLeftOut)
{
    sim.inject(driverInfoDir(200) + "driver_version", EIO, 1, SimOp::Read);
    EXPECT_EQ(SysInfoDisplay::systemLine().toStdString(),
              "Kernel: 6.1.0-kelset-test - " + machine());
}

TEST_F(SystemLine, ComputedOncePerBar)
{
    SysInfoDisplay bar;
    const QString before = bar.systemLabel()->text();
    sim.set(driverInfoDir(200) + "driver_version", "3.0.1");
    // The bar's label keeps the text computed when the bar was built, while a fresh systemLine
    // call picks up the new driver version.
    EXPECT_EQ(bar.systemLabel()->text(), before);
    EXPECT_TRUE(SysInfoDisplay::systemLine().endsWith(", Driver Version: 3.0.1"));
}

TEST_F(SystemLine, ControllerLineFollowsTheConnection)
{
    SysInfoDisplay bar;
    EXPECT_TRUE(bar.controllerLabel()->text().startsWith("Controller Connected: A2"));
    sim.mode(200, SimMode::Bl);
    // The label changes only on updateControllerLine, which reads the connection again.
    bar.updateControllerLine();
    EXPECT_EQ(bar.controllerLabel()->text(), "Bootloader Device Connected: A2, Version: 1.07");
}

TEST(SysInfoBar, ButtonsAndLook)
{
    SysInfoDisplay bar;
    EXPECT_EQ(bar.palette().color(QPalette::Inactive, QPalette::WindowText), QColor(Qt::darkGreen));
    EXPECT_EQ(bar.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QSignalSpy previous(&bar, &SysInfoDisplay::previousClicked);
    QSignalSpy next(&bar, &SysInfoDisplay::nextClicked);
    bar.setButtonsVisible(true);
    // With previous disabled its click emits nothing, while next still emits. Hiding the buttons
    // afterwards leaves both disabled despite the later enable.
    bar.setButtonsEnabled(false, true);
    EXPECT_FALSE(bar.previousButton()->isEnabled());
    bar.previousButton()->click();
    bar.nextButton()->click();
    EXPECT_EQ(previous.size(), 0);
    EXPECT_EQ(next.size(), 1);
    bar.setButtonsEnabled(true, true);
    bar.setButtonsVisible(false);
    EXPECT_FALSE(bar.previousButton()->isVisibleTo(&bar));
    EXPECT_FALSE(bar.previousButton()->isEnabled());
    EXPECT_FALSE(bar.nextButton()->isEnabled());
    EXPECT_EQ(bar.previousButton()->text(), "< Previous");
    EXPECT_EQ(bar.nextButton()->text(), "Next >");
}

// Application and library versions joined by "|", with a trailing space.
TEST(VersionsText, ApplicationAndLibraryVersion)
{
    EXPECT_EQ(versionsText(), "03.00.07|03.00.07 ");
}

// Labels without a usable version fall back to "XX.YY.ZZ", for example "a.bcdef", ".abc" and
// "$Label: none $".
TEST(VersionsText, VersionFromTheRevisionLabel)
{
    const struct {
        const char *label, *version;
    } cases[] = {
        {"$Label: kelset_03.00.07 $", "03.00.07"},
        {"$Label: build_12.34.56 $", "12.34.56"},
        {"$Label: b_9.1 $", "_9.1 $"}, // fewer than 8 characters left
        {"ab.cd", "ab.cd"},
        {"a.bcdef", "XX.YY.ZZ"},
        {".abc", "XX.YY.ZZ"},
        {"$Label: none $", "XX.YY.ZZ"},
    };
    for (auto c : cases)
        EXPECT_EQ(applicationVersionFromLabel(c.label), QString(c.version)) << c.label;
}

// Type 1 and 2 give the "-S-OFF-" and "-U-OFF-" forms; 0 and 255 give the "- U2.OFF." form with
// the wire count.
TEST(VersionsText, ModelText)
{
    EXPECT_EQ(controllerModelText("100", 1, 40), "KLV100-S-OFF-40");
    EXPECT_EQ(controllerModelText("100", 2, 64), "KLV100-U-OFF-64");
    EXPECT_EQ(controllerModelText("100", 0, 0), "KLV100- U2.OFF.0");
    EXPECT_EQ(controllerModelText("100", 255, 510), "KLV100- U2.OFF.510");
}

} // namespace
