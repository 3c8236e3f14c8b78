// The console's window form: banner, Return runs the last line, an upload's
// progress appended while the console is disabled, reReadRequired.
#include "consolebox.h"
#include "dialoganswerers.h"
#include "filetext.h"
#include "firmwarefiles.h"
#include "kelctrl.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "uploadfirmwarethread.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

// Each test gets the sim exported, device family 300 selected, and a shown ConsoleBox owned by
// holder as its Qt parent; console is a plain pointer into it.
class ConsoleWindow : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    ConsoleBox *console = nullptr;
    std::unique_ptr<QWidget> holder;
    void SetUp() override
    {
        sim.exportRoot();
        // Must succeed before the console is built; a failed ASSERT ends SetUp and skips the test.
        ASSERT_EQ(select_device_family(300), 0);
        holder = std::make_unique<QWidget>();
        console = new ConsoleBox(holder.get(), "03.00.07|03.00.07 ");
        console->uploadThread()->setModeWait(200, 10);
        holder->show();
    }
    // Resetting holder deletes the console with it, so console must not be used after this.
    void TearDown() override { holder.reset(); }
    // Moves to the end first so the keys land on the last line, then Return runs that line.
    void type(const QString &text)
    {
        console->moveCursor(QTextCursor::End);
        QTest::keyClicks(console, text);
        QTest::keyClick(console, Qt::Key_Return);
    }
};

TEST_F(ConsoleWindow, BannerThenCommands)
{
    const QString banner =
        "==========================================================================\n"
        "=                          Kelset (Console Mode)                       =\n"
        "=                             version 03.00.07|03.00.07 "
        "                           =\n"
        "==========================================================================\n";
    EXPECT_EQ(console->toPlainText(), banner);

    // reReadRequired is expected once per line run, for the unknown command and the empty one
    // alike.
    QSignalSpy reread(console, &ConsoleBox::reReadRequired);
    type("foo bar");
    EXPECT_TRUE(
        console->toPlainText().endsWith("foo bar\nRunning: FOO...Unrecognised command\nFailed\n\n"))
        << console->toPlainText().toStdString();
    EXPECT_EQ(reread.size(), 1);

    // Return on an empty last line runs an empty command.
    type("");
    EXPECT_TRUE(console->toPlainText().endsWith("\nPlease enter a valid command\n\n"));
    EXPECT_EQ(reread.size(), 2);

    // A comment adds an empty line and no output.
    QString before = console->toPlainText();
    type("// nothing");
    EXPECT_EQ(console->toPlainText(), before + "// nothing\n\n");
}

TEST_F(ConsoleWindow, UploadProgressIsAppendedWhileDisabled)
{
    ScratchDir dir;
    // The .bin name is accepted: only the content written next is checked.
    std::string fw = dir.file("any-name.bin");
    writeFirmwareFile(fw, 1000);
    // Slowed transfer writes give the progress timer time to append at least one Uploading Data
    // line.
    sim.delay(blSettingsDir(300) + "bl_transfer", 30);
    QSignalSpy reread(console, &ConsoleBox::reReadRequired);
    // Expected twice: true when the upload starts, false when it ends.
    QSignalSpy pause(console, &ConsoleBox::pauseConnectionCheck);
    type(QString::fromStdString("firmware_update " + fw));
    EXPECT_TRUE(console->toPlainText().endsWith("Running: FIRMWARE_UPDATE...STARTING\n"));
    EXPECT_FALSE(console->isEnabled());
    EXPECT_TRUE(console->progressTimer()->isActive());
    EXPECT_EQ(reread.size(), 0); // a started upload asks for no re-read

    // The console stays disabled until the upload ends; 30000 bounds the wait.
    ASSERT_TRUE(spinUntil([&] { return console->isEnabled(); }, 30000));
    EXPECT_FALSE(console->progressTimer()->isActive());
    QString text = console->toPlainText();
    EXPECT_TRUE(text.endsWith("Firmware Upload Status:\nFirmware Update Complete\n"))
        << text.toStdString();
    // 1000 is the file size written above; the count done may be any number.
    EXPECT_TRUE(text.contains(QRegularExpression("Firmware Upload Status:\nUploading Data \\d+ / "
                                                 "1000\n")));
    // Waiting for the thread, then processing events, lets its queued signals reach the spy before
    // pause is counted.
    console->uploadThread()->wait();
    QApplication::processEvents();
    ASSERT_EQ(pause.size(), 2);
    EXPECT_TRUE(pause.at(0).at(0).toBool());
    EXPECT_FALSE(pause.at(1).at(0).toBool());
}

TEST_F(ConsoleWindow, FailedUploadEnablesTheConsoleAgain)
{
    ScratchDir dir;
    std::string fw = dir.file("bad.klf");
    // Plain text fails the CRC check; the console must still be enabled again, with that reason as
    // the last status.
    writeFile(fw, "not a firmware file");
    type(QString::fromStdString("firmware_update " + fw));
    ASSERT_TRUE(spinUntil([&] { return console->isEnabled(); }, 10000));
    EXPECT_TRUE(console->toPlainText().endsWith(
        "Firmware Upload Status:\nKLF file has failed the CRC check. Either it is not in correct "
        "format or it has become corrupted.\n"));
}

// Accepted words are 1, true, on, 0, false and off in any case; nothing is trimmed, so " 1" fails,
// as do yes and the empty string.
TEST(ConsoleOperations, ParseBool)
{
    struct Case {
        const char *text;
        bool ok, value;
    };
    const Case cases[] = {{"1", true, true},     {"true", true, true},   {"On", true, true},
                          {"0", true, false},    {"FALSE", true, false}, {"off", true, false},
                          {"yes", false, false}, {"", false, false},     {" 1", false, false}};
    for (const Case &c : cases) {
        bool value = !c.value; // left alone on failure
        bool before = value;
        EXPECT_EQ(ConsoleBox::parseBool(c.text, &value), c.ok) << c.text;
        // Success must store the parsed value; failure must leave the opposite value set above.
        EXPECT_EQ(value, c.ok ? c.value : before) << c.text;
    }
}

// Stand-alone: a KLV-100 mount and family 100, and a console with no parent, owned on the stack.
TEST(ConsoleOperations, BasicAndAdvancedSettingsOfTheKlv100)
{
    SimMount sim{kSim100};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    ConsoleBox console(nullptr, "v");
    QString out;
    EXPECT_TRUE(console.appendBasicSettings(out));
    EXPECT_EQ(out, "KLV-100 Basic Settings:\nGlass Thickness: Medium\nUpper Threshold: 21\n"
                   "Lower Threshold: 19\n");
    out.clear();
    EXPECT_TRUE(console.appendAdvancedSettings(out));
    // startsWith and contains let the report hold lines between these that the test does not fix.
    EXPECT_TRUE(out.startsWith("KLV-100 Advanced Settings:\nResolution: 4095, 4095\n"
                               "FlexiPosition: Left\nXFlipped: False\nYFlipped: False\n"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("Min Touch Time: 2ms\nMax Touch Time: 50s\nUSB Heartbeat: True\n"
                             "Transmit Rate: 5ms\nSerial Number: 123456\n"));
    EXPECT_TRUE(out.contains("Device Mode: Dual\n"));
    EXPECT_TRUE(out.contains("Noise Filter Mask: 0x0F\n"));

    // The first failed read stops it.
    sim.inject(kDev100 + "controller_sensitivity", EIO, 1, SimOp::Read);
    out.clear();
    EXPECT_FALSE(console.appendBasicSettings(out));
    // Only the heading stays: the failure came before any value line was appended.
    EXPECT_EQ(out, "KLV-100 Basic Settings:\n");

    ScratchDir dir;
    // The injected failure was one read and is used up above, so the script is written from full
    // reads.
    EXPECT_TRUE(console.writeSettingsScript(QString::fromStdString(dir.file("script.txt"))));
    std::string script = readFile(dir.file("script.txt"));
    // rfind from position 0 equal to 0 is a starts-with test on the script.
    EXPECT_EQ(script.rfind("//Kelset Generated Ghost Script\nGLASS_THICKNESS Medium\n"
                           "THRESHOLD_UPPER 21\nTHRESHOLD_LOWER 19\nRESOLUTION 4095 4095\n"
                           "FLEXI_POSITION Left\nFLIP_AXIS False False\n",
                           0),
              0u)
        << script;
    EXPECT_NE(script.find("NOISE_FILTER_3 True\nNOISE_FILTER_4 False\n"), std::string::npos);
    EXPECT_NE(script.find("SET_NOISE_FILTERS\nDEVICE_MODE Dual\nGET_BASIC_SETTINGS\n"
                          "GET_ADVANCED_SETTINGS\n"),
              std::string::npos);
}

} // namespace
