// The main window against klvsim on the offscreen platform, with its polls
// driven by the test: connection states and tab sets, the status lights of
// both families, pausing, the key chord, the wiring and closing.
#include "klv100confmainwindow.h"
#include "simcontrollers.h"
#include "simstart.h"

#include "accesslog.h"

#include "aboutpage.h"
#include "basicconfig.h"
#include "biglabeledslider.h"
#include "configurationtab.h"
#include "connectframe.h"
#include "consolecontent.h"
#include "controllerstats.h"
#include "fakecommands.h"
#include "filetext.h"
#include "firmwarecontent.h"
#include "kelapiresult.h"
#include "kelcontentframe.h"
#include "kelctrl.h"
#include "modaldriver.h"
#include "processstate.h"
#include "scratchdir.h"
#include "simlog.h"
#include "sysinfodisplay.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <memory>

#include "simmount.h"

namespace
{

using Look = KLV100ConfMainWindow::Look;

std::string screensPath(int family)
{
    return driverInfoDir(family) + "driver_connected_screens";
}

// A window on klvsim with the polls stopped; the test drives them.
struct Win {
    explicit Win(std::vector<std::string> args, int family, ControllerStats *stats = nullptr)
        : sim(std::move(args)), family(family)
    {
        sim.exportRoot();
        select_device_family(unsigned(family));
        g_controllerStats = stats;
        g_ledPollSuspended = false;
        g_firmwareTransferRunning = false;
        ControllerStats::resetEventHolds();
        w = std::make_unique<KLV100ConfMainWindow>();
        w->connectionTimer()->stop();
        w->ledTimer()->stop();
    }
    ~Win()
    {
        w.reset();
        g_controllerStats = nullptr;
        g_ledPollSuspended = false;
        g_firmwareTransferRunning = false;
        select_device_family(FAMILY_100);
    }
    void poll() { QMetaObject::invokeMethod(w.get(), "pollForConnection"); }
    void pollLights()
    {
        QMetaObject::invokeMethod(w.get(),
                                  family == 100 ? "pollForLEDs_KLV100" : "pollForLEDs_KLV200");
    }
    void screens(const std::string &list) { sim.set(screensPath(family), list); }

    QStringList tabTexts() const
    {
        QStringList out;
        for (int i = 0; i < w->tabs()->count(); ++i)
            out << w->tabs()->tabText(i);
        return out;
    }
    QString currentTab() const { return w->tabs()->tabText(w->tabs()->currentIndex()); }
    // Text and look of L0..L3, as "text:look".
    std::vector<std::string> lights() const
    {
        const char *names[] = {"off", "green", "yellow", "red"};
        std::vector<std::string> out;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(w->light(i)->styleSheet(), KLV100ConfMainWindow::lookStyle(w->lightLook(i)));
            out.push_back(w->light(i)->text().toStdString() + ":" + names[w->lightLook(i)]);
        }
        return out;
    }
    int readsOf(const std::string &name)
    {
        int n = 0;
        for (const SimLogEntry &e : sim.log())
            if (e.op == "read" && e.path.size() >= name.size() &&
                e.path.compare(e.path.size() - name.size(), name.size(), name) == 0)
                ++n;
        return n;
    }

    SimMount sim;
    int family;
    std::unique_ptr<KLV100ConfMainWindow> w;
};

const QStringList kConnectedTabs = {"Install Wi&zard", "&Manual Setup", "Firmware &Update",
                                    "&About"};
const QStringList kBootloaderTabs = {"Firmware &Update", "&About"};
const QStringList kAboutOnly = {"&About"};

// ---------------------------------------------------------------------------
// Connection states
// ---------------------------------------------------------------------------

TEST(MainWindow, ConnectionStatesGiveTheirTabSets)
{
    Win win(kSim200And300, 200);
    struct Case {
        const char *what; // a screen list, "fail", or "family 300"
        int state;
        QStringList tabs;
        const char *current;
        int period;
        const char *wizardText; // part of the Install Wizard's status line
    } cases[] = {
        {"0", 1, kAboutOnly, "&About", 500, "Unable to find"},
        {"1,USB200", 3, kConnectedTabs, "Install Wi&zard", 3000, "configure the KLV200 sensor"},
        {"1,usb200-bl", 2, kBootloaderTabs, "Firmware &Update", 500, "bootloader device"},
        {"1,SERIAL,USB-BL", 3, kConnectedTabs, "Install Wi&zard", 3000, "the KLV200 sensor"},
        {"1,USB100-BL", 2, kBootloaderTabs, "Firmware &Update", 500, "bootloader device"},
        {"fail", 1, kAboutOnly, "&About", 500, "Unable to find"},
        {"1,SERIAL-BL", 2, kBootloaderTabs, "Firmware &Update", 500, "bootloader device"},
        {"1,USB300", 3, kConnectedTabs, "Install Wi&zard", 3000, "the KLV200 sensor"},
        {"1,USB-BL", 2, kBootloaderTabs, "Firmware &Update", 500, "bootloader device"},
        {"0", 1, kAboutOnly, "&About", 500, "Unable to find"},
        {"family 300", 3, kConnectedTabs, "Install Wi&zard", 3000, "configure the KLV300 sensor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        if (what == "fail") {
            win.sim.inject(screensPath(200), EIO, 1, SimOp::Read);
        } else if (what == "family 300") {
            select_device_family(300);
            win.family = 300;
            win.screens("1,USB300");
        } else {
            win.screens(what);
        }
        win.sim.clearLog();
        win.poll();
        EXPECT_EQ(win.w->connectionState(), c.state);
        // Connecting re-reads the pages (the axis page's swap among them).
        EXPECT_EQ(win.readsOf("axis_swap_xy") > 0, c.state == 3);
        EXPECT_EQ(win.tabTexts(), c.tabs);
        EXPECT_EQ(win.currentTab(), c.current);
        EXPECT_EQ(win.w->connectionTimer()->interval(), c.period);
        EXPECT_TRUE(win.w->wizard()->statusLine()->text().contains(c.wizardText))
            << win.w->wizard()->statusLine()->text().toStdString();
        // The information bar's buttons stay hidden and disabled.
        EXPECT_FALSE(win.w->infoBar()->previousButton()->isEnabled());

        // The same state again changes nothing, not even the current tab.
        if (what == "fail") continue;
        win.w->tabs()->setCurrentIndex(win.w->tabs()->count() - 1);
        QSignalSpy changed(win.w->tabs(), &QTabWidget::currentChanged);
        win.sim.clearLog();
        win.poll();
        win.poll();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(win.tabTexts(), c.tabs);
        EXPECT_EQ(win.w->tabs()->currentIndex(), win.w->tabs()->count() - 1);
        // Only the screen list was read: no page re-read.
        for (const SimLogEntry &e : win.sim.log())
            EXPECT_NE(e.path.find("driver_connected_screens"), std::string::npos) << e.path;
    }
}

TEST(MainWindow, AConnectionWithoutAnEntryFollowsTheDriversDirectories)
{
    Win win(kSim200, 200);
    win.screens("1");
    win.poll();
    EXPECT_EQ(win.w->connectionState(), 3);
    win.sim.mode(200, SimMode::Bl);
    win.poll();
    EXPECT_EQ(win.w->connectionState(), 2);
    win.sim.mode(200, SimMode::None);
    win.screens("1");
    win.poll();
    EXPECT_EQ(win.w->connectionState(), 1);
}

// A controller that appears later gets its pages only when it is of the
// family found at start-up (with no controller at start and the MT module
// loaded, the family is 300, the last module found). Any other, on either
// driver, gets the no-controller tabs and the advice to restart; the other
// driver's list is read only while ours shows nothing.
TEST(MainWindow, AControllerOfAnotherFamilyGetsNoPages)
{
    const QString otherFamily =
        "A controller of another family was connected: please restart Kelset.";
    const QString restart = "A controller was connected: please restart Kelset.";
    const QString notFound = "Controller Connected: Not Found.";
    struct Step {
        int family; // the controller that klvsim switches
        SimMode mode;
        int state;
        QStringList tabs;
        QString infoBar;    // the whole bar, "*" a controller line, "" anything but a notice
        int otherListReads; // reads of the other driver's list by one poll
    };
    struct Sequence {
        const char *what;
        std::vector<std::string> args;
        int family;
        std::vector<Step> steps;
    } sequences[] = {
        {"none at start, the MT module",
         kSimModuleMt,
         300,
         {
             {200, SimMode::App, 1, kAboutOnly, restart, 0},
             {200, SimMode::Bl, 1, kAboutOnly, restart, 0},
             {200, SimMode::None, 1, kAboutOnly, notFound, 0},
             {300, SimMode::App, 3, kConnectedTabs, "*", 0},
             // The start-up family in its bootloader is no other family.
             {300, SimMode::Bl, 2, kBootloaderTabs, "", 0},
             {300, SimMode::None, 1, kAboutOnly, notFound, 0},
             {200, SimMode::App, 1, kAboutOnly, restart, 0},
         }},
        {"none at start, both modules",
         kSimModules,
         300,
         {
             {100, SimMode::App, 1, kAboutOnly, restart, 1},
             {100, SimMode::None, 1, kAboutOnly, notFound, 1},
             {200, SimMode::App, 1, kAboutOnly, restart, 0},
         }},
        {"none at start, the KLV100 module",
         kSimModule100,
         100,
         {
             {200, SimMode::App, 1, kAboutOnly, restart, 1},
             {200, SimMode::None, 1, kAboutOnly, notFound, 1},
         }},
        {"a KLV100 at start, then a KLV200",
         simArgs({kSim100, kSimModuleMt}),
         100,
         {
             {100, SimMode::Bl, 2, kBootloaderTabs, "", 0},
             {100, SimMode::None, 1, kAboutOnly, notFound, 1},
             {200, SimMode::App, 1, kAboutOnly, otherFamily, 1},
             {200, SimMode::Bl, 1, kAboutOnly, otherFamily, 1},
             {100, SimMode::App, 3, kConnectedTabs, "*", 0},
             {200, SimMode::None, 3, kConnectedTabs, "*", 0},
         }},
        {"a KLV200 at start, then a KLV100",
         simArgs({kSim200, kSimModule100}),
         200,
         {
             {200, SimMode::None, 1, kAboutOnly, notFound, 1},
             {100, SimMode::App, 1, kAboutOnly, otherFamily, 1},
             {100, SimMode::Bl, 1, kAboutOnly, otherFamily, 1},
             {300, SimMode::App, 1, kAboutOnly, otherFamily, 0},
             {300, SimMode::None, 1, kAboutOnly, otherFamily, 1},
             {100, SimMode::None, 1, kAboutOnly, notFound, 1},
             {200, SimMode::Bl, 2, kBootloaderTabs, "Bootloader Device Connected: ", 0},
             {200, SimMode::App, 3, kConnectedTabs, "*", 0},
         }},
    };
    for (const Sequence &seq : sequences) {
        SCOPED_TRACE(seq.what);
        Win win(seq.args, seq.family);
        const std::string otherList = screensPath(seq.family == 100 ? 200 : 100);
        for (const Step &c : seq.steps) {
            SCOPED_TRACE(std::to_string(c.family) + " " + simModeWord(c.mode));
            win.sim.mode(c.family, c.mode);
            win.sim.clearLog();
            win.poll();
            EXPECT_EQ(win.w->connectionState(), c.state);
            EXPECT_EQ(win.tabTexts(), c.tabs);
            EXPECT_EQ(win.readsOf(otherList), c.otherListReads);
            const QString bar = win.w->infoBar()->controllerLabel()->text();
            const bool notice = c.infoBar == restart || c.infoBar == otherFamily;
            if (c.infoBar == "*") {
                EXPECT_TRUE(bar.startsWith("Controller Connected: ")) << bar.toStdString();
                EXPECT_NE(bar, notFound);
            } else if (c.infoBar.isEmpty()) {
                EXPECT_NE(bar, restart);
                EXPECT_NE(bar, otherFamily);
            } else if (c.infoBar.endsWith(": ")) {
                EXPECT_TRUE(bar.startsWith(c.infoBar)) << bar.toStdString();
            } else {
                EXPECT_EQ(bar, c.infoBar);
            }
            EXPECT_EQ(win.w->otherFamilyConnected(), notice);
            if (!notice) continue;
            // Nothing but the screen lists is read: no page asks a controller
            // of another family.
            for (const SimLogEntry &e : win.sim.log())
                EXPECT_NE(e.path.find("driver_connected_screens"), std::string::npos) << e.path;
            // Polls that find the same go on changing nothing.
            QSignalSpy changed(win.w->tabs(), &QTabWidget::currentChanged);
            win.poll();
            EXPECT_EQ(changed.count(), 0);
            EXPECT_EQ(win.w->infoBar()->controllerLabel()->text(), c.infoBar);
        }
        // The lights of the no-controller state: all off.
        if (seq.family != 100 && win.w->connectionState() == 1) {
            win.pollLights();
            EXPECT_EQ(win.lights(),
                      (std::vector<std::string>{"-:off", "Touch:off", "-:off", "Palm:off"}));
        }
    }
}

TEST(MainWindow, BuiltFixedCentredAndTitled)
{
    Win win(kSim200, 200);
    // The first poll ran in the constructor.
    EXPECT_EQ(win.w->connectionState(), 3);
    EXPECT_EQ(win.currentTab(), "Install Wi&zard");
    EXPECT_EQ(win.w->size(), QSize(780, 500));
    EXPECT_EQ(win.w->minimumSize(), QSize(780, 500));
    EXPECT_EQ(win.w->maximumSize(), QSize(780, 500));
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    ASSERT_NE(desktop.height(), 500);
    EXPECT_EQ(win.w->pos(), QPoint((desktop.width() - 780) / 2, (desktop.height() - 500) / 2));
    EXPECT_EQ(win.w->windowTitle(), "Kelset  ( 03.00.07_03.00.07 )");
    EXPECT_EQ(win.w->focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(win.w->windowFlags() & Qt::WindowStaysOnTopHint);
    // The pages no tab set offers never show.
    win.w->show();
    QApplication::processEvents();
    EXPECT_FALSE(win.w->connectFrame()->isVisible());
    EXPECT_FALSE(win.w->console()->isVisible());
    EXPECT_TRUE(win.w->wizard()->isVisible());
    EXPECT_FALSE(win.w->infoBar()->previousButton()->isVisible());
}

// The tabs of both tab bars are as the style sheet "QTabBar::tab { height:
// 30px; }" on the tab widget made them, in height and in width.
TEST(MainWindow, TabsSizedAsTheirStyleSheetMadeThem)
{
    Win win(kSim200, 200);
    win.w->show();
    win.w->tabs()->setCurrentIndex(kConnectedTabs.indexOf("&Manual Setup"));
    QApplication::processEvents();
    for (QTabWidget *tabs : {win.w->tabs(), static_cast<QTabWidget *>(win.w->manualSetup())}) {
        QTabWidget styled;
        styled.setStyleSheet("QTabBar::tab { height: 30px; }");
        for (int i = 0; i < tabs->count(); ++i)
            styled.addTab(new QWidget, tabs->tabText(i));
        styled.show();
        QApplication::processEvents();
        for (int i = 0; i < tabs->count(); ++i) {
            SCOPED_TRACE(tabs->tabText(i).toStdString());
            EXPECT_EQ(tabs->tabBar()->tabRect(i).size(), styled.tabBar()->tabRect(i).size());
        }
    }
}

// Shows the window, each tab, then each Manual Setup page: posted events
// only, so that no page's poll ticks meanwhile.
void visitEveryTab(Win &win)
{
    win.w->show();
    for (int i = 0; i < win.w->tabs()->count(); ++i) {
        win.w->tabs()->setCurrentIndex(i);
        QCoreApplication::sendPostedEvents();
    }
    ConfigurationTab *manual = win.w->manualSetup();
    win.w->tabs()->setCurrentIndex(kConnectedTabs.indexOf("&Manual Setup"));
    for (int i = 0; i < manual->count(); ++i) {
        manual->setCurrentIndex(i);
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(manual->currentWidget()->isVisible());
    }
}

// The window reads the controller as it is built in one order, whatever it
// leaves for later: the MT pages as they are made, the information bar, the
// screen list, then the connection's re-read of the pages and the bar.
TEST(MainWindow, StartReadsTheControllerInItsOrder)
{
    Win win(kSim200, 200);
    const std::string versions = "R dev200:version_hardware; R dev200:version_firmware; "
                                 "R dev200:version_customization; R dev200:version_bootloader";
    const std::string pages = "R dev200:touch_threshold_u; R dev200:palm_reject_threshold";
    EXPECT_EQ(rectest::accesses(win.sim),
              pages + "; " + versions +
                  "; R klv_mt_common/driver_information/driver_version"
                  "; R klv_mt_common/driver_information/driver_connected_screens; " +
                  pages +
                  "; R dev200:axis_flip_x; R dev200:axis_flip_y; R dev200:axis_swap_xy"
                  "; W dev200:configID=08; R dev200:configDATA; " +
                  versions + "; " + versions);
    // Showing the window and then each tab and page reads nothing more.
    win.sim.clearLog();
    visitEveryTab(win);
    EXPECT_EQ(rectest::accesses(win.sim), "");
}

// The Manual Setup pages read at start and make their widgets only when
// first shown, with what was read then: showing them reads nothing.
TEST(MainWindow, ManualSetupPagesAreMadeWhenShownWithoutReading)
{
    for (const auto &[args, family] :
         {std::pair{kSim100, 100}, std::pair{kSim200, 200}, std::pair{kSim300, 300}}) {
        SCOPED_TRACE(family);
        Win win(args, family);
        ASSERT_EQ(win.w->connectionState(), 3);
        EXPECT_TRUE(win.w->manualSetup()->findChildren<BigLabeledSlider *>().isEmpty());
        win.sim.clearLog();
        visitEveryTab(win);
        EXPECT_EQ(rectest::accesses(win.sim), "");
        EXPECT_FALSE(win.w->manualSetup()->findChildren<BigLabeledSlider *>().isEmpty());
    }
}

// Tab goes from the Manual Setup tab bar straight into the page shown and
// through its controls, wherever in the start they were made.
TEST(MainWindow, TabGoesFromTheManualSetupTabsThroughThePageShown)
{
    for (const auto &[args, family] : {std::pair{kSim100, 100}, std::pair{kSim200, 200}}) {
        SCOPED_TRACE(family);
        Win win(args, family);
        win.w->show();
        win.w->tabs()->setCurrentIndex(kConnectedTabs.indexOf("&Manual Setup"));
        ConfigurationTab *manual = win.w->manualSetup();
        for (int i = 0; i < manual->count(); ++i) {
            SCOPED_TRACE(manual->tabText(i).toStdString());
            manual->setCurrentIndex(i);
            QApplication::processEvents();
            // Whether each control Tab reaches after the tab bar is the page's.
            std::vector<bool> inPage;
            for (QWidget *w = manual->tabBar()->nextInFocusChain(); w != manual->tabBar();
                 w = w->nextInFocusChain())
                if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                    inPage.push_back(manual->currentWidget()->isAncestorOf(w));
            const auto firstOut = std::find(inPage.begin(), inPage.end(), false);
            EXPECT_NE(firstOut, inPage.begin());
            EXPECT_EQ(std::find(firstOut, inPage.end(), true), inPage.end());
        }
    }
}

// The tabs not shown first get their pages when they are first shown: in
// place before they are painted, filling the tab as a page of the tab widget
// does, and wired to the window.
TEST(MainWindow, PagesOfOtherTabsComeWhenTheirTabIsShown)
{
    for (const SimArgs &args : {kSim200, kSim200Bl}) {
        SCOPED_TRACE(args.back());
        Win win(args, 200);
        win.w->show();
        QApplication::processEvents();
        const bool connected = win.w->connectionState() == 3;
        // Never shown by any tab set, never needed so far.
        EXPECT_EQ(win.w->findChild<ConnectFrame *>(), nullptr);
        EXPECT_EQ(win.w->findChild<ConsoleContent *>(), nullptr);
        EXPECT_EQ(win.w->findChild<AboutPage *>(), nullptr);
        EXPECT_EQ(win.w->findChild<FirmwareContent *>() != nullptr, !connected);
        EXPECT_FALSE(win.w->manualSetup()->isVisible());

        for (int i = win.w->tabs()->count() - 1; i >= 0; --i) {
            SCOPED_TRACE(win.w->tabs()->tabText(i).toStdString());
            win.w->tabs()->setCurrentIndex(i);
            // No event processed yet: the page has its place already.
            QWidget *tab = win.w->tabs()->currentWidget();
            const QList<QWidget *> pages = tab->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(pages.size(), 1);
            EXPECT_TRUE(pages[0]->isVisible());
            EXPECT_EQ(pages[0]->geometry(), tab->rect());
            EXPECT_EQ(tab->size(), win.w->tabs()->widget(0)->size());
        }
        EXPECT_EQ(win.w->findChild<AboutPage *>(), win.w->about());
        EXPECT_EQ(win.w->findChild<FirmwareContent *>(), win.w->firmware());
        emit win.w->firmware()->APIResult(QString("FAILED to update firmware"),
                                          KelAPIResult::ControllerUpdateFailed);
        EXPECT_EQ(win.w->banner()->text(), "FAILED to update firmware");
        emit win.w->firmware()->signalFwXfrState(true);
        for (int i = 0; i < win.w->tabs()->count(); ++i)
            EXPECT_EQ(win.w->tabs()->isTabEnabled(i),
                      win.w->tabs()->tabText(i) == "Firmware &Update");
        emit win.w->firmware()->signalFwXfrState(false);
    }
}

// The About page, built when first shown, still tells of the controller at
// start-up, not of the one there when it is built.
TEST(MainWindow, AboutWarningTellsOfTheStartWhenBuiltLater)
{
    struct Case {
        const char *what;
        SimArgs args;
        int family;
        const char *later; // klvsim command before the page is built
        bool warning;
    } cases[] = {
        {"running at start, gone", kSim200, 200, "mode 200 none", false},
        {"bootloader at start, running", kSim200Bl, 200, "mode 200 app", true},
        {"none at start, running", {"--module", "mt"}, 300, "mode 300 app", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Win win(c.args, c.family);
        win.sim.ctl(c.later);
        win.poll();
        win.w->show();
        win.w->tabs()->setCurrentIndex(win.w->tabs()->count() - 1);
        EXPECT_EQ(win.currentTab(), "&About");
        EXPECT_EQ(win.w->about()->content()->warningLabel()->isVisible(), c.warning);
    }
}

// ---------------------------------------------------------------------------
// Status lights
// ---------------------------------------------------------------------------

TEST(MainWindow, MtLightsFollowStatusWord223)
{
    Win win(kSim200, 200);
    // Until the first poll every light shows its built text and look.
    EXPECT_EQ(win.lights(),
              (std::vector<std::string>{"Fault:yellow", "Touch:green", "-:green", "Palm:yellow"}));
    const char *l0[] = {"-", "FirstTouch", "Noise", "Fault", "Equalizing", "5", "6", "7"};
    struct Case {
        unsigned word;
        std::vector<std::string> lights;
    } cases[] = {
        {0x0000, {"-:off", "Touch:off", "-:off", "Palm:off"}},
        {0x0025, {"Noise:yellow", "Touch:off", "-:green", "Palm:off"}},
        {0x0001, {"-:yellow", "Touch:off", "-:off", "Palm:off"}},
        {0x0002, {"-:off", "Touch:green", "-:off", "Palm:off"}},
        {0x0004, {"-:off", "Touch:off", "-:green", "Palm:off"}},
        {0x0008, {"-:off", "Touch:off", "-:off", "Palm:yellow"}},
        {0xFF80, {"-:off", "Touch:off", "-:off", "Palm:off"}}, // higher bits unused
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        win.sim.param(200, SimParam::Status, 0xDF, c.word);
        win.pollLights();
        EXPECT_EQ(win.lights(), c.lights);
    }
    for (unsigned i = 0; i < 8; ++i) {
        win.sim.param(200, SimParam::Status, 0xDF, i << 4);
        win.pollLights();
        EXPECT_EQ(win.w->light(0)->text(), l0[i]);
        EXPECT_EQ(win.w->lightLook(0), Look::Off);
    }
    // A failed read shows all lights off.
    win.sim.param(200, SimParam::Status, 0xDF, 0x000F);
    win.pollLights();
    win.sim.inject(settingsDir(200) + "statusDATA", EIO, 1, SimOp::Read);
    win.pollLights();
    EXPECT_EQ(win.lights(), (std::vector<std::string>{"-:off", "Touch:off", "-:off", "Palm:off"}));
}

TEST(MainWindow, MtLightsLeaveTheControllerAloneWhenTheyShould)
{
    Win win(kSim200, 200);
    const std::vector<std::string> lit = {"-:yellow", "Touch:green", "-:green", "Palm:yellow"};
    const std::vector<std::string> dark = {"-:off", "Touch:off", "-:off", "Palm:off"};
    win.sim.param(200, SimParam::Status, 0xDF, 0x000F);
    win.pollLights();
    EXPECT_EQ(win.lights(), lit);

    // Suspended (a procedure runs): frozen, nothing read.
    win.sim.param(200, SimParam::Status, 0xDF, 0x0000);
    g_ledPollSuspended = true;
    win.sim.clearLog();
    win.pollLights();
    EXPECT_EQ(win.lights(), lit);
    EXPECT_EQ(win.readsOf("statusDATA"), 0);
    g_ledPollSuspended = false;

    // A firmware transfer: all off, nothing read.
    win.sim.param(200, SimParam::Status, 0xDF, 0x000F);
    g_firmwareTransferRunning = true;
    win.pollLights();
    EXPECT_EQ(win.lights(), dark);
    EXPECT_EQ(win.readsOf("statusDATA"), 0);
    g_firmwareTransferRunning = false;

    // No controller: all off, nothing read.
    win.screens("0");
    win.poll();
    win.pollLights();
    EXPECT_EQ(win.lights(), dark);
    EXPECT_EQ(win.readsOf("statusDATA"), 0);
}

TEST(MainWindow, Klv100LightsWithoutStatisticsObject)
{
    Win win(kSim100, 100, nullptr);
    const std::vector<std::string> built = {"Fault:yellow", "Touch:green", "-:green",
                                            "Palm:yellow"};
    // Not connected: the lights keep their built looks.
    win.screens("0");
    win.poll();
    win.pollLights();
    EXPECT_EQ(win.lights(), built);

    win.screens("1,USB");
    win.poll();
    win.pollLights();
    const std::vector<std::string> first = {"Equalizing:off", "Touch:off", "NR:off", "Noise:off"};
    EXPECT_EQ(win.lights(), first);
    // From then on only L3 changes; nothing is read for the lights.
    win.sim.touch(100, 2000, 2000);
    win.sim.clearLog();
    g_firmwareTransferRunning = true;
    win.pollLights();
    EXPECT_EQ(win.lights(),
              (std::vector<std::string>{"Equalizing:off", "Touch:off", "NR:off", "-FWU-:red"}));
    g_firmwareTransferRunning = false;
    win.pollLights();
    EXPECT_EQ(win.lights(), first);
    EXPECT_EQ(win.readsOf("single_touch_data"), 0);
    EXPECT_EQ(win.readsOf("noise_report"), 0);
}

TEST(MainWindow, Klv100LightsFollowTheStatisticsDetectors)
{
    Win win(kSim100, 100);
    ControllerStats stats; // reads the controller as it is built
    stats.captureRecord(ControllerStats::RecordInitial);
    stats.setPollingEnabled(true);
    g_controllerStats = &stats;
    win.pollLights(); // first poll: the KLV100 texts, all off
    win.pollLights(); // the detectors have their reference now
    const std::vector<std::string> quiet = {"Equalizing:off", "Touch:off", "NR:off", "Noise:off"};
    EXPECT_EQ(win.lights(), quiet);
    const std::string kTouchData = kDev100 + "single_touch_data";
    struct Case {
        const char *what;
        SimPrep prep;
        int light;
        const char *lit;
    } cases[] = {
        {"a touch", [](SimMount &s) { s.touch(100, 2000, 2000); }, 1, "Touch:green"},
        // Touch only with the status byte's bits 0 to 2 all set.
        {"status 0F", [&](SimMount &s) { s.setRaw(kTouchData, "0F,0800,0800,00\\n"); }, 1,
         "Touch:green"},
        {"status 01", [&](SimMount &s) { s.setRaw(kTouchData, "01,0800,0800,00\\n"); }, 1,
         "Touch:off"},
        {"status 03", [&](SimMount &s) { s.setRaw(kTouchData, "03,0800,0800,00\\n"); }, 1,
         "Touch:off"},
        {"status 06", [&](SimMount &s) { s.setRaw(kTouchData, "06,0800,0800,00\\n"); }, 1,
         "Touch:off"},
        {"eqe", [](SimMount &s) { s.counterAdd(100, "eqe", 1); }, 0, "Equalizing:red"},
        {"nre", [](SimMount &s) { s.counterAdd(100, "nre", 1); }, 2, "NR:red"},
        {"nae5", [](SimMount &s) { s.counterAdd(100, "nae5", 1); }, 3, "Noise:red"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.prep(win.sim);
        win.pollLights();
        std::vector<std::string> expected = quiet;
        expected[c.light] = c.lit;
        EXPECT_EQ(win.lights(), expected);
        // Back to quiet: the touch lifted, the detectors' hold run out.
        win.sim.untouch(100);
        win.sim.unset(kTouchData);
        for (int i = 0; i < ControllerStats::EventHoldPolls + 1; ++i)
            win.pollLights();
        EXPECT_EQ(win.lights(), quiet);
    }
    // Polling switched off (an Install Wizard step runs): nothing read.
    stats.setPollingEnabled(false);
    win.sim.touch(100, 2000, 2000);
    win.sim.clearLog();
    win.pollLights();
    EXPECT_EQ(win.lights(), quiet);
    EXPECT_EQ(win.readsOf("single_touch_data") + win.readsOf("noise_report"), 0);
    stats.setPollingEnabled(true);
    // A failed touch read leaves the Touch light as it was.
    win.pollLights();
    EXPECT_EQ(win.w->lightLook(1), Look::Green);
    win.sim.untouch(100);
    win.sim.inject(kDev100 + "single_touch_data", EIO, 1, SimOp::Read);
    win.pollLights();
    EXPECT_EQ(win.w->lightLook(1), Look::Green);
}

// ---------------------------------------------------------------------------
// Pausing, the key chord, wiring, closing
// ---------------------------------------------------------------------------

TEST(MainWindow, FirmwareTransferPausesThePollAndTheOtherTabs)
{
    Win win(kSim200, 200);
    win.w->connectionTimer()->start();
    QMetaObject::invokeMethod(win.w.get(), "pauseConnectionCheck", Q_ARG(bool, true));
    EXPECT_FALSE(win.w->connectionTimer()->isActive());
    emit win.w->firmware()->signalFwXfrState(true);
    auto enabled = [&] {
        QStringList on;
        for (int i = 0; i < win.w->tabs()->count(); ++i)
            if (win.w->tabs()->isTabEnabled(i)) on << win.w->tabs()->tabText(i);
        return on;
    };
    EXPECT_EQ(enabled(), QStringList{"Firmware &Update"});
    emit win.w->firmware()->signalFwXfrState(false);
    EXPECT_EQ(enabled(), kConnectedTabs);
    QMetaObject::invokeMethod(win.w.get(), "pauseConnectionCheck", Q_ARG(bool, false));
    EXPECT_TRUE(win.w->connectionTimer()->isActive());
    EXPECT_EQ(win.w->connectionTimer()->interval(), 3000);

    // In the bootloader state only About is there to disable.
    win.w->connectionTimer()->stop();
    win.screens("1,USB200-BL");
    win.poll();
    emit win.w->firmware()->signalFwXfrState(true);
    EXPECT_EQ(enabled(), QStringList{"Firmware &Update"});
}

TEST(MainWindow, KeyChordTurnsOnTheAdvancedInformation)
{
    Win win(kSim200, 200);
    struct Case {
        const char *keys;
        bool on;
    } cases[] = {
        {"KQB", true}, {"KQQB", false}, {"QKQB", true}, {"KB", false},
        {"QB", false}, {"KQKB", false}, {"BKQB", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        setAdvancedMode(0);
        win.w->tabs()->setCurrentIndex(0);
        for (const char *k = c.keys; *k; ++k) {
            QShortcutEvent e(QKeySequence(QString("Ctrl+") + *k), 0);
            QApplication::sendEvent(win.w.get(), &e);
        }
        EXPECT_EQ(advancedMode() != 0, c.on);
        EXPECT_EQ(win.currentTab(), c.on ? "&Manual Setup" : "Install Wi&zard");
    }
    // Without a controller the tab set is rebuilt and About stays current.
    setAdvancedMode(0);
    win.screens("0");
    win.poll();
    for (const char *k : {"K", "Q", "B"}) {
        QShortcutEvent e(QKeySequence(QString("Ctrl+") + k), 0);
        QApplication::sendEvent(win.w.get(), &e);
    }
    EXPECT_NE(advancedMode(), 0);
    EXPECT_EQ(win.tabTexts(), kAboutOnly);
    setAdvancedMode(0);
}

TEST(MainWindow, KeyChordFromTheKeyboard)
{
    Win win(kSim200, 200);
    setAdvancedMode(0);
    win.w->show();
    win.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win.w.get()));
    for (Qt::Key k : {Qt::Key_K, Qt::Key_Q, Qt::Key_B})
        QTest::keyClick(win.w.get(), k, Qt::ControlModifier);
    EXPECT_NE(advancedMode(), 0);
    EXPECT_EQ(win.currentTab(), "&Manual Setup");
    EXPECT_TRUE(win.w->altHintTimer()->isActive());
    EXPECT_EQ(win.w->altHintTimer()->interval(), 10000);
    setAdvancedMode(0);
}

TEST(MainWindow, PagesReportOnTheBanner)
{
    Win win(kSim200, 200);
    using R = KelAPIResult::ResultState;
    emit win.w->wizard()->APIResult(R::ControllerUpdated);
    EXPECT_EQ(win.w->banner()->text(), "Updated Controller");
    emit win.w->manualSetup()->APIResult(R::ControllerUpdateFailed);
    EXPECT_EQ(win.w->banner()->text(), "FAILED to Update Controller");
    emit win.w->firmware()->APIResult(QString("FAILED to update firmware"),
                                      R::ControllerUpdateFailed);
    EXPECT_EQ(win.w->banner()->text(), "FAILED to update firmware");
    emit win.w->connectFrame()->APIResult(R::RootOperation);
    EXPECT_EQ(win.w->banner()->text(), "Root Operation");
}

TEST(MainWindow, ClosingStopsTheSerialServiceOnlyWhenAsked)
{
    for (bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        Win win(kSim200, 200);
        FakeMachine machine;
        machine.root = true;
        emit win.w->connectFrame()->disconSerialOnClose(asked);
        win.w->show();
        win.w->close();
        const std::string stop = win.sim.root() + "/etc/init.d/klv100_connect_serial_screen stop";
        EXPECT_EQ(machine.actions(),
                  asked ? std::vector<std::string>{stop} : std::vector<std::string>{});
    }
}

} // namespace
