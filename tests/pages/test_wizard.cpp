// WizardPage against a KLV100 klvsim: entering writes the starting
// sensitivity and thresholds, the steps show one page each, and the container
// hears what to offer.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "calibrationdialog.h"
#include "detectflexicontent.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"
#include "senseandthreshframe.h"
#include "wizardcontent.h"
#include "wizardpage.h"

using namespace pagetest;

namespace
{

// Fixture for the wizard page. The simulated KLV100 is seeded with sensitivity "04" and thresholds
// "28,32" before the page is made, so the values that entering the wizard writes ("02", "13,15")
// differ from what was there. A spy is kept on each of the four signals the page sends to its
// container.
class WizardTest : public PageFixture<WizardPage>
{
protected:
    void SetUp() override
    {
        start(100);
        sim->set(kDev100 + "controller_sensitivity", "04");
        sim->set(kDev100 + "touch_thresholds", "28,32");
        // Emptying the log after seeding keeps these two sets out of controllerWrites, which must
        // stay empty until the wizard is entered.
        sim->clearLog();
        makePage()->resize(780, 440);
        // APIResult is overloaded, as the one- and two-argument emits further down show; qOverload
        // picks the message form, while the fixture's api spy takes the state-only form.
        messages = std::make_unique<QSignalSpy>(
            wizard.get(), qOverload<QString, KelAPIResult::ResultState>(&WizardPage::APIResult));
        showButtons = std::make_unique<QSignalSpy>(wizard.get(), &WizardPage::showPrevNextButtons);
        enableButtons =
            std::make_unique<QSignalSpy>(wizard.get(), &WizardPage::enablePrevNextButtons);
        mode = std::make_unique<QSignalSpy>(wizard.get(), &WizardPage::enableWizardMode);
    }
    void TearDown() override
    {
        // The spies connected to the page are dropped before the fixture's own teardown runs.
        mode.reset();
        enableButtons.reset();
        showButtons.reset();
        messages.reset();
        PageFixture::TearDown();
    }
    void clearSpies()
    {
        // The fixture's api spy is included, so after a call each spy holds only what that call
        // emitted.
        for (QSignalSpy *s :
             {api.get(), messages.get(), showButtons.get(), enableButtons.get(), mode.get()})
            s->clear();
    }
    std::vector<std::string> controllerWrites() { return writesIn(*sim, kDev100); }
    // The one step page that is not hidden.
    int shownStep()
    {
        // The result is -1 when every step page is hidden, the step's index when exactly one is
        // shown, and 99 once a second one is found. For example, steps 1 and 3 both shown give 1
        // and then 99, which matches no step.
        int found = -1;
        for (int s = 0; s < WizardPage::StepCount; ++s)
            if (!wizard->stepPage(s)->isHidden()) found = found < 0 ? s : 99;
        return found;
    }
    // Takes the first argument of each recorded emission, in emission order.
    static std::vector<bool> bools(const QSignalSpy &spy)
    {
        std::vector<bool> out;
        for (const QList<QVariant> &args : spy)
            out.push_back(args[0].toBool());
        return out;
    }
    // Does the same for two-argument signals such as enablePrevNextButtons(prev, next).
    static std::vector<std::pair<bool, bool>> pairs(const QSignalSpy &spy)
    {
        std::vector<std::pair<bool, bool>> out;
        for (const QList<QVariant> &args : spy)
            out.push_back({args[0].toBool(), args[1].toBool()});
        return out;
    }

    // This is a reference to the fixture's unique_ptr, not a copy of its pointer, so it sees the
    // page that makePage() stores later in SetUp.
    std::unique_ptr<WizardPage> &wizard = page; // the wizard is the page here
    std::unique_ptr<QSignalSpy> messages, showButtons, enableButtons, mode;
};

TEST_F(WizardTest, StartsAtTheStartPageWithNothingWritten)
{
    // A fresh page is at step 0. Its five step pages are in stepPage order and all parented to the
    // wizard.
    EXPECT_EQ(wizard->currentStep(), 0);
    EXPECT_EQ(shownStep(), 0);
    EXPECT_EQ(wizard->stepPage(0), wizard->startContent());
    EXPECT_EQ(wizard->stepPage(1), wizard->senseContent());
    EXPECT_EQ(wizard->stepPage(2), wizard->detectContent());
    EXPECT_EQ(wizard->stepPage(3), wizard->calibrationContent());
    EXPECT_EQ(wizard->stepPage(4), wizard->endContent());
    for (int s = 0; s < WizardPage::StepCount; ++s)
        EXPECT_EQ(wizard->stepPage(s)->parentWidget(), wizard.get());
    EXPECT_EQ(wizard->calibrationContent()->calibrationDialog()->parentWidget(),
              wizard->calibrationContent());
    EXPECT_EQ(wizard->startContent()->startButton()->text(), "Start Wizard");
    EXPECT_EQ(wizard->endContent()->returnButton()->text(), "Enter Manual\nMode");
    // Showing at step 0 emits showPrevNextButtons(false) once and no enable pair.
    wizard->show();
    EXPECT_EQ(bools(*showButtons), std::vector<bool>{false});
    EXPECT_TRUE(enableButtons->isEmpty());
    EXPECT_TRUE(controllerWrites().empty());
}

TEST_F(WizardTest, StartWritesSensitivityThenThresholdsReReadsAndGoesToStepOne)
{
    wizard->show();
    clearSpies();
    wizard->startContent()->startButton()->click();
    // The written thresholds "13,15" are hexadecimal text: the sliders below read 0x13 = 19 and
    // 0x15 = 21, and "02" reads as 2.
    EXPECT_EQ(controllerWrites(), (std::vector<std::string>{"controller_sensitivity 02\n",
                                                            "touch_thresholds 13,15\n"}));
    // Entering the wizard emits enableWizardMode(true) once and one UpdateInProgress state. It
    // then sends one message naming the reset, with ControllerUpdated.
    EXPECT_EQ(bools(*mode), std::vector<bool>{true});
    EXPECT_EQ(states(*api), std::vector<R>{R::UpdateInProgress});
    ASSERT_EQ(messages->count(), 1);
    EXPECT_EQ(messages->at(0)[0].toString(), "Reset sensitivity and threshold defaults");
    EXPECT_EQ(R(messages->at(0)[1].toInt()), R::ControllerUpdated);
    // The sensitivity step shows what was just written.
    SenseAndThreshFrame *sense = wizard->senseContent();
    EXPECT_EQ(sense->sensitivitySlider()->value(), 2);
    EXPECT_EQ(sense->deactivationSlider()->value(), 19);
    EXPECT_EQ(sense->activationSlider()->value(), 21);
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_EQ(shownStep(), 1);
    EXPECT_TRUE(sense->isVisible());
    EXPECT_EQ(bools(*showButtons), std::vector<bool>{true});
    // At step 1 the buttons are shown, with both previous and next enabled.
    EXPECT_EQ(pairs(*enableButtons), (std::vector<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(WizardTest, AFailedSensitivityWriteSkipsTheThresholdsButTheWizardGoesOn)
{
    struct Case {
        const char *failing;
        std::vector<std::string> writes;
        std::vector<R> states;
    };
    const Case cases[] = {
        {"controller_sensitivity",
         {"controller_sensitivity 02\n"},
         {R::UpdateInProgress, R::ControllerUpdateFailed}},
        {"touch_thresholds",
         {"controller_sensitivity 02\n", "touch_thresholds 13,15\n"},
         {R::UpdateInProgress, R::ControllerUpdateFailed}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        // Each case starts back at step 0. Its fault is armed before the log and spies are
        // cleared, so the case sees only what enterWizard does.
        wizard->setStep(0);
        sim->inject(kDev100 + c.failing, EIO, 1, SimOp::Write);
        sim->clearLog();
        clearSpies();
        wizard->enterWizard();
        // When the sensitivity write fails, the thresholds are not written; when the thresholds
        // fail, both writes appear. Either way the states end in ControllerUpdateFailed, no
        // success message is sent and the step still advances to 1.
        EXPECT_EQ(controllerWrites(), c.writes);
        EXPECT_EQ(states(*api), c.states);
        EXPECT_TRUE(messages->isEmpty());
        EXPECT_EQ(wizard->currentStep(), 1);
        EXPECT_GE(reads(*sim, kDev100 + "controller_sensitivity"), 1); // re-read all the same
    }
}

TEST_F(WizardTest, StepsShowOnePageAndTellTheContainerWhatToOffer)
{
    wizard->show();
    struct Case {
        int asked, step;
        std::vector<bool> show;
        std::vector<std::pair<bool, bool>> enable;
    };
    // Cases run in order on one page, so each starts from the previous case's step. Asking for 1
    // twice emits nothing the second time, 7 is held to the last step 4, and -3 is held to step 0.
    const Case cases[] = {
        {1, 1, {true}, {{true, true}}},
        {1, 1, {}, {}}, // the current step again: nothing
        // The detection step asks for "previous" only while it collects.
        {2, 2, {true}, {{true, false}}},
        {3, 3, {true}, {{true, true}}},
        {7, 4, {false}, {}},
        {-3, 0, {false}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        clearSpies();
        wizard->setStep(c.asked);
        EXPECT_EQ(wizard->currentStep(), c.step);
        EXPECT_EQ(shownStep(), c.step);
        EXPECT_TRUE(wizard->stepPage(c.step)->isVisible());
        EXPECT_EQ(bools(*showButtons), c.show);
        EXPECT_EQ(pairs(*enableButtons), c.enable);
        // Changing step never switches wizard mode on or off.
        EXPECT_TRUE(mode->isEmpty());
    }
}

TEST_F(WizardTest, TheDetectionStepCollectsOnlyWhileItIsShown)
{
    wizard->show();
    // Entering the detection step starts its poll timer and writes controller_enabled "00";
    // leaving it stops the timer and writes "01".
    wizard->setStep(2);
    EXPECT_TRUE(wizard->detectContent()->pollTimer()->isActive());
    EXPECT_EQ(goodWrites(*sim, kDev100 + "controller_enabled"), std::vector<std::string>{"00\n"});
    wizard->setStep(3);
    EXPECT_FALSE(wizard->detectContent()->pollTimer()->isActive());
    EXPECT_EQ(goodWrites(*sim, kDev100 + "controller_enabled"),
              (std::vector<std::string>{"00\n", "01\n"}));
}

// Counts the window system's show events a widget receives.
class SpontaneousShows : public QObject
{
public:
    int count = 0;
    // Only spontaneous show events are counted. Returning false lets every event reach the widget
    // as usual.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Show && e->spontaneous()) ++count;
        return false;
    }
};

TEST_F(WizardTest, MinimisedAndRestoredAfterADetectionWritesNothing)
{
    wizard->show();
    wizard->setStep(2);
    DetectFlexiContent *detect = wizard->detectContent();
    // With the timer stopped, pollForTouch is driven by hand, at most 40 times, until the
    // detection reaches step 4 and has written the axes result.
    detect->pollTimer()->stop();
    // A sensor with its axes swapped: the tail on top, X flipped.
    sim->fingerMount({.swap = true});
    for (auto [x, y] : {std::pair{380, 450}, {3720, 3650}, {3700, 420}, {430, 3710}})
        sim->fingerTap(x, y, 2);
    for (int i = 0; i < 40 && detect->step() < 4; ++i)
        detect->pollForTouch();
    ASSERT_EQ(detect->step(), 4);
    EXPECT_EQ(goodWrites(*sim, kDev100 + "axes_flipped").back(), "01,00\n");
    const QString result = detect->statusLabel()->text();
    sim->clearLog();
    clearSpies();

    // A minimise and restore must bring a show from the window system; the ASSERT keeps the test
    // from passing when none arrives. After that show, the finished page must not restart
    // collecting, write anything or change its result text.
    SpontaneousShows shows;
    detect->installEventFilter(&shows);
    wizard->setWindowState(Qt::WindowMinimized);
    pump(50);
    wizard->setWindowState(Qt::WindowNoState);
    pump(50);
    ASSERT_GE(shows.count, 1) << "no show from the window system reached the page";
    EXPECT_TRUE(controllerWrites().empty());
    EXPECT_TRUE(api->isEmpty());
    EXPECT_EQ(detect->step(), 4);
    EXPECT_EQ(detect->statusLabel()->text(), result);
    EXPECT_FALSE(detect->pollTimer()->isActive());
    EXPECT_TRUE(enableButtons->isEmpty()) << "next taken away from a finished detection";
}

TEST_F(WizardTest, ShowAndHideOfferButtonsByStep)
{
    // For each step, show reports whether the buttons are offered (steps 1 and 3 yes, 0 and 4 no),
    // and hide always reports false. Spies are cleared after setStep so that only show's signals
    // count.
    const std::pair<int, std::vector<bool>> cases[] = {
        {0, {false}}, {1, {true}}, {3, {true}}, {4, {false}}};
    for (const auto &c : cases) {
        wizard->setStep(c.first);
        clearSpies();
        wizard->show();
        EXPECT_EQ(bools(*showButtons), c.second) << c.first;
        // When buttons are offered, the last enable pair sent on show has both enabled.
        if (c.second[0]) {
            EXPECT_EQ(pairs(*enableButtons).back(), (std::pair<bool, bool>{true, true}));
        }
        clearSpies();
        wizard->hide();
        EXPECT_EQ(bools(*showButtons), std::vector<bool>{false}) << c.first;
    }
    // At the detection step only the detection page speaks: it collects
    // again, so "next" stays off.
    wizard->setStep(2);
    clearSpies();
    wizard->show();
    EXPECT_EQ(bools(*showButtons), std::vector<bool>{true});
    EXPECT_EQ(pairs(*enableButtons), (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_TRUE(wizard->detectContent()->pollTimer()->isActive());
}

TEST_F(WizardTest, BothReturnButtonsEndTheWizardMode)
{
    wizard->show();
    // Each return button on its own emits enableWizardMode(false).
    wizard->startContent()->returnButton()->click();
    wizard->endContent()->returnButton()->click();
    EXPECT_EQ(bools(*mode), (std::vector<bool>{false, false}));
    mode->clear();
    // clickReturnButtons animates its clicks, so nothing is emitted straight after the call. The
    // loop pumps for up to 2 seconds (40 × 50 ms) for both emissions.
    wizard->clickReturnButtons();
    EXPECT_TRUE(mode->isEmpty()); // pressed for 100 ms first
    EXPECT_TRUE(wizard->startContent()->returnButton()->isDown());
    for (int i = 0; i < 40 && mode->count() < 2; ++i)
        pump(50);
    EXPECT_EQ(bools(*mode), (std::vector<bool>{false, false}));
    EXPECT_TRUE(controllerWrites().empty());
}

TEST_F(WizardTest, EveryStepsResultsReachTheContainer)
{
    // Each step page's two APIResult forms reach the container separately: the state-only one on
    // the api spy and the message one on the messages spy.
    for (int s = 0; s < WizardPage::StepCount; ++s) {
        clearSpies();
        KelContentFrame *page = wizard->stepPage(s);
        emit page->APIResult(KelAPIResult::ControllerUpdated);
        emit page->APIResult(QString("step %1").arg(s), KelAPIResult::ControllerUpdateFailed);
        EXPECT_EQ(states(*api), std::vector<R>{R::ControllerUpdated}) << s;
        ASSERT_EQ(messages->count(), 1) << s;
        EXPECT_EQ(messages->at(0)[0].toString(), QString("step %1").arg(s));
    }
    // The calibration dialog's results come out through its step.
    clearSpies();
    // An emit from the dialog inside the calibration step also arrives on the wizard's api spy.
    emit wizard->calibrationContent()->calibrationDialog()->APIResult(KelAPIResult::CalibrationSet);
    EXPECT_EQ(states(*api), std::vector<R>{R::CalibrationSet});
}

TEST_F(WizardTest, StartShortcutWorksOnlyOnTheStartStep)
{
    wizard->show();
    // Key clicks go to the active window, so the test waits for it before sending the Alt+W
    // shortcut.
    ASSERT_TRUE(QTest::qWaitForWindowActive(wizard.get()));
    wizard->setStep(3);
    sim->clearLog();
    QTest::keyClick(wizard.get(), Qt::Key_W, Qt::AltModifier);
    // 150 ms outlasts the 100 ms animated click, so a start wrongly triggered on step 3 would have
    // written by now.
    pump(150);
    EXPECT_EQ(wizard->currentStep(), 3);
    EXPECT_TRUE(controllerWrites().empty());

    wizard->setStep(0);
    QTest::keyClick(wizard.get(), Qt::Key_W, Qt::AltModifier);
    // At step 0 the same shortcut starts the wizard; the loop waits up to 2 seconds for the step
    // to leave 0.
    for (int i = 0; i < 40 && wizard->currentStep() == 0; ++i)
        pump(50); // an animated click lasts 100 ms
    EXPECT_EQ(wizard->currentStep(), 1);
    EXPECT_EQ(controllerWrites().front(), "controller_sensitivity 02\n");
}

TEST_F(WizardTest, AltOverlayOfTheCurrentStep)
{
    wizard->show();
    // The pump lets the layout place the buttons, because the hints are placed from their
    // geometry.
    pump(50);
    wizard->showAltOverlay();
    WizardStartContent *start = wizard->startContent();
    const QRect s = start->startButton()->geometry(), r = start->returnButton()->geometry();
    EXPECT_TRUE(start->startHint()->isVisible());
    // Hints sit 5 px in from the button's left and 20 px up from its bottom, so a start button
    // with left 100 and bottom 300 gives a 12 × 15 hint at (105, 280). The return hint uses the
    // start button's left with the return button's bottom.
    EXPECT_EQ(start->startHint()->geometry(), QRect(s.left() + 5, s.bottom() - 20, 12, 15));
    EXPECT_EQ(start->returnHint()->geometry(), QRect(s.left() + 5, r.bottom() - 20, 12, 15));
    wizard->hideAltOverlay();
    EXPECT_FALSE(start->startHint()->isVisible());

    wizard->setStep(4);
    pump(50); // laid out
    wizard->showAltOverlay();
    WizardEndContent *end = wizard->endContent();
    const QRect e = end->returnButton()->geometry();
    // On the end step the hint is 15 px wide instead of 12.
    EXPECT_EQ(end->returnHint()->geometry(), QRect(e.left() + 5, e.bottom() - 20, 15, 15));
    EXPECT_TRUE(end->returnHint()->isVisible());
}

} // namespace
