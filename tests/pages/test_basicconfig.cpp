// The Install Wizard steps page against klvsim on the offscreen platform: the
// page and its status line, the frame around each step, Basic Setup's
// question, the calibration result and the Touch Test launch.
#include "basicconfig.h"
#include "controllerstats.h"
#include "fakecommands.h"
#include "filetext.h"
#include "kelctrl.h"
#include "kelsettingspage.h"
#include "modaldriver.h"
#include "pagechecks.h"
#include "touchtest.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using wizardtest::ModalDriver;
using wizardtest::settle;

namespace
{

// Gives the connection name that updateConnection expects. 100 and 200 map to their own names, and
// every other value gets the family-300 name.
const char *familyName(int family)
{
    return family == 100 ? "KLV100" : family == 200 ? "KLV200" : "KLV300";
}

// A page on a simulated controller of `family`, with the main window's flag
// and (KLV100) statistics object, and every signal it sends in order.
struct Wizard {
    // The simulator starts first, so the page reads from it from its first call. Statistics exist
    // only for family 100; for other families the page gets null. The page is also given a pointer
    // to this struct's suspended flag.
    explicit Wizard(int family) : family(family)
    {
        sim = pagetest::startSim(family);
        if (family == 100) {
            // As the start-up leaves it.
            stats = std::make_unique<ControllerStats>();
            // Records the initial statistics and turns polling on, leaving the object as start-up
            // does. The frame checks then expect polling back on after each step.
            stats->captureRecord(ControllerStats::RecordInitial);
            stats->setPollingEnabled(true);
        }
        page = std::make_unique<BasicConfig>();
        page->setControllerStats(stats.get());
        page->setPollSuspendFlag(&suspended);
        page->updateConnection(familyName(family));
        // The Basic Setup dialog's sleeps become no-ops, so its waits do not slow the tests.
        page->basicSetup().setSleepFunction([](unsigned) {});
        QObject::connect(page.get(), &BasicConfig::reReadThresholds,
                         [this] { events.push_back("reRead"); });
        QObject::connect(page.get(),
                         qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                         [this](KelAPIResult::ResultState s) {
                             // The result enum is recorded as its int, so the expected sequences
                             // below read like "result 6".
                             events.push_back("result " + std::to_string(int(s)));
                         });
        // The page is sized and shown so that the geometry checks in the first test see a real
        // layout.
        page->resize(780, 400);
        page->show();
        // The constructor stamps the press guard.
        BasicConfig::lastStepTime().clear();
    }
    // Sets the library's device family back to FAMILY_100, so the next case starts from the same
    // selection.
    ~Wizard() { select_device_family(FAMILY_100); }

    // True only when each of the StepCount buttons has the given state. A page with some enabled
    // and some disabled fails both checks, and frame reports it as "mixed".
    bool allButtons(bool enabled) const
    {
        for (int i = 0; i < BasicConfig::StepCount; ++i)
            if (page->stepButton(i)->isEnabled() != enabled) return false;
        return true;
    }
    // What a step sees of the frame while it runs.
    std::string frame() const
    {
        // For example, a family-100 page running a step with polling stopped and the flag set
        // reads "disabled no-polling suspended". The polling part is left out when there are no
        // statistics.
        std::string s = allButtons(false) ? "disabled" : allButtons(true) ? "enabled" : "mixed";
        if (stats) s += stats->pollingEnabled() ? " polling" : " no-polling";
        s += suspended ? " suspended" : " free";
        return s;
    }
    // The guard stamp is cleared after the click, so the next press is not swallowed by the 100 ms
    // guard tested below.
    void press(int step)
    {
        page->stepButton(step)->click();
        BasicConfig::lastStepTime().clear();
    }

    int family;
    std::unique_ptr<SimMount> sim;
    std::unique_ptr<ControllerStats> stats;
    bool suspended = false;
    // Members are destroyed in reverse order, so the page goes before the suspended flag, stats
    // and the simulator it points at.
    std::unique_ptr<BasicConfig> page;
    // Every reReadThresholds and APIResult signal, in the order the page sent them.
    std::vector<std::string> events;
};

// A stand-in machine for the Touch Test: Tapscope's program file, event
// devices under /dev/input and links in /dev/input/by-id.
struct TouchRoot {
    // Creates the program and by-id directories up front, so program and link can write into them.
    explicit TouchRoot(const std::string &root) : root(root)
    {
        fs::create_directories(root + "/usr/bin");
        fs::create_directories(root + "/dev/input/by-id");
    }
    // The default script exits 0 at once. chmod 0755 makes it runnable.
    void program(const std::string &script = "#!/bin/sh\nexit 0\n")
    {
        writeFile(root + "/usr/bin/Tapscope", script);
        chmod((root + "/usr/bin/Tapscope").c_str(), 0755);
    }
    // An event device node (a character device, as the kernel makes them).
    bool node(const std::string &rel)
    {
        fs::create_directories(fs::path(root + rel).parent_path());
        return mknod((root + rel).c_str(), S_IFCHR | 0600, makedev(13, 67)) == 0;
    }
    // The target is stored as given, so a relative target such as "../event3" resolves from the
    // by-id directory.
    void link(const std::string &name, const std::string &target)
    {
        fs::create_symlink(target, root + "/dev/input/by-id/" + name);
    }
    std::string byId(const std::string &name) const { return root + "/dev/input/by-id/" + name; }
    std::string root;
};

const std::vector<int> kFamilies = {100, 200, 300};

// ---------------------------------------------------------------------------
// The page
// ---------------------------------------------------------------------------

TEST(InstallWizard, PageHasItsStepsTextsAndSizes)
{
    Wizard w(200);
    const char *buttons[] = {"&1. Integration Tests", "&2. Basic Setup", "&3. Calibrate",
                             "&4. Touch Test"};
    const char *texts[] = {
        "Run Integration Tests to verify the\nsensor and controller integration.",
        "Run Basic Setup and follow the onscreen instructions to configure sensitivity and "
        "sensor orientation.",
        "Run Calibrate and follow the onscreen instructions to calibrate the sensor to the "
        "display.",
        "Run Touch Test to verify the sensor and controller performance."};
    // For each step: the label reads "Step n" counting from 1, the button text keeps its &
    // mnemonic, and minimum widths and heights hold.
    for (int i = 0; i < BasicConfig::StepCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.page->stepLabel(i)->text(), QString("Step %1").arg(i + 1));
        EXPECT_EQ(w.page->stepLabel(i)->font().pointSize(), 14);
        EXPECT_EQ(w.page->stepLabel(i)->font().weight(), QFont::DemiBold);
        EXPECT_EQ(w.page->stepButton(i)->text(), buttons[i]);
        EXPECT_GE(w.page->stepButton(i)->width(), 168);
        EXPECT_GE(w.page->stepButton(i)->height(), 47);
        EXPECT_EQ(w.page->stepText(i)->text(), texts[i]);
        EXPECT_TRUE(w.page->stepText(i)->wordWrap());
        EXPECT_GE(w.page->stepText(i)->width(), 250);
        // Rows in order, top to bottom, each button right of its text.
        if (i > 0) {
            // Each button sits lower than the one before, and to the right of its own text.
            EXPECT_GT(w.page->stepButton(i)->y(), w.page->stepButton(i - 1)->y());
        }
        EXPECT_GT(w.page->stepButton(i)->x(), w.page->stepText(i)->x());
    }
    EXPECT_EQ(w.page->statusLine()->font().pointSize(), 11);
    EXPECT_GE(w.page->statusLine()->width(), 500);
    // The arrow picture has a fixed size and lies right of the first button.
    EXPECT_EQ(w.page->arrow()->pixmap().size(), QSize(48, 320));
    EXPECT_GT(w.page->arrow()->x(), w.page->stepButton(0)->x());
}

// The cases switch between connected and unconnected names in turn, so each change is checked in
// both directions. The bootloader and no-device names give red text and disabled buttons; the
// family names give black text and enabled buttons.
TEST(InstallWizard, StatusLineFollowsTheConnection)
{
    Wizard w(200);
    struct Case {
        const char *name, *text, *colour;
        bool enabled;
    } cases[] = {
        {"KLV200", "Follow the steps below to configure the KLV200 sensor and controller.", "black",
         true},
        {"_BL", "Connected to a bootloader device. Please go to firmware update.", "red", false},
        {"KLV100", "Follow the steps below to configure the KLV100 sensor and controller.", "black",
         true},
        {"NoDevice", "Unable to find a touch controller attached to a USB port...", "red", false},
        {"KLV300", "Follow the steps below to configure the KLV300 sensor and controller.", "black",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        w.page->updateConnection(c.name);
        EXPECT_EQ(w.page->statusLine()->text(), c.text);
        EXPECT_EQ(w.page->statusLine()->styleSheet(),
                  QString("QLabel { background-color : white; color : %1; }").arg(c.colour));
        EXPECT_TRUE(w.allButtons(c.enabled));
    }
}

// ---------------------------------------------------------------------------
// The frame around every step
// ---------------------------------------------------------------------------

TEST(InstallWizard, EveryStepRunsInsideTheFrame)
{
    // During each of the four steps the frame is recorded, either when a modal window appears or
    // when the test application's command is run. Steps 1 and 2 run with the suspend flag set,
    // steps 3 and 4 without it. The buttons are disabled throughout, and family 100 has polling
    // off. Afterwards everything is enabled again, and family 100 polls again.
    for (int family : {100, 200}) {
        Wizard w(family);
        TouchRoot t(w.sim->root());
        t.program();
        // Without a device node the Touch Test step could not reach its command, so the case is
        // skipped.
        if (!t.node("/dev/input/event3")) GTEST_SKIP() << "mknod needs root";
        t.link("usb-Kelvane_KLV200_Kelvane_Touchscreen-event-if00", "../event3");
        // As root the command runs directly and is seen by onCommand, which matches it by the
        // program path.
        FakeMachine machine;
        machine.root = true;
        std::string seen;
        machine.onCommand = [&](const CommandArgv &argv) {
            if (argv[0].find("Tapscope") != std::string::npos) seen = w.frame();
        };
        // Only family 100 has a statistics object, so only its frame text has a polling part.
        const std::string polling = family == 100 ? " no-polling" : "";
        const std::string during[] = {
            "disabled" + polling + " suspended", "disabled" + polling + " suspended",
            "disabled" + polling + " free", "disabled" + polling + " free"};
        for (int step = 0; step < BasicConfig::StepCount; ++step) {
            SCOPED_TRACE(std::to_string(family) + " step " + std::to_string(step + 1));
            seen.clear();
            // Message boxes get Ok. Any other modal window reaches onModal, which records the
            // frame and escapes.
            ModalDriver driver(QMessageBox::Ok);
            driver.onModal = [&](QWidget *modal) {
                seen = w.frame();
                QTest::keyClick(modal, Qt::Key_Escape);
            };
            w.press(step);
            EXPECT_EQ(seen, during[step]);
            EXPECT_EQ(w.frame(),
                      "enabled" + std::string(family == 100 ? " polling" : "") + " free");
            // A forced count of zero means every modal window ended through the test's own answer.
            EXPECT_EQ(driver.forced, 0);
        }
    }
}

// The page is detached first and the object freed after, so the page never holds a pointer to
// freed statistics.
TEST(InstallWizard, StepsWithoutStatisticsObjectOrFlagStillRun)
{
    // A KLV100 controller attached after start-up has no statistics object.
    Wizard w(100);
    w.page->setControllerStats(nullptr);
    w.page->setPollSuspendFlag(nullptr);
    w.stats.reset();
    bool shown = false;
    ModalDriver driver;
    driver.onModal = [&](QWidget *modal) {
        shown = true;
        QTest::keyClick(modal, Qt::Key_Escape);
    };
    // Step 1 still opens its modal window, and all buttons come back enabled with no statistics or
    // flag present.
    w.press(0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(w.allButtons(true));
}

TEST(InstallWizard, PressesWithin100msOfTheLastStepAreIgnored)
{
    Wizard w(200);
    // With no program installed, each accepted press ends in one error box, so the box count
    // counts accepted presses.
    TouchRoot t(w.sim->root()); // no Tapscope: each run is one message box
    ModalDriver driver;
    w.page->stepButton(3)->click();
    // The press helper is not used here because it clears the guard stamp. The second click comes
    // at once and is ignored.
    w.page->stepButton(3)->click(); // at once: ignored
    EXPECT_EQ(driver.boxTitles.size(), 1);
    QTest::qWait(130);
    w.page->stepButton(3)->click();
    EXPECT_EQ(driver.boxTitles.size(), 2);

    // The constructor stamps the guard too.
    BasicConfig second;
    w.page->stepButton(3)->click();
    EXPECT_EQ(driver.boxTitles.size(), 2);

    // A press 20 ms after a step ended is still ignored. Timed from before the
    // step, so only a press known to have come within 100 ms of the step's end
    // is judged: on a loaded machine the attempt is made again.
    int judged = 0;
    // Up to 20 tries, stopping once 3 have been judged. The timer starts before the first click,
    // so a try counts only when both clicks fit in 100 ms. For example, a 30 ms step plus the 20
    // ms sleep gives 50 ms and is judged; 150 ms on a loaded machine is retried.
    for (int attempt = 0; attempt < 20 && judged < 3; ++attempt) {
        QTest::qWait(130);
        QElapsedTimer since;
        since.start();
        w.page->stepButton(3)->click();
        // The box count right after the first click. The second click must leave it unchanged.
        const qsizetype boxes = driver.boxTitles.size();
        QTest::qSleep(20);
        w.page->stepButton(3)->click();
        if (since.elapsed() >= 100) continue;
        ++judged;
        EXPECT_EQ(driver.boxTitles.size(), boxes);
    }
    if (judged == 0) GTEST_SKIP() << "no press could be timed within 100 ms";
}

// ---------------------------------------------------------------------------
// Basic Setup and Calibrate
// ---------------------------------------------------------------------------

TEST(InstallWizard, BasicSetupQuestionCancelledReReadsAndReports)
{
    // Cancelling the question never opens the dialog, yet the page still asks for a re-read and
    // reports result 6. The question's last sentence names palm rejection only for families other
    // than 100.
    for (int family : {100, 300}) {
        SCOPED_TRACE(family);
        Wizard w(family);
        ModalDriver driver(QMessageBox::Cancel);
        bool ran = false;
        driver.onModal = [&](QWidget *modal) {
            ran = true;
            modal->close();
        };
        w.press(1);
        EXPECT_FALSE(ran);
        EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", "result 6"}));
        ASSERT_EQ(driver.boxTitles.size(), 1);
        EXPECT_EQ(driver.boxTitles[0], "Basic Setup");
        EXPECT_EQ(driver.boxIcons[0], QMessageBox::Information);
        EXPECT_EQ(driver.boxButtons[0], QMessageBox::Ok | QMessageBox::Cancel);
        const QString text = driver.boxTexts[0];
        EXPECT_TRUE(text.startsWith("This process will instruct you to touch a set of 5 targets"));
        EXPECT_TRUE(text.contains("displayed on the screen.For the remaining 4 targets"));
        EXPECT_TRUE(text.endsWith(
            (family == 100 ? QString("On exit, the touch sensitivity and sensor orientation")
                           : QString("On exit, the touch sensitivity, palm rejection "
                                     "sensitivity and sensor orientation")) +
            " should be correct.\n\nAll current settings will be lost during this process."));
    }
}

// Ok opens the Basic Setup dialog itself, and escaping it gives the same re-read and result as
// cancelling.
TEST(InstallWizard, BasicSetupEscapedReReadsAndReports)
{
    Wizard w(200);
    ModalDriver driver(QMessageBox::Ok);
    bool ran = false;
    driver.onModal = [&](QWidget *modal) {
        ran = modal == &w.page->basicSetup();
        QTest::keyClick(modal, Qt::Key_Escape);
    };
    w.press(1);
    EXPECT_TRUE(ran);
    EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", "result 6"}));
}

// Basic Setup run to its end through the page: the banner hears what the
// final writes did, and the Finished screen claims an update only when there
// was one.
TEST(InstallWizard, BasicSetupReportsItsWrites)
{
    // Device positions of the five targets: centre, then the four corners.
    const int pos[5][2] = {{2048, 2048}, {300, 300}, {300, 3800}, {3800, 3800}, {3800, 300}};
    // Each case runs Basic Setup with one touch strength. A failed final write, or a strength the
    // family-100 check turns down, must give result 7 and the failure text instead of the update
    // text.
    struct Case {
        const char *name;
        int family;
        int level;        // the installer's touch strength
        bool thresholdIo; // EIO on the final touch_threshold_u write
        const char *result;
        bool claimsUpdate;
    } cases[] = {
        {"MT writes succeed", 200, 128, false, "result 6", true},
        {"MT last write fails", 200, 128, true, "result 7", false},
        {"KLV100 writes succeed", 100, 60, false, "result 6", true},
        {"KLV100 threshold above 98", 100, 103, false, "result 7", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w(c.family);
        // Sets the family-100 simulator's sensor values before the dialog starts.
        if (c.family == 100) w.sim->sensor(100, 0, 0);
        K2SetupSensDialog &dlg = w.page->basicSetup();
        // A one-tick interval lets the dialog move through its states quickly.
        dlg.setTickInterval(1);
        int touchedFor = 0;
        bool touching = false, injected = false;
        QString finishedText;
        // Plays the installer every millisecond: it touches when the dialog asks, lets go when
        // asked, and escapes once Finished or any failed state is reached.
        QTimer installer;
        installer.setInterval(1);
        QObject::connect(&installer, &QTimer::timeout, [&] {
            if (!dlg.isVisible()) return;
            const int s = dlg.state();
            if (s == GetTouch && touchedFor != dlg.touchCount()) {
                // After EqualizeSensor's own write of the threshold.
                if (c.thresholdIo && !injected) {
                    w.sim->inject(settingsDir(200) + "touch_threshold_u", EIO, 1, SimOp::Write);
                    injected = true;
                }
                // Maps the dialog's touch count to a target. Count 0 or 1 gives the centre, count
                // 3 the second corner, and anything from 5 up the last corner.
                const int n = std::clamp(dlg.touchCount(), 1, 5);
                w.sim->touch(c.family, pos[n - 1][0], pos[n - 1][1], c.level);
                touchedFor = dlg.touchCount();
                touching = true;
            } else if (s == ReleaseTouch && touching) {
                w.sim->untouch(c.family);
                touching = false;
            } else if (s == Finished || s >= FailedNoTouch) {
                finishedText = dlg.stateText();
                QTest::keyClick(&dlg, Qt::Key_Escape);
            }
        });
        // Ok answers the question, so the dialog opens. The installer starts only once the dialog
        // is the modal window.
        ModalDriver driver(QMessageBox::Ok, 60000);
        bool ran = false;
        driver.onModal = [&](QWidget *modal) {
            ran = modal == &dlg;
            installer.start();
        };
        w.press(1);
        // press returns only after the dialog has closed, so the timer has nothing left to drive.
        installer.stop();
        EXPECT_TRUE(ran);
        // Every case reaches Finished. Only the text and the result tell whether the controller
        // took the writes.
        EXPECT_EQ(dlg.state(), Finished);
        EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", c.result}));
        EXPECT_TRUE(finishedText.startsWith("Basic Setup")) << finishedText.toStdString();
        EXPECT_EQ(finishedText.contains("Controller has been updated"), c.claimsUpdate)
            << finishedText.toStdString();
        EXPECT_EQ(finishedText.contains("FAILED to Update Controller"), !c.claimsUpdate)
            << finishedText.toStdString();
        EXPECT_EQ(driver.forced, 0);
    }
}

TEST(InstallWizard, CalibrateReportsWhatTheDialogReached)
{
    enum How { Targets, Mirrored, Cancel, StoreFails };
    enum File { NotToFile, ToFile, ToUnwritableFile };
    struct Case {
        const char *name;
        How how;
        File file;
        const char *result;
    } cases[] = {
        {"a good fit is set", Targets, NotToFile, "result 1"},
        {"a good fit written to the file is set", Targets, ToFile, "result 1"},
        {"a good fit the file refused is not", Targets, ToUnwritableFile, "result 2"},
        {"a discarded fit is not", Mirrored, NotToFile, "result 2"},
        {"a cancelled run is not", Cancel, NotToFile, "result 2"},
        {"a fit the driver refused is not", StoreFails, NotToFile, "result 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w(200);
        // Without /etc the calibration file cannot be written.
        if (c.file != ToUnwritableFile) fs::create_directories(w.sim->root() + "/etc");
        if (c.how == StoreFails) w.sim->inject(kMtSettings + "cal_xx", EIO, 1, SimOp::Write);
        // No declines writing the file and Yes accepts it, so only the ToFile and ToUnwritableFile
        // cases try to write.
        ModalDriver driver(c.file == NotToFile ? QMessageBox::No : QMessageBox::Yes);
        driver.onModal = [&](QWidget *modal) {
            auto *d = qobject_cast<CalibrationDialog *>(modal);
            ASSERT_TRUE(d);
            if (c.how == Cancel) {
                d->reject();
                return;
            }
            // Releases the mouse on each target until 9 points are stored or the dialog closes.
            // Mirrored flips x: on an 800-wide dialog a target at x 100 is pressed at 700, so the
            // fit comes out mirrored.
            while (d->storedPoints() < 9 && d->isVisible()) {
                QPoint p = d->targetPosition(d->storedPoints());
                if (c.how == Mirrored) p.setX(d->width() - p.x());
                QTest::mouseRelease(d, Qt::LeftButton, {}, p);
            }
        };
        w.press(2);
        // Calibration reports result 4 before its outcome, and this step sends no re-read.
        EXPECT_EQ(w.events, (std::vector<std::string>{"result 4", c.result}));
        EXPECT_EQ(driver.forced, 0);
        // The file must exist only when it was both asked for and writable.
        EXPECT_EQ(fs::exists(w.sim->root() + "/etc/klv200_calibration.conf"), c.file == ToFile);
    }
}

// ---------------------------------------------------------------------------
// Touch Test
// ---------------------------------------------------------------------------

TEST(TouchTest, CommandLineFollowsTheConfiguredTouches)
{
    // The touch argument comes from the family's settings: -M1, -M2 or -M10 from what was read,
    // -M20 for family 300 with no set-up, and -M999 when the setting cannot be read. Each case
    // runs as root or as a user.
    struct Case {
        int family;
        const char *what; // the set-up, for the trace
        SimPrep setup;    // or none
        bool root;
        const char *touches;
    } cases[] = {
        {100, "device_mode 00", [](SimMount &s) { s.set(kDev100 + "device_mode", "00"); }, true,
         "-M1"},
        {100, "device_mode 01", [](SimMount &s) { s.set(kDev100 + "device_mode", "01"); }, true,
         "-M1"},
        {100, "device_mode 02", [](SimMount &s) { s.set(kDev100 + "device_mode", "02"); }, false,
         "-M2"},
        {100, "device_mode unreadable",
         [](SimMount &s) { s.inject(kDev100 + "device_mode", EIO, 1, SimOp::Read); }, true,
         "-M999"},
        {200, "config 08 000A", [](SimMount &s) { s.param(200, SimParam::Config, 0x08, 0x000A); },
         true, "-M10"},
        {200, "config 08 000A", [](SimMount &s) { s.param(200, SimParam::Config, 0x08, 0x000A); },
         false, "-M10"},
        {200, "configDATA unreadable",
         [](SimMount &s) { s.inject(settingsDir(200) + "configDATA", EIO, 1, SimOp::Read); }, true,
         "-M999"},
        {300, "", {}, false, "-M20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.what + (c.root ? " root" : " user"));
        Wizard w(c.family);
        TouchRoot t(w.sim->root());
        t.program();
        if (!t.node("/dev/input/event5")) GTEST_SKIP() << "mknod needs root";
        const std::string name = c.family == 100
                                     ? "usb-Kelvane_Kelvane_USB_Touchscreen-event-if00"
                                     : "usb-Kelvane_KLV" + std::to_string(c.family) + "-event-if00";
        t.link(name, "../event5");
        // A case with no set-up runs against the simulator's defaults.
        if (c.setup) c.setup(*w.sim);

        FakeMachine machine;
        machine.root = c.root;
        machine.installed = {"gksudo", "kdesudo"};
        const CommandArgv command = {t.root + "/usr/bin/Tapscope", c.touches, t.byId(name)};
        CommandArgv expected = command;
        if (!c.root) {
            // As a user the expected command is whatever privileged_argv builds from the direct
            // one, and it must start with a different program.
            ASSERT_EQ(privileged_argv(command, &expected), 0);
            EXPECT_NE(expected[0], command[0]); // through the front-end
        }
        // Commands are cleared just before the press, so actions holds only what the press ran:
        // exactly one joined command line.
        machine.commands.clear();
        ModalDriver driver;
        w.press(3);
        EXPECT_EQ(machine.actions(), std::vector<std::string>{joinArgv(expected)});
        EXPECT_TRUE(driver.boxTitles.isEmpty()) << driver.boxTexts.join("|").toStdString();
        EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", "result 6"}));
    }
}

TEST(TouchTest, FindsTheFirstLinkToAnEventDevice)
{
    struct Case {
        const char *name;
        int family;
        std::vector<std::pair<std::string, std::string>> links; // name -> target
        const char *found;                                      // "" for none
    } cases[] = {
        {"a link to an event device",
         200,
         {{"usb-Kelvane_KLV200-event-if00", "../event3"}},
         "usb-Kelvane_KLV200-event-if00"},
        {"an absolute link",
         300,
         {{"usb-Kelvane_KLV300-event-if00", "@/dev/input/event3"}},
         "usb-Kelvane_KLV300-event-if00"},
        {"the first in byte order that is valid",
         200,
         {{"usb-Kelvane_KLV200-event-if02", "../event3"},
          {"usb-Kelvane_KLV200-event-if00", "../missing7"},
          {"usb-Kelvane_KLV200-event-if01", "../event4"}},
         "usb-Kelvane_KLV200-event-if01"},
        {"the KLV100 name on the KLV100 family",
         100,
         {{"usb-Kelvane_KLV200-event-if00", "../event3"},
          {"usb-Kelvane_Kelvane_USB_Touchscreen-event-if00", "../event4"}},
         "usb-Kelvane_Kelvane_USB_Touchscreen-event-if00"},
        {"the KLV100 name is no MT device",
         200,
         {{"usb-Kelvane_Kelvane_USB_Touchscreen-event-if00", "../event3"}},
         ""},
        {"another maker's device", 200, {{"usb-Other_Mouse-event-mouse", "../event3"}}, ""},
        {"a dangling link", 200, {{"usb-Kelvane_KLV200-event-if00", "../event9"}}, ""},
        {"a link to a plain file", 200, {{"usb-Kelvane_KLV200-event-if00", "../event6"}}, ""},
        {"a link to a device not named event", 200, {{"usb-Kelvane_KLV200-if00", "../mouse0"}}, ""},
        {"a link to a directory", 200, {{"usb-Kelvane_KLV200-if00", "../sub"}}, ""},
        {"a link to an event device elsewhere",
         200,
         {{"usb-Kelvane_KLV200-event-if00", "../../../tmp/event3"}},
         ""},
        {"a link into a subdirectory",
         200,
         {{"usb-Kelvane_KLV200-event-if00", "../sub/event8"}},
         ""},
        {"a hidden entry", 200, {{".usb-Kelvane_KLV200-event-if00", "../event3"}}, ""},
        {"a plain file with the name", 200, {{"usb-Kelvane_KLV200-event-if00", ""}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No page is built here; findTouchDevice is called on its own against a simulator of the
        // case's family.
        auto sim = pagetest::startSim(c.family);
        TouchRoot t(sim->root());
        // Nodes event3 and event4 are the valid targets. mouse0 is not named event, sub/event8
        // sits in a subdirectory and tmp/event3 lies outside /dev/input; event6 is a plain file.
        // event9 and missing7 do not exist.
        if (!t.node("/dev/input/event3")) GTEST_SKIP() << "mknod needs root";
        t.node("/dev/input/event4");
        t.node("/dev/input/mouse0");
        t.node("/dev/input/sub/event8");
        t.node("/tmp/event3");
        writeFile(t.root + "/dev/input/event6", "");
        // An empty target writes a plain file under the link's name, a leading '@' makes an
        // absolute link under the root, and anything else is a relative link.
        for (const auto &[name, target] : c.links) {
            if (target.empty())
                writeFile(t.byId(name), "");
            else if (target[0] == '@')
                t.link(name, t.root + target.substr(1));
            else
                t.link(name, target);
        }
        std::string path;
        const bool found = findTouchDevice(c.family, &path);
        // An empty found string means no device may be found. Otherwise the path must be that
        // entry's by-id path. In the byte-order case, if00 dangles, so if01 wins over if02.
        EXPECT_EQ(found, *c.found != 0);
        if (*c.found) {
            EXPECT_EQ(path, t.byId(c.found));
        }
        // There is no Wizard here to restore the family, so each case puts it back to FAMILY_100
        // itself.
        select_device_family(FAMILY_100);
    }
}

// Each way the Touch Test can fail ends in one critical box with an Ok button, a line on standard
// error and result 7 after the re-read. commands counts what was actually run: none when the
// program, the device or a front-end is missing.
TEST(TouchTest, FailuresAreReportedAndStillReRead)
{
    struct Case {
        const char *name;
        bool program, device, rootUser;
        std::vector<std::string> frontEnds;
        int tapscopeStatus; // what the runner answers for Tapscope
        const char *title, *text, *stderrLine;
        size_t commands;
    } cases[] = {
        {"no Tapscope",
         false,
         true,
         true,
         {},
         0,
         "Touch Test",
         "Test Application missing: /usr/bin/Tapscope",
         "",
         0},
        {"no touch device",
         true,
         false,
         true,
         {},
         0,
         "Find Device",
         "Can't find a KLV200/KLV300 connected\nno entry of /dev/input/by-id matches *KLV??0*",
         "",
         0},
        {"Tapscope cannot start",
         true,
         true,
         true,
         {},
         -1,
         "Touch Test",
         "Error running the test application as root\nNo such file or directory",
         ">>> Touch Test Error : exit code -1\n",
         1},
        {"no privilege front-end",
         true,
         true,
         false,
         {},
         0,
         "Touch Test",
         "Error running the test application as root\nno privilege front-end is installed",
         ">>> Touch Test Error : exit code -1\n",
         0},
        {"Tapscope fails without a word",
         true,
         true,
         true,
         {},
         1,
         "Touch Test",
         "The test application failed:\nthe test application ended with status 1",
         ">>> Touch Test Error : exit code 1\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w(200);
        TouchRoot t(w.sim->root());
        if (c.program) t.program();
        if (c.device) {
            if (!t.node("/dev/input/event2")) GTEST_SKIP() << "mknod needs root";
            t.link("usb-Kelvane_KLV200-event-if00", "../event2");
        }
        FakeMachine machine;
        machine.root = c.rootUser;
        machine.installed = {c.frontEnds.begin(), c.frontEnds.end()};
        machine.otherStatus = c.tapscopeStatus;
        // The runner answers -1 and leaves ENOENT in errno, which the box shows as "No such file
        // or directory".
        if (c.tapscopeStatus < 0) machine.onCommand = [](const CommandArgv &) { errno = ENOENT; };
        ModalDriver driver;
        testing::internal::CaptureStderr();
        w.press(3);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(machine.actions().size(), c.commands);
        if (*c.title) {
            ASSERT_EQ(driver.boxTitles.size(), 1);
            EXPECT_EQ(driver.boxTitles[0], c.title);
            EXPECT_EQ(driver.boxTexts[0], c.text);
            EXPECT_EQ(driver.boxIcons[0], QMessageBox::Critical);
            EXPECT_EQ(driver.boxButtons[0], QMessageBox::Ok);
        } else {
            EXPECT_TRUE(driver.boxTitles.isEmpty());
        }
        // An empty expected line is found at position 0 of any string, so cases with nothing on
        // standard error always pass this check.
        EXPECT_NE(err.find(c.stderrLine), std::string::npos) << err;
        EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", "result 7"}));
    }
}

// No device: the box says what was not there.
TEST(TouchTest, NoDeviceSaysWhy)
{
    struct Case {
        const char *name;
        bool byIdDir;
        std::vector<std::pair<std::string, std::string>> links; // name -> target
        const char *reason;
    } cases[] = {
        {"no by-id directory", false, {}, "/dev/input/by-id: No such file or directory"},
        {"nothing of the family",
         true,
         {{"usb-Other_Mouse-event-mouse", "../event3"}},
         "no entry of /dev/input/by-id matches *KLV??0*"},
        {"the first match is no event device",
         true,
         {{"usb-Kelvane_KLV200-event-if01", "../mouse0"},
          {"usb-Kelvane_KLV200-event-if00", "../event9"}},
         "/dev/input/by-id/usb-Kelvane_KLV200-event-if00 is not a link to an event device"},
        {"a control byte in the name",
         true,
         {{"usb-KLV200\x1b[2J-if00", "../event9"}},
         "/dev/input/by-id/usb-KLV200\\x1b[2J-if00 is not a link to an event device"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w(200);
        // /dev/input exists in every case, but by-id exists only when a TouchRoot is made, because
        // its constructor creates it.
        fs::create_directories(w.sim->root() + "/dev/input");
        TouchRoot *t = nullptr;
        std::unique_ptr<TouchRoot> root;
        if (c.byIdDir) {
            root = std::make_unique<TouchRoot>(w.sim->root());
            t = root.get();
            if (!t->node("/dev/input/mouse0")) GTEST_SKIP() << "mknod needs root";
            for (const auto &[name, target] : c.links)
                t->link(name, target);
        }
        // The program is written by hand because no TouchRoot exists in the first case.
        fs::create_directories(w.sim->root() + "/usr/bin");
        writeFile(w.sim->root() + "/usr/bin/Tapscope", "#!/bin/sh\nexit 0\n");
        chmod((w.sim->root() + "/usr/bin/Tapscope").c_str(), 0755);
        FakeMachine machine;
        machine.root = true;
        ModalDriver driver;
        w.press(3);
        EXPECT_TRUE(machine.actions().empty());
        ASSERT_EQ(driver.boxTitles.size(), 1);
        EXPECT_EQ(driver.boxTitles[0], "Find Device");
        // The reason names the first match in byte order: if00, listed second, points at the
        // missing event9. A control byte in a name is shown escaped, and the box is plain text.
        EXPECT_EQ(driver.boxTexts[0], QString("Can't find a KLV200/KLV300 connected\n") + c.reason);
        EXPECT_EQ(driver.boxFormats[0], Qt::PlainText);
        EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", "result 7"}));
    }
}

// Tapscope that cannot start (as root it runs directly): the window shows
// the first line it wrote on standard error, escaped and as plain text;
// standard error still gets all of it, escaped.
TEST(TouchTest, TapscopeThatFailsShowsWhyInTheWindow)
{
    // Each case's script runs directly as root. Its first non-blank standard error line goes in
    // the box, escaped and as plain text. All of standard error passes through escaped, so raw
    // control bytes must not appear. An exit of 0 gives no box and result 6 even when the script
    // wrote to standard error.
    if (geteuid() != 0) GTEST_SKIP() << "Tapscope runs directly only as root";
    struct Case {
        const char *name;
        const char *script; // after "#!/bin/sh\n"
        const char *box;    // the box's text, "" for no box
        std::vector<std::string> onStderr, notOnStderr;
        const char *result;
    } cases[] = {
        {"the device cannot be grabbed",
         "echo 'error: could not grab the device' >&2\nexit 255\n",
         "The test application failed:\nerror: could not grab the device",
         {"error: could not grab the device\n", ">>> Touch Test Error : exit code 255\n"},
         {},
         "result 7"},
        {"its first line said, after a blank one",
         "echo >&2\necho 'Not running as root.' >&2\necho second >&2\nexit 1\n",
         "The test application failed:\nNot running as root.",
         {"Not running as root.\nsecond\n"},
         {},
         "result 7"},
        {"nothing said",
         "exit 3\n",
         "The test application failed:\nthe test application ended with status 3",
         {">>> Touch Test Error : exit code 3\n"},
         {},
         "result 7"},
        {"control bytes and markup",
         "printf '\\033]0;owned\\007<b>bold</b>\\n' >&2\nexit 255\n",
         "The test application failed:\n\\x1b]0;owned\\x07<b>bold</b>",
         {"\\x1b]0;owned\\x07<b>bold</b>\n"},
         {"\x1b", "\x07"},
         "result 7"},
        {"a warning from a test that ran",
         "echo 'warning: slow device' >&2\nexit 0\n",
         "",
         {"warning: slow device\n"},
         {">>> Touch Test Error"},
         "result 6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w(200);
        TouchRoot t(w.sim->root());
        t.program(std::string("#!/bin/sh\n") + c.script);
        // Root is already required here, so a failed mknod is an error, not a skip.
        ASSERT_TRUE(t.node("/dev/input/event2"));
        t.link("usb-Kelvane_KLV200-event-if00", "../event2");
        forget_privilege_prefix();
        ModalDriver driver;
        testing::internal::CaptureStderr();
        w.press(3);
        const std::string err = testing::internal::GetCapturedStderr();
        if (*c.box) {
            ASSERT_EQ(driver.boxTitles.size(), 1);
            EXPECT_EQ(driver.boxTitles[0], "Touch Test");
            EXPECT_EQ(driver.boxTexts[0], c.box);
            EXPECT_EQ(driver.boxFormats[0], Qt::PlainText);
            EXPECT_EQ(driver.boxIcons[0], QMessageBox::Critical);
            EXPECT_EQ(driver.boxButtons[0], QMessageBox::Ok);
        } else {
            EXPECT_TRUE(driver.boxTitles.isEmpty()) << driver.boxTexts.join("|").toStdString();
        }
        for (const std::string &line : c.onStderr)
            EXPECT_NE(err.find(line), std::string::npos) << err;
        for (const std::string &bytes : c.notOnStderr)
            EXPECT_EQ(err.find(bytes), std::string::npos) << err;
        EXPECT_EQ(w.events, (std::vector<std::string>{"reRead", c.result}));
        forget_privilege_prefix();
    }
}

TEST(TouchTest, TapscopeRunsWithItsWholeCommandAndTheWindowWaits)
{
    if (geteuid() != 0) GTEST_SKIP() << "Tapscope runs directly only as root";
    Wizard w(300);
    TouchRoot t(w.sim->root());
    const std::string record = t.root + "/args";
    // The script writes each argument on its own line to a file, then sleeps 0.3 s. A press taking
    // at least 300 ms shows the page waited for it.
    t.program("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record + "'\nsleep 0.3\n");
    ASSERT_TRUE(t.node("/dev/input/event12"));
    // Far longer than the 200 characters a fixed buffer would keep.
    const std::string name = "usb-Kelvane_KLV300_" + std::string(200, 'x') + "-event-if00";
    t.link(name, "../event12");
    forget_privilege_prefix();
    ModalDriver driver;
    QElapsedTimer clock;
    clock.start();
    w.press(3);
    EXPECT_GE(clock.elapsed(), 300);
    std::ifstream in(record);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);)
        args.push_back(line);
    EXPECT_EQ(args, (std::vector<std::string>{"-M20", t.byId(name)}));
    EXPECT_TRUE(driver.boxTitles.isEmpty());
    forget_privilege_prefix();
}

// What the banner hears after Basic Setup and the Touch Test: "Updated
// Controller" after the Basic Setup question whatever the answer, a failure
// when the Touch Test could not run.
TEST(InstallWizard, BannerSaysWhatTheStepDid)
{
    // Basic Setup reports result 6 whether the question is cancelled, closed or run. The Touch
    // Test gives 6 only when the program runs and ends with 0, directly or through the front-end;
    // anything else gives 7.
    enum Step { Setup, Touch };
    enum Answer { Cancel, CloseButton, OkThenEscape };
    struct Case {
        const char *name;
        Step step;
        Answer answer;      // Basic Setup
        bool program, link; // Touch Test: Tapscope installed, a device link
        bool rootUser;      // Touch Test: root runs Tapscope directly
        int status;         // Touch Test: what the front-end or Tapscope ends with
        std::vector<std::string> events;
    } cases[] = {
        {"setup answered Cancel", Setup, Cancel, false, false, true, 0, {"reRead", "result 6"}},
        {"setup closed by the window manager",
         Setup,
         CloseButton,
         false,
         false,
         true,
         0,
         {"reRead", "result 6"}},
        {"setup run and escaped",
         Setup,
         OkThenEscape,
         false,
         false,
         true,
         0,
         {"reRead", "result 6"}},
        {"touch test ran", Touch, Cancel, true, true, true, 0, {"reRead", "result 6"}},
        {"through the front-end", Touch, Cancel, true, true, false, 0, {"reRead", "result 6"}},
        {"no device link", Touch, Cancel, true, false, true, 0, {"reRead", "result 7"}},
        {"Tapscope missing", Touch, Cancel, false, true, true, 0, {"reRead", "result 7"}},
        {"the front-end refuses", Touch, Cancel, true, true, false, 1, {"reRead", "result 7"}},
        {"Tapscope ends at once with an error",
         Touch,
         Cancel,
         true,
         true,
         true,
         255,
         {"reRead", "result 7"}},
        {"Tapscope killed", Touch, Cancel, true, true, true, 128 + 9, {"reRead", "result 7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Wizard w(200);
        TouchRoot t(w.sim->root());
        if (c.program) t.program();
        if (c.link) {
            if (!t.node("/dev/input/event2")) GTEST_SKIP() << "mknod needs root";
            t.link("usb-Kelvane_KLV200-event-if00", "../event2");
        }
        FakeMachine machine;
        machine.root = c.rootUser;
        machine.installed = {"gksudo"};
        machine.otherStatus = c.status;
        // The simulator log is cleared before the press, so the no-write check sees only this
        // step.
        w.sim->clearLog();
        bool setupRan = false;
        QTimer closer;
        std::unique_ptr<ModalDriver> driver;
        if (c.answer == CloseButton) {
            // The window manager's close: a close event, no button clicked.
            closer.setInterval(5);
            // Every 5 ms a message box gets a close event with no button clicked. The Basic Setup
            // dialog, if it opens, is marked and escaped.
            QObject::connect(&closer, &QTimer::timeout, [&] {
                QWidget *modal = QApplication::activeModalWidget();
                if (qobject_cast<QMessageBox *>(modal)) {
                    modal->close();
                } else if (modal == &w.page->basicSetup()) {
                    setupRan = true; // the close was taken as Ok
                    QTest::keyClick(modal, Qt::Key_Escape);
                }
            });
            closer.start();
        } else {
            driver = std::make_unique<ModalDriver>(c.answer == OkThenEscape ? QMessageBox::Ok
                                                                            : QMessageBox::Cancel);
            driver->onModal = [&](QWidget *modal) {
                setupRan = modal == &w.page->basicSetup();
                QTest::keyClick(modal, Qt::Key_Escape);
            };
        }
        // Standard error is captured and thrown away, so the failing cases do not fill the test
        // output.
        testing::internal::CaptureStderr();
        w.press(c.step == Setup ? 1 : 3);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(w.events, c.events);
        if (driver) {
            EXPECT_EQ(driver->forced, 0);
        }
        if (c.step == Setup) {
            // Only Ok opens the dialog. A close of the question counts as turning it down, and
            // then no write reaches the simulator.
            EXPECT_EQ(setupRan, c.answer == OkThenEscape);
            // Turned down: the controller was not touched at all.
            if (c.answer != OkThenEscape) {
                for (const SimLogEntry &e : w.sim->log())
                    EXPECT_NE(e.op, "write") << e.path;
            }
        }
    }
}

} // namespace
