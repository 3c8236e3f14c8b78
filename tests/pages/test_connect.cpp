// The serial connection page: which texts show for the driver's screen list,
// and the Disconnect and connect service commands through the runner's hook.
#include "connectframe.h"
#include "dialoganswerers.h"
#include "fakecommands.h"
#include "filetext.h"
#include "kelapiresult.h"
#include "kelctrl.h"
#include "scratchdir.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace
{

// This is the path of the driver's screen list for family 200. Every test sets it and then shows
// the page so the page reads it again.
const std::string kScreens = driverInfoDir(200) + "driver_connected_screens";

class ConnectPage : public ::testing::Test
{
protected:
    SimMount sim{kSim200};
    // The page sits in a window, as in a tab: one show event per show.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ConnectFrame> page;

    void SetUp() override
    {
        // Family 200 must be selectable, returning 0, before any page is built. The page is hidden
        // before the window is shown, so the first `showWith` in a test produces a real show
        // event.
        sim.exportRoot();
        ASSERT_EQ(select_device_family(200), 0);
        window = std::make_unique<QWidget>();
        window->resize(780, 420);
        page = std::make_unique<ConnectFrame>(window.get());
        page->resize(780, 420);
        page->hide();
        window->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The page is a child of the window. Deleting it first removes it from the window's
        // children; deleting the window first would destroy the page through Qt's parent ownership
        // and leave `page` holding a deleted object.
        page.reset();
        window.reset();
    }

    // Shows the page afresh with the screen list `screens`.
    void showWith(const std::string &screens)
    {
        // Hiding first makes the following `show` a real show event, and the list is written
        // before that event so the page reads the new contents.
        page->hide();
        sim.set(kScreens, screens);
        page->show();
        QApplication::processEvents();
    }
    // Which widgets show: n(ot found) w(aiting) s(erial) d(isconnect) u(sb)
    // e(ntry label) i(nput) c(onnect).
    std::string shown() const
    {
        // The letters are appended in a fixed order, so the result can be compared as a plain
        // string.
        std::string s;
        if (page->notFoundLabel()->isVisible()) s += 'n';
        if (page->waitingLabel()->isVisible()) s += 'w';
        if (page->serialLabel()->isVisible()) s += 's';
        if (page->disconnectButton()->isVisible()) s += 'd';
        if (page->usbLabel()->isVisible()) s += 'u';
        if (page->serialEntryLabel()->isVisible()) s += 'e';
        if (page->deviceEntry()->isVisible()) s += 'i';
        if (page->connectButton()->isVisible()) s += 'c';
        return s;
    }
    void clickDisconnect() { page->disconnectButton()->click(); }
};

TEST_F(ConnectPage, TextsFollowTheFirstScreenEntry)
{
    struct Case {
        const char *screens, *shown;
    };
    // Going by the table, only a leading count of exactly 1 is accepted. The first non-empty entry
    // after it decides the result: SERIAL or SERIAL-BL in any letter case gives the serial texts,
    // entries starting with USB give the USB text, and anything else, such as SERIALX or FOO,
    // gives not-found and waiting.
    const Case cases[] = {
        {"1,SERIAL", "sd"},
        {"1,serial-bl", "sd"},
        {"1,Serial-BL,USB", "sd"},
        {"1,USB300,SERIAL", "u"},
        {"1,usb", "u"},
        {"1,USB200-BL", "u"},
        {"1,,SERIAL", "sd"},
        {"0", "nw"},
        {"1", "nw"},
        {"1,", "nw"},
        {"1,SERIALX", "nw"},
        {"1,FOO,SERIAL", "nw"},
        {"2,SERIAL", "nw"},
        {"0,SERIAL", "nw"},
    };
    for (const Case &c : cases) {
        showWith(c.screens);
        EXPECT_EQ(shown(), c.shown) << c.screens;
    }
    EXPECT_EQ(page->notFoundLabel()->text(),
              "Unable to find a touch controller attached to the USB port.");
    EXPECT_EQ(page->waitingLabel()->text(), "Waiting for a touch controller to be plugged in...\n");
    EXPECT_EQ(page->serialLabel()->text(), "Currently connected to a SERIAL controller.\n\n"
                                           "Click the button below to permanently disconnect.");
    EXPECT_EQ(page->usbLabel()->text(), "Connected to a Kelvane USB controller.");
    EXPECT_EQ(page->disconnectButton()->text(), "&Disconnect\nController");
    EXPECT_EQ(page->deviceEntry()->text(), "/dev/tty??");
    EXPECT_EQ(page->usbLabel()->font().pointSize(), 11);
    EXPECT_TRUE(page->serialLabel()->wordWrap());
}

TEST_F(ConnectPage, FailedReadCountsAsNoController)
{
    sim.set(kScreens, "1,SERIAL");
    // One read of the list fails with EIO, and the page treats that as no controller at all.
    sim.inject(kScreens, EIO, 1, SimOp::Read);
    page->show();
    QApplication::processEvents();
    EXPECT_EQ(shown(), "nw");

    // A driver answering garbage is no controller either.
    showWith("X,SERIAL");
    EXPECT_EQ(shown(), "nw");
}

TEST_F(ConnectPage, DisconnectStopsAndDisablesTheService)
{
    showWith("1,SERIAL");
    FakeMachine machine;
    machine.root = true;
    machine.installed = {"update-rc.d"};
    // The spy and the banner both use the one-argument APIResult overload. Exactly one
    // ControllerUpdated is expected, and the banner must show the standard text for that state.
    QSignalSpy results(page.get(), qOverload<KelAPIResult::ResultState>(&ConnectFrame::APIResult));
    KelAPIResult banner;
    QObject::connect(page.get(), qOverload<KelAPIResult::ResultState>(&ConnectFrame::APIResult),
                     &banner, qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
    clickDisconnect();
    const std::string script = sim.root() + "/etc/init.d/klv100_connect_serial_screen";
    // As root, neither command gets a sudo prefix: the service is stopped first and then taken off
    // the boot sequence.
    EXPECT_EQ(machine.actions(),
              (std::vector<std::string>{script + " stop",
                                        "update-rc.d -f klv100_connect_serial_screen remove"}));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results.at(0).at(0).value<KelAPIResult::ResultState>(),
              KelAPIResult::ControllerUpdated);
    EXPECT_EQ(banner.text(), KelAPIResult::standardText(KelAPIResult::ControllerUpdated));
}

TEST_F(ConnectPage, DisconnectFailuresShowTheFailedState)
{
    const std::string script = sim.root() + "/etc/init.d/klv100_connect_serial_screen";
    struct Case {
        const char *name;
        bool root, stopFails, disableFails, tool;
    };
    const Case cases[] = {
        {"stop fails", true, true, false, true},
        {"disable fails", true, false, true, true},
        {"no boot tool", true, false, false, false},
        {"sudo, stop fails", false, true, false, true},
    };
    for (const Case &c : cases) {
        showWith("1,SERIAL-BL");
        FakeMachine machine;
        machine.root = c.root;
        // With no root and no X server, each command is expected to run through sudo.
        machine.xServer = false; // sudo
        if (c.tool) machine.installed = {"update-rc.d"};
        std::string stop = (c.root ? "" : "sudo ") + script + " stop";
        // Both operands here are character literals, so the std::string is needed to make `+` join
        // text instead of adding to a pointer.
        std::string disable = std::string(c.root ? "" : "sudo ") +
                              "update-rc.d -f klv100_connect_serial_screen remove";
        // An exit status of 1 makes that one command fail. Every case must end with the failure
        // banner, and the disable step is expected only when the boot tool is installed.
        if (c.stopFails) machine.status[stop] = 1;
        if (c.disableFails) machine.status[disable] = 1;
        KelAPIResult banner;
        QObject::connect(page.get(), qOverload<KelAPIResult::ResultState>(&ConnectFrame::APIResult),
                         &banner,
                         qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
        clickDisconnect();
        EXPECT_EQ(banner.text(), "FAILED to Update Controller") << c.name;
        // The service is still taken off the boot sequence after a failed stop.
        std::vector<std::string> expected{stop};
        if (c.tool) expected.push_back(disable);
        EXPECT_EQ(machine.actions(), expected) << c.name;
    }
}

TEST_F(ConnectPage, DisconnectDoesNothingWhileItsButtonIsHidden)
{
    showWith("1,USB");
    FakeMachine machine;
    machine.root = true;
    machine.installed = {"update-rc.d"};
    QSignalSpy results(page.get(), qOverload<KelAPIResult::ResultState>(&ConnectFrame::APIResult));
    // The slot is called through the meta-object to get past the hidden button. It must run no
    // command and emit no result. `invokeMethod` returning true shows that the slot exists and was
    // called.
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "disconnectSerialController"));
    EXPECT_TRUE(machine.commands.empty());
    EXPECT_EQ(results.size(), 0);
}

TEST_F(ConnectPage, ConnectWritesTheConfigurationAndEnablesTheService)
{
    // The page writes its configuration file into `etc` under the sim root, so that directory has
    // to exist first.
    std::filesystem::create_directories(sim.root() + "/etc");
    FakeMachine machine;
    machine.root = true;
    machine.installed = {"update-rc.d"};
    QSignalSpy discon(page.get(), &ConnectFrame::disconSerialOnClose);
    QSignalSpy failed(page.get(),
                      qOverload<QString, KelAPIResult::ResultState>(&ConnectFrame::APIResult));
    page->deviceEntry()->setText("/dev/ttyS1");
    ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "connect"));
    // The device text is written with a trailing newline. The service is then restarted and
    // enabled at boot position 99, and disconSerialOnClose is emitted once with false.
    EXPECT_EQ(readFile(sim.root() + "/etc/klv100_connect_serial_screen.conf"), "/dev/ttyS1\n");
    const std::string script = sim.root() + "/etc/init.d/klv100_connect_serial_screen";
    EXPECT_EQ(machine.actions(),
              (std::vector<std::string>{script + " restart",
                                        "update-rc.d klv100_connect_serial_screen defaults 99"}));
    ASSERT_EQ(discon.size(), 1);
    EXPECT_FALSE(discon.at(0).at(0).toBool());
    EXPECT_EQ(failed.size(), 0);
}

TEST_F(ConnectPage, ConnectRefusesUnsafeOrFailingDevices)
{
    std::filesystem::create_directories(sim.root() + "/etc");
    struct Case {
        QString device;
        bool runsCommands;
    };
    // The first four devices, containing a space, a shell separator, a parent directory and a
    // non-ASCII letter, must be refused before any command runs. The last one is accepted and then
    // fails because its restart returns 1.
    const Case cases[] = {
        {"/dev/tty S0", false},        {"/dev/ttyS0; reboot", false},
        {"/dev/../etc/passwd", false}, {QString::fromUtf8("/dev/tty\u00e9"), false},
        {"/dev/ttyS0", true}, // the restart fails below
    };
    for (const Case &c : cases) {
        FakeMachine machine;
        machine.root = true;
        machine.installed = {"update-rc.d"};
        // The restart is made to fail in every case, but only the accepted device gets as far as
        // running it.
        machine.status[sim.root() + "/etc/init.d/klv100_connect_serial_screen restart"] = 1;
        QSignalSpy discon(page.get(), &ConnectFrame::disconSerialOnClose);
        QSignalSpy failed(page.get(),
                          qOverload<QString, KelAPIResult::ResultState>(&ConnectFrame::APIResult));
        page->deviceEntry()->setText(c.device);
        ASSERT_TRUE(QMetaObject::invokeMethod(page.get(), "connect"));
        // Each refusal or failure gives exactly one two-argument APIResult. Its text names the
        // device, its state is ControllerUpdateFailed, and disconSerialOnClose is not emitted.
        ASSERT_EQ(failed.size(), 1) << c.device.toStdString();
        EXPECT_EQ(failed.at(0).at(0).toString(),
                  "FAILED to set screen on " + c.device + " as default");
        EXPECT_EQ(failed.at(0).at(1).value<KelAPIResult::ResultState>(),
                  KelAPIResult::ControllerUpdateFailed);
        EXPECT_EQ(discon.size(), 0);
        EXPECT_EQ(machine.actions().empty(), !c.runsCommands) << c.device.toStdString();
    }
}

} // namespace
