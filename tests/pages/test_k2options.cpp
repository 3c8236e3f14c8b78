// K2OptionsFrame against klvsim: the touch controls' exact writes per family,
// factory defaults, equalization, the calibration actions and the files.
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "fakecommands.h"
#include "filetext.h"
#include "k2optionsframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "qtwait.h"
#include "resultstates.h"

using namespace pagetest;

namespace
{

// Full path of the cal_kernel attribute under kMtSettings. The family-200 restore case injects its
// failure here instead of joining the name to settingsDir(200), and the delete-calibration cases
// inject and check here too.
const std::string kMtCal = kMtSettings + "cal_kernel";

// Answers every message box with `answer` and notes what it showed.
struct BoxAnswerer {
    // Every 10 ms this polls the active modal widget and answers it if it is a visible
    // QMessageBox. A box opened by a click runs its own modal loop inside that click, so a timer
    // is what lets the answer arrive while the click has not yet returned.
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer(answer)
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A tick that finds no box, or one not yet shown, records nothing, so each box is
            // noted once: on the tick that clicks it closed.
            if (!box || !box->isVisible()) return;
            titles.append(box->windowTitle());
            texts.append(box->text());
            icons.push_back(box->icon());
            buttons.push_back(box->standardButtons());
            // True when the box's window flags keep the close-button hint. The restore test
            // expects this to be false.
            closeHint.push_back(box->windowFlags() & Qt::WindowCloseButtonHint);
            QAbstractButton *b = box->button(this->answer);
            // Falls back to Discard when the box has no button for the asked answer. When neither
            // button exists, nothing is clicked and the box is noted again on the next tick.
            if (!b) b = box->button(QMessageBox::Discard);
            if (b) b->click();
        });
        timer.start();
    }
    // The lists below are parallel, with one entry per answered box in the order the boxes
    // appeared.
    QMessageBox::StandardButton answer;
    QTimer timer;
    QStringList titles, texts;
    std::vector<QMessageBox::Icon> icons;
    std::vector<QMessageBox::StandardButtons> buttons;
    std::vector<bool> closeHint;
};

// Each test calls start(family) itself. Tests that loop over families call TearDown() between
// iterations, so each family gets a fresh simulator and page.
class OptionsTest : public ::testing::Test
{
protected:
    // The etc and tmp directories under the simulator root must exist. Delete Calibration puts
    // klv200_calibration.conf in etc, and the file tests save state.kls in tmp.
    void start(int family)
    {
        sim = startSim(family);
        dir = settingsDir(family);
        std::filesystem::create_directories(sim->root() + "/etc");
        std::filesystem::create_directories(sim->root() + "/tmp");
        buildPage();
    }
    // A new page on the same controller; `built` runs from just before it.
    void buildPage()
    {
        // The spies watch the old page, which the window owns as its Qt parent, so they are
        // dropped before the window and page go.
        api.reset();
        reRead.reset();
        window.reset();
        // The clock is restarted before the page exists, so any time stamp the page takes at
        // construction falls after this start. GuardedButtonsIgnoreQuickPresses times presses on
        // this clock.
        built.start();
        window = std::make_unique<QWidget>();
        // Owned by the window through Qt parenting. The raw pointer stays valid only until
        // window.reset().
        page = new K2OptionsFrame(window.get());
        api = std::make_unique<QSignalSpy>(
            page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
        reRead = std::make_unique<QSignalSpy>(page, &K2OptionsFrame::reReadRequired);
    }
    // Tests also call this explicitly inside family loops. It puts the global family selection
    // back to FAMILY_100, so the next start() or test begins from the same selection.
    void TearDown() override
    {
        api.reset();
        reRead.reset();
        window.reset();
        sim.reset();
        select_device_family(FAMILY_100);
    }
    // The controller's values through a re-read, then a clean log and spies.
    void reReadFrom(const std::function<void()> &prep = {})
    {
        // The prep sets the controller's values before the page reads them. The log and both spies
        // are then cleared, so later checks see only what the action under test does.
        if (prep) prep();
        page->reReadValues();
        sim->clearLog();
        api->clear();
        reRead->clear();
    }
    // Writes to any of `names` as "name=bytes" without the newline, in order.
    std::vector<std::string> writesTo(const std::vector<std::string> &names)
    {
        // Only "write" entries whose base name is listed are kept, and one trailing newline is
        // stripped. For example, a write of "01\n" to .../device_mode becomes "device_mode=01".
        std::vector<std::string> out;
        for (const SimLogEntry &e : sim->log()) {
            if (e.op != "write") continue;
            const std::string name = baseName(e.path);
            if (std::find(names.begin(), names.end(), name) == names.end()) continue;
            std::string bytes = e.bytes;
            if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
            out.push_back(name + "=" + bytes);
        }
        return out;
    }
    // A press of a guarded button must come more than 100 ms after the last.
    static void pastGuard() { pump(120); }
    // Checks the inner QSlider, not the BigLabeledSlider wrapper, because mouse mode disables the
    // slider itself.
    bool sliderEnabled() const { return page->touchesSlider()->slider()->isEnabled(); }

    std::unique_ptr<SimMount> sim;
    std::string dir;
    std::unique_ptr<QWidget> window;
    K2OptionsFrame *page = nullptr;
    std::unique_ptr<QSignalSpy> api, reRead;
    QElapsedTimer built;
};

TEST_F(OptionsTest, BoxesButtonsAndSliderOfEachFamily)
{
    for (int family : {100, 200}) {
        SCOPED_TRACE(family);
        start(family);
        EXPECT_EQ(page->touchBox()->title(), "Touch Options");
        EXPECT_EQ(page->calibrationBox()->title(), "Calibration Options");
        EXPECT_EQ(page->controllerBox()->title(), "Controller Options");
        EXPECT_EQ(page->filesBox()->title(), "KLS Files");
        for (QGroupBox *box :
             {page->touchBox(), page->calibrationBox(), page->controllerBox(), page->filesBox()})
            EXPECT_EQ(box->styleSheet(),
                      " QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top "
                      "left; padding: 1px; }  QGroupBox { border-style: inset; border: 1px "
                      "solid lightgray; border-radius: 4px;}");
        // Each label carries an & mnemonic, and every button must be at least 168 by 47 pixels in
        // both families.
        const std::pair<QPushButton *, const char *> buttons[] = {
            {page->deleteCalibrationButton(), "&Delete Calibration"},
            {page->calibrateButton(), "&Calibrate"},
            {page->restoreButton(), "&Restore Factory\nDefaults"},
            {page->equalizeButton(), "&Force Equalization"},
            {page->saveButton(), "&Save Configuration"},
            {page->loadButton(), "&Load Configuration"}};
        for (const auto &[button, text] : buttons) {
            EXPECT_EQ(button->text(), text);
            EXPECT_GE(button->minimumWidth(), 168);
            EXPECT_GE(button->minimumHeight(), 47);
        }
        BigLabeledSlider *s = page->touchesSlider();
        EXPECT_EQ(s->slider()->minimum(), 1);
        // The touch count tops out at 2 on family 100 and at 40 on family 200. It starts at 1 in
        // both before any read.
        EXPECT_EQ(s->slider()->maximum(), family == 100 ? 2 : 40);
        EXPECT_EQ(s->slider()->pageStep(), 5);
        EXPECT_EQ(s->value(), 1);
        EXPECT_EQ(s->titleLabel()->text(), "Number of Touches: 1");
        EXPECT_EQ(s->upShortcut()->key(), QKeySequence(Qt::Key_Right));
        EXPECT_EQ(s->downShortcut()->key(), QKeySequence(Qt::Key_Left));
        // The signal bar belongs to the slider widget but stays hidden on this page.
        EXPECT_FALSE(s->signalBar()->isVisibleTo(page));
        if (family == 100) {
            ASSERT_TRUE(page->mouseModeBox() && page->pointClickBox());
            EXPECT_EQ(page->mouseModeBox()->text(), "&Mouse Mode");
            EXPECT_EQ(page->pointClickBox()->text(), "&Point Click Mode");
            EXPECT_EQ(page->mouseModeBox()->layoutDirection(), Qt::RightToLeft);
            EXPECT_FALSE(page->mouseModeBox()->isChecked());
            EXPECT_FALSE(page->pointClickBox()->isChecked());
        } else {
            // The family-200 page builds neither checkbox, so both accessors return null.
            EXPECT_EQ(page->mouseModeBox(), nullptr);
            EXPECT_EQ(page->pointClickBox(), nullptr);
        }
        // Built without reading the controller.
        EXPECT_TRUE(writesTo({"device_mode", "configID"}).empty());
        // Constructing the page must leave the log free of both writes and reads of the mode and
        // configuration attributes.
        EXPECT_EQ(reads(*sim, dir + "device_mode") + reads(*sim, dir + "configDATA"), 0);
        TearDown();
    }
}

TEST_F(OptionsTest, OverlayHintsPlacedAndHidden)
{
    start(200);
    // The window must be shown and sized so the layout places the buttons before the hint geometry
    // is checked.
    window->resize(780, 440);
    window->show();
    for (QLabel *l : {page->restoreHint(), page->hintV(), page->hintF(), page->hintD()})
        EXPECT_FALSE(l->isVisible());
    EXPECT_EQ(page->restoreHint()->text(), "r");
    // The overlay shows the restore and V hints and the slider's down hint, but not the F hint on
    // this family.
    page->showAltOverlay();
    EXPECT_TRUE(page->restoreHint()->isVisible());
    EXPECT_TRUE(page->hintV()->isVisible());
    EXPECT_FALSE(page->hintF()->isVisible());
    EXPECT_TRUE(page->touchesSlider()->downHintLabel()->isVisible());
    // A hint takes its style sheet when it first shows, and is drawn on it.
    for (QLabel *l : {page->restoreHint(), page->hintV(), page->touchesSlider()->downHintLabel()}) {
        EXPECT_EQ(l->styleSheet(), "background-color: rgb(250, 200, 100)");
        // Grabbing renders the label, so its top-left pixel proves the background is actually
        // painted, not just that the style sheet is set.
        EXPECT_EQ(l->grab().toImage().pixelColor(0, 0), QColor(250, 200, 100));
    }
    // The button's rectangle is mapped into page coordinates, the frame the hint's geometry is
    // compared in.
    const QRect button(page->restoreButton()->mapTo(page, QPoint(0, 0)),
                       page->restoreButton()->size());
    const QRect hint = page->restoreHint()->geometry();
    // The hint is 10 by 15 pixels, set 5 pixels in from the button's left edge, with its bottom 4
    // pixels above the button's bottom.
    EXPECT_EQ(hint.size(), QSize(10, 15));
    EXPECT_EQ(hint.left(), button.left() + 5);
    EXPECT_EQ(hint.bottom(), button.bottom() - 4);
    page->hideAltOverlay();
    for (QLabel *l : {page->restoreHint(), page->hintV(), page->hintF(), page->hintD()})
        EXPECT_FALSE(l->isVisible());
    EXPECT_FALSE(page->touchesSlider()->downHintLabel()->isVisible());
}

// What a re-read shows for each device_mode and point_click_state reading.
TEST_F(OptionsTest, Klv100ReadsDeviceModeAndPointClick)
{
    // Here value is the expected slider value, enabled covers both the slider and its up button,
    // and mouse and click are the two checkboxes.
    struct Case {
        const char *before;     // device_mode before this reading
        const char *mode;       // the reading (raw), or null for a failed read
        const char *pointClick; // likewise
        int value;
        bool enabled, mouse, click;
    };
    // Mode 00 gives mouse mode with the slider locked at 1, 01 gives one touch, and 02 gives two.
    // An out-of-range 05 keeps what the "before" reading showed. A failed mode read keeps the
    // prior mode while the click box follows its own reading, and a failed click read leaves it
    // unchecked.
    const Case cases[] = {
        {"02", "00\n", "01\n", 1, false, true, true},
        {"00", "01\n", "00\n", 1, true, false, false},
        {"00", "02\n", "01\n", 2, true, false, true},
        {"00", "05\n", "01\n", 1, false, true, true}, // out of range: as before
        {"02", "05\n", "01\n", 2, true, false, true},
        {"00", nullptr, nullptr, 1, false, true, false}, // failed: mode kept, click off
        {"01", nullptr, "01\n", 1, true, false, true},
    };
    start(100);
    const std::string mode = dir + "device_mode", click = dir + "point_click_state";
    // The controls made before the reads, or only when the page is shown.
    for (bool shownLater : {false, true})
        for (const Case &c : cases) {
            // Each case gets a fresh page from buildPage. In the first pass the slider accessor is
            // called before any read; in the second the controls appear only when the window is
            // shown.
            SCOPED_TRACE(std::string(c.before) + " " + (c.mode ? c.mode : "fail") +
                         (shownLater ? ", shown later" : ""));
            buildPage();
            if (!shownLater) page->touchesSlider();
            // A first re-read sets the "before" state, with point click on. The clearing in
            // reReadFrom means only the second read below is checked.
            reReadFrom([&] {
                sim->set(mode, c.before);
                sim->set(click, "01");
            });
            // Only the first two characters of the reading are kept, followed by a literal
            // backslash and n rather than a newline character.
            if (c.mode)
                sim->setRaw(mode, std::string(c.mode, 2) + "\\n");
            else
                sim->inject(mode, EIO, 1, SimOp::Read);
            if (c.pointClick)
                sim->setRaw(click, std::string(c.pointClick, 2) + "\\n");
            else
                sim->inject(click, EIO, 1, SimOp::Read);
            page->reReadValues();
            // Both values are removed so the next case starts without them. The page has already
            // taken what it shows from the read above.
            sim->unset(mode);
            sim->unset(click);
            if (shownLater) {
                window->show();
                EXPECT_TRUE(page->touchesSlider()->isVisible());
            }
            EXPECT_EQ(page->touchesSlider()->value(), c.value);
            EXPECT_EQ(sliderEnabled(), c.enabled);
            EXPECT_EQ(page->touchesSlider()->upButton()->isEnabled(), c.enabled);
            EXPECT_EQ(page->mouseModeBox()->isChecked(), c.mouse);
            EXPECT_EQ(page->pointClickBox()->isChecked(), c.click);
            // One try each, and a re-read never writes.
            EXPECT_EQ(writesTo({"device_mode", "point_click_state"}), std::vector<std::string>{});
            // A re-read reports no API result, whatever it found.
            EXPECT_TRUE(api->isEmpty());
        }
}

// Each touch control's writes, in order, and that none reports a result.
TEST_F(OptionsTest, Klv100TouchControlsWrite)
{
    struct Case {
        const char *name;
        const char *before;
        std::function<void(K2OptionsFrame *)> act;
        std::vector<std::string> written;
        int value;
        bool enabled, mouse;
        // Zero means no failure is injected.
        int inject = 0; // a failing device_mode write's errno
    };
    auto up = [](K2OptionsFrame *p) { p->touchesSlider()->upButton()->click(); };
    auto down = [](K2OptionsFrame *p) { p->touchesSlider()->downButton()->click(); };
    auto mouse = [](K2OptionsFrame *p) { p->mouseModeBox()->click(); };
    auto click = [](K2OptionsFrame *p) { p->pointClickBox()->click(); };
    // Unchecking mouse mode from 00 writes 01 twice, and the slider unlocks at 1. Checking it from
    // 02 writes 00 once and locks the slider. Pressing up while locked writes nothing. A failed
    // write still leaves 2 on the slider.
    const Case cases[] = {
        {"mouse off", "00", mouse, {"device_mode=01", "device_mode=01"}, 1, true, false},
        {"mouse off, then two touches",
         "00",
         [&](K2OptionsFrame *p) {
             mouse(p);
             up(p);
         },
         {"device_mode=01", "device_mode=01", "device_mode=02"},
         2,
         true,
         false},
        {"mouse on from two touches", "02", mouse, {"device_mode=00"}, 1, false, true},
        {"slider up and down",
         "01",
         [&](K2OptionsFrame *p) {
             up(p);
             down(p);
         },
         {"device_mode=02", "device_mode=01"},
         1,
         true,
         false},
        {"slider locked in mouse mode", "00", up, {}, 1, false, true},
        {"point click on and off",
         "01",
         [&](K2OptionsFrame *p) {
             click(p);
             click(p);
         },
         {"point_click_state=01", "point_click_state=00"},
         1,
         true,
         false},
        {"failed write keeps the new value", "01", up, {"device_mode=02"}, 2, true, false, EIO},
    };
    start(100);
    // One page serves every case. reReadFrom resets the controller values, the log and the spies
    // before each act.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reReadFrom([&] {
            sim->set(dir + "device_mode", c.before);
            sim->set(dir + "point_click_state", "00");
        });
        // The failure is armed after the re-read, so the one failing write is the act's own.
        if (c.inject) sim->inject(dir + "device_mode", c.inject, 1, SimOp::Write);
        c.act(page);
        EXPECT_EQ(writesTo({"device_mode", "point_click_state"}), c.written);
        EXPECT_EQ(page->touchesSlider()->value(), c.value);
        EXPECT_EQ(sliderEnabled(), c.enabled);
        EXPECT_EQ(page->mouseModeBox()->isChecked(), c.mouse);
        EXPECT_TRUE(api->isEmpty());
        // The log was cleared before the act, so any read of device_mode here would be a re-read
        // the act triggered.
        EXPECT_EQ(reads(*sim, dir + "device_mode"), 0); // no re-read after a failure
    }
}

TEST_F(OptionsTest, MtReadsNumberOfTouchesWithinRange)
{
    struct Case {
        int param; // -1: the read fails
        int shown;
    };
    // The cases share one page and run in order: 0 is raised to 1, 0x000A and 0x000B show as 10
    // and 11, and 0x0040 (64) is held to the maximum of 40. The failed read keeps the 40 shown by
    // the case before it.
    const Case cases[] = {{0x0000, 1},  {0x000A, 10}, {0x000B, 11},
                          {0x0040, 40}, {0x0028, 40}, {-1, 40}};
    start(200);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.param >= 0 ? hex4(unsigned(c.param)) : "fail");
        if (c.param >= 0)
            sim->param(200, SimParam::Config, 0x08, unsigned(c.param));
        else
            sim->inject(dir + "configDATA", EIO, 1, SimOp::Read);
        sim->clearLog();
        page->reReadValues();
        EXPECT_EQ(page->touchesSlider()->value(), c.shown);
        EXPECT_TRUE(sliderEnabled());
        // Showing a clamped value on the slider must not write it back.
        EXPECT_EQ(writesTo({"configDATA", "palm_reject_threshold"}), std::vector<std::string>{});
    }
}

TEST_F(OptionsTest, MtSliderWritesEachValueAndPalmOffAboveTen)
{
    const std::vector<std::string> names = {"configID", "configDATA", "palm_reject_threshold"};
    for (int family : {200, 300}) {
        SCOPED_TRACE(family);
        start(family);
        // Starts at 10 touches with a palm threshold of 00C8, so the step past 10 below has a
        // threshold to turn off.
        reReadFrom([&] {
            sim->param(family, SimParam::Config, 0x08, 0x000A);
            sim->set(dir + "palm_reject_threshold", "00C8");
        });
        // Stepping above ten writes configID, then configDATA, then a zero palm threshold.
        // Stepping back to ten writes no threshold, so it stays 0000.
        page->touchesSlider()->upButton()->click(); // 10 -> 11
        EXPECT_EQ(writesTo(names), (std::vector<std::string>{"configID=08", "configDATA=000B",
                                                             "palm_reject_threshold=0000"}));
        sim->clearLog();
        page->touchesSlider()->downButton()->click(); // back to 10
        EXPECT_EQ(writesTo(names), (std::vector<std::string>{"configID=08", "configDATA=000A"}));
        EXPECT_EQ(sim->param(family, SimParam::Config, 0x08), "000A");
        EXPECT_EQ(sim->get(dir + "palm_reject_threshold"), "0000");

        // A drag from 1 to 5 writes every value on the way.
        reReadFrom([&] { sim->param(family, SimParam::Config, 0x08, 0x0001); });
        // Each setValue is one step of a drag, and every step reaches the controller with no
        // merging of steps.
        for (int v = 2; v <= 5; ++v)
            page->touchesSlider()->slider()->setValue(v);
        EXPECT_EQ(writesTo({"configDATA"}),
                  (std::vector<std::string>{"configDATA=0002", "configDATA=0003", "configDATA=0004",
                                            "configDATA=0005"}));
        EXPECT_TRUE(api->isEmpty());
        // TearDown runs here so the next family starts on a fresh simulator and page.
        TearDown();
    }
}

TEST_F(OptionsTest, RestoreFactoryDefaults)
{
    struct Case {
        int family;
        QMessageBox::StandardButton answer;
        const char *failing; // attribute whose write fails, relative
        // The API result states expected in order, then the expected writes, then whether one
        // reReadRequired signal is expected.
        std::vector<R> results;
        std::vector<std::string> written;
        bool reRead;
    };
    const std::string m200 = settingsDir(200), k100 = settingsDir(100);
    // Success writes restore_factory_settings=01, then clears the individual calibration
    // (use_individual_cal on 100, cal_kernel on 200), then asks for one re-read. A failed restore
    // write stops before the second write with no re-read. A failed second write still reports
    // failure but re-reads. Answering No does nothing at all.
    const Case cases[] = {
        {100,
         QMessageBox::Yes,
         nullptr,
         {R::UpdateInProgress, R::ControllerUpdated},
         {"restore_factory_settings=01", "use_individual_cal=00"},
         true},
        {200,
         QMessageBox::Yes,
         nullptr,
         {R::UpdateInProgress, R::ControllerUpdated},
         {"restore_factory_settings=01", "cal_kernel=00"},
         true},
        {100,
         QMessageBox::Yes,
         "restore_factory_settings",
         {R::UpdateInProgress, R::ControllerUpdateFailed},
         {"restore_factory_settings=01"},
         false},
        {200,
         QMessageBox::Yes,
         "restore_factory_settings",
         {R::UpdateInProgress, R::ControllerUpdateFailed},
         {"restore_factory_settings=01"},
         false},
        {100,
         QMessageBox::Yes,
         "use_individual_cal",
         {R::UpdateInProgress, R::ControllerUpdateFailed},
         {"restore_factory_settings=01", "use_individual_cal=00"},
         true},
        {200,
         QMessageBox::Yes,
         "cal_kernel",
         {R::UpdateInProgress, R::ControllerUpdateFailed},
         {"restore_factory_settings=01", "cal_kernel=00"},
         true},
        {100, QMessageBox::No, nullptr, {}, {}, false},
        {200, QMessageBox::No, nullptr, {}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + (c.answer == QMessageBox::Yes ? " yes " : " no ") +
                     (c.failing ? c.failing : ""));
        start(c.family);
        window->show();
        // Values away from the factory ones, so the re-read shows.
        if (c.family == 100)
            reReadFrom([&] { sim->set(dir + "device_mode", "01"); });
        else
            reReadFrom([&] { sim->param(200, SimParam::Config, 0x08, 0x0014); });
        // The family-200 cal_kernel failure goes on kMtCal. Every other failing name is joined to
        // its family's settings directory.
        if (c.failing) {
            const std::string path = std::string(c.failing) == "cal_kernel"
                                         ? kMtCal
                                         : (c.family == 100 ? k100 : m200) + c.failing;
            sim->inject(path, EIO, 1, SimOp::Write);
        }
        // Another window is active when the button is pressed. After a No answer the page's own
        // window must be active again.
        QWidget other;
        other.show();
        QApplication::setActiveWindow(&other);
        BoxAnswerer answerer(c.answer);
        page->restoreButton()->click();

        // Each press raises exactly one box, whatever the answer.
        ASSERT_EQ(answerer.titles.size(), 1);
        EXPECT_EQ(answerer.titles[0], "Factory Defaults");
        EXPECT_EQ(answerer.texts[0], "Restore Controller to Factory Defaults?");
        EXPECT_EQ(answerer.icons[0], QMessageBox::Warning);
        EXPECT_EQ(answerer.buttons[0], QMessageBox::Yes | QMessageBox::No);
        EXPECT_FALSE(answerer.closeHint[0]);
        EXPECT_EQ(states(*api), c.results);
        EXPECT_EQ(writesTo({"restore_factory_settings", "use_individual_cal", "cal_kernel",
                            "device_mode", "configDATA"}),
                  c.written);
        EXPECT_EQ(reRead->count(), c.reRead ? 1 : 0);
        const int shown = page->touchesSlider()->value();
        // The factory values after a re-read, else those from before.
        EXPECT_EQ(shown, c.reRead ? (c.family == 100 ? 2 : 10) : (c.family == 100 ? 1 : 20));
        if (c.answer == QMessageBox::No) {
            EXPECT_EQ(QApplication::activeWindow(), window.get());
        }
        TearDown();
    }
}

TEST_F(OptionsTest, ForceEqualization)
{
    for (bool fail : {false, true}) {
        SCOPED_TRACE(fail);
        start(300);
        // The page first shows 5 touches. The simulator then moves to 7 without the page reading
        // it, so only a re-read after equalization can show 7.
        reReadFrom([&] { sim->param(300, SimParam::Config, 0x08, 0x0005); });
        if (fail) sim->inject(dir + "force_equalization", EIO, 1, SimOp::Write);
        sim->param(300, SimParam::Config, 0x08, 0x0007);
        page->equalizeButton()->click();
        EXPECT_EQ(states(*api),
                  (fail ? std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}
                        : std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
        // The write is made exactly once even when it fails, and the simulator counts an
        // equalization only for the write that succeeded.
        EXPECT_EQ(writesTo({"force_equalization"}),
                  std::vector<std::string>{"force_equalization=1"});
        EXPECT_EQ(sim->equalizations(300), fail ? 0u : 1u);
        EXPECT_EQ(reRead->count(), fail ? 0 : 1);
        EXPECT_EQ(page->touchesSlider()->value(), fail ? 5 : 7); // re-read on success only
        TearDown();
    }
}

TEST_F(OptionsTest, DeleteCalibration)
{
    struct Case {
        const char *name;
        bool clearFails, filePresent, moveFails;
        std::vector<R> results; // after the hold when the clear failed
    };
    const R deleted = R::CalibrationDeleted, clearFailed = R::CalibrationClearFailed,
            root = R::RootOperation;
    const Case cases[] = {
        {"cleared, no file", false, false, false, {deleted, root, deleted}},
        {"cleared, file moved", false, true, false, {deleted, root, deleted}},
        {"clear failed, no file", true, false, false, {clearFailed, root, deleted}},
        {"clear failed, move failed", true, true, true, {clearFailed, root, clearFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(200);
        window->show();
        FakeMachine machine;
        machine.root = true;
        // runOthers is set only where the file must end up moved to .old, which is what the
        // existence checks below expect.
        machine.runOthers = !c.moveFails;
        machine.otherStatus = 1;
        const std::string file = sim->root() + "/etc/klv200_calibration.conf";
        const std::string old = file + ".old";
        if (c.filePresent) writeFile(file, "cal\n");
        if (c.clearFails) sim->inject(kMtCal, EIO, 1, SimOp::Write);
        // The read takes place after the failure is armed. A re-read never writes, so the one
        // failure still meets the button's cal_kernel write.
        reReadFrom();

        // The ticker counts 50 ms ticks while the page holds the failure, which shows the event
        // loop keeps running during the hold.
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(50);
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start();
        QElapsedTimer clock;
        clock.start();
        page->deleteCalibrationButton()->click();
        if (c.clearFails) {
            // The failure stays alone on the banner for 2 s while the window
            // goes on running; the button waits with it.
            EXPECT_EQ(states(*api), std::vector<R>{R::CalibrationClearFailed});
            EXPECT_FALSE(page->deleteCalibrationButton()->isEnabled());
            // This press hits a disabled button and must add neither a write nor a result.
            page->deleteCalibrationButton()->click();
            // The cases expect three results. The wait allows up to 5 s, and the check below
            // requires the hold to have lasted about 2 s.
            ASSERT_TRUE(spinUntil([&] { return api->count() >= 3; }, 5000));
            EXPECT_GE(clock.elapsed(), 1950);
            EXPECT_GE(ticks, 10);
            // A short pump lets any surplus result arrive before the exact list is compared.
            pump(100);
        }
        EXPECT_EQ(states(*api), c.results);
        EXPECT_TRUE(page->deleteCalibrationButton()->isEnabled());
        // Each case has exactly one cal_kernel write, including the failed one, so the ignored
        // second press wrote nothing.
        EXPECT_EQ(writesTo({"cal_kernel"}), std::vector<std::string>{"cal_kernel=00"});
        EXPECT_EQ(machine.actions().size(), c.filePresent ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(file), c.moveFails);
        EXPECT_EQ(std::filesystem::exists(old), c.filePresent && !c.moveFails);
        TearDown();
    }
}

// The page's own result is the one the calibration reached.
TEST_F(OptionsTest, CalibrateReportsTheDialogsResult)
{
    using Driver = std::function<void(CalibrationDialog &)>;
    // Only a release is sent; the tap is a release at that point in the dialog.
    auto tap = [](CalibrationDialog &d, QPoint p) {
        QTest::mouseRelease(&d, Qt::LeftButton, {}, p);
    };
    // Taps each target in turn until nine points are stored or the dialog closes, which stops the
    // loop if the dialog ends early.
    const Driver onTargets = [&](CalibrationDialog &d) {
        while (d.storedPoints() < 9 && d.isVisible())
            tap(d, d.targetPosition(d.storedPoints()));
    };
    const Driver mirrored = [&](CalibrationDialog &d) {
        while (d.storedPoints() < 9 && d.isVisible()) {
            const QPoint t = d.targetPosition(d.storedPoints());
            // Reflecting x across the dialog's width gives points whose fit the dialog discards,
            // as the expected results show.
            tap(d, QPoint(d.width() - 1 - t.x(), t.y()));
        }
    };
    const Driver cancel = [&](CalibrationDialog &d) { tap(d, d.currentInfoRect().center()); };
    struct Case {
        const char *name;
        Driver driver;
        const char *inject; // a failing calibration setting
        std::vector<R> results;
    };
    const R root = R::RootOperation, set = R::CalibrationSet, setFailed = R::CalibrationSetFailed;
    // A stored fit reports two root operations, one of them for the file. A discarded fit, a
    // failed store, or a cancel each end in CalibrationSetFailed.
    const Case cases[] = {
        {"stored", onTargets, nullptr, {root, root, set, set, set}},
        {"fit discarded", mirrored, nullptr, {root, setFailed, setFailed}},
        // No file for a fit that was not stored: no second root operation.
        {"store failed", onTargets, "cal_yi", {root, setFailed, setFailed, setFailed}},
        {"cancelled", cancel, nullptr, {root, setFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start(200);
        page->calibrationDialog()->enableConfirm(false);
        // A single EIO on that setting makes the store of the fit fail.
        if (c.inject) sim->inject(kMtSettings + c.inject, EIO, 1, SimOp::Write);
        // Any box raised while calibrating is answered with Discard.
        BoxAnswerer answerer(QMessageBox::Discard);
        bool disabledDuring = false;
        // The page was just built, so without this wait the guard would ignore the press.
        pastGuard();
        // A zero timer fires inside the event loop the click enters while the dialog runs. The
        // dialog is driven from there, and the calibrate button is found disabled while it is up.
        QTimer::singleShot(0, page, [&] {
            CalibrationDialog &d = *page->calibrationDialog();
            ASSERT_TRUE(spinUntil([&] { return d.isVisible(); }, 2000));
            disabledDuring = !page->calibrateButton()->isEnabled();
            c.driver(d);
        });
        // Returns only once the dialog has ended, so the checks below see the final state.
        page->calibrateButton()->click();
        EXPECT_TRUE(disabledDuring);
        EXPECT_TRUE(page->calibrateButton()->isEnabled());
        EXPECT_EQ(states(*api), c.results);
        TearDown();
    }
}

// When a guarded press was taken up, on `clock`: the moment it disabled
// `button`; -1 while none was.
struct PressTakenAt : QObject {
    // Records on clock the first moment the filtered button becomes disabled, which is when a
    // guarded press was taken up.
    PressTakenAt(QWidget *button, const QElapsedTimer &clock) : clock(clock)
    {
        button->installEventFilter(this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // at < 0 keeps the first disable, so later enable or disable changes during the same run
        // do not move it.
        if (e->type() == QEvent::EnabledChange && at < 0 && !static_cast<QWidget *>(o)->isEnabled())
            at = clock.elapsed();
        // Returning false lets the event reach the button unchanged.
        return false;
    }
    // Only a reference is held, so the clock must outlive the filter.
    const QElapsedTimer &clock;
    qint64 at = -1;
};

// Only a press known to have come within 100 ms of the stamp is judged, on a
// clock started before the stamp: one that ran by when it was taken up, one
// that was ignored by the time after it. A loaded machine may need more than
// one attempt to make such a press.
TEST_F(OptionsTest, GuardedButtonsIgnoreQuickPresses)
{
    start(200);
    // The save test's file path under the simulator root.
    const QString path = QString::fromStdString(sim->root() + "/tmp/state.kls");
    // Within 100 ms of construction: ignored.
    bool judgedBuilt = false;
    // Up to 20 tries. After the first, each try waits out the old page's guard and builds a new
    // one, so only the new page's stamp can cover the press.
    for (int attempt = 0; attempt < 20 && !judgedBuilt; ++attempt) {
        if (attempt > 0) {
            pastGuard(); // so that only the new page's stamp can hold the press
            buildPage();
        }
        // A file name is set on the dialog, so a save that runs writes this file.
        page->saveDialog()->setFileName(path);
        PressTakenAt taken(page->saveButton(), built);
        page->saveButton()->click();
        const bool ran = QFile::exists(path);
        QFile::remove(path);
        // For a press that ran, taken.at gives the moment it was taken up. For one that did not,
        // elapsed time after the fact bounds it from above. Either reaching 100 ms means the press
        // cannot be judged.
        if ((ran ? taken.at : built.elapsed()) >= 100) continue;
        judgedBuilt = true;
        EXPECT_FALSE(ran);
    }
    // Past the guard, one press must save and leave both buttons enabled again.
    pastGuard();
    page->saveButton()->click();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_TRUE(page->saveButton()->isEnabled());
    EXPECT_TRUE(page->loadButton()->isEnabled());

    // A second press straight after the save ended: ignored, as is Load (of
    // a missing file, which ends at once if it runs). Timed from the save
    // dialog's end, which comes before the stamp.
    page->loadDialog()->setFileName(path + ".missing");
    // Counts load dialog endings, which show that Load ran even though the file is missing.
    QSignalSpy loads(page->loadDialog(), &QDialog::finished);
    QElapsedTimer sinceSave;
    // Restarted every time a save dialog ends. This gives the time from which the presses after a
    // save are judged.
    QObject::connect(page->saveDialog(), &QDialog::finished, page, [&] { sinceSave.start(); });
    bool judgedAfterSave = false;
    for (int attempt = 0; attempt < 20 && !judgedAfterSave; ++attempt) {
        // Each try first makes a guarded save, confirms it wrote the file, then removes it so a
        // second save would show.
        pastGuard();
        page->saveButton()->click();
        ASSERT_TRUE(QFile::exists(path));
        QFile::remove(path);
        loads.clear();
        const QElapsedTimer end = sinceSave; // a second save would restart it
        PressTakenAt taken(page->saveButton(), end);
        page->saveButton()->click();
        page->loadButton()->click();
        // Either a new file from Save or a finished load dialog means a quick press was acted on.
        const bool ran = QFile::exists(path) || loads.count() > 0;
        if ((ran ? taken.at : end.elapsed()) >= 100) continue;
        judgedAfterSave = true;
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(loads.count(), 0);
    }
    // The guard has lapsed, so a press saves again.
    pastGuard();
    page->saveButton()->click();
    EXPECT_TRUE(QFile::exists(path));
    // The test is skipped only if one of the two loops never managed a press within 100 ms.
    if (!judgedBuilt || !judgedAfterSave) GTEST_SKIP() << "no press could be timed within 100 ms";
}

TEST_F(OptionsTest, LoadPassesTheDialogsResultsOnWithoutARereadOfItsOwn)
{
    start(200);
    const QString path = QString::fromStdString(sim->root() + "/tmp/state.kls");
    // Both dialogs use one path, so Load reads back exactly what Save wrote.
    page->saveDialog()->setFileName(path);
    page->loadDialog()->setFileName(path);
    pastGuard();
    page->saveButton()->click();
    ASSERT_TRUE(QFile::exists(path));
    // After the save the controller is moved to 3, and the page reads that, so only the load can
    // bring back the saved value.
    sim->param(200, SimParam::Config, 0x08, 0x0003);
    reReadFrom();
    pastGuard();
    page->loadButton()->click();
    EXPECT_FALSE(api->isEmpty());
    EXPECT_EQ(states(*api).back(), 6);
    EXPECT_EQ(sim->param(200, SimParam::Config, 0x08), "000A"); // the saved value is back
    // The slider still shows 3 after the load, which shows the page leaves re-reading to whoever
    // receives the results.
    EXPECT_EQ(page->touchesSlider()->value(), 3);               // the page does not re-read
}

} // namespace
