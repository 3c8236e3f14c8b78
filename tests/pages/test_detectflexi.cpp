// DetectFlexiContent against a KLV100 klvsim whose simulated finger taps the
// four corners of a sensor mounted each of the eight ways it can lie.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "detectflexicontent.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"

using namespace pagetest;

namespace
{

const std::string kRecord = kDev100 + "single_touch_data";

// Where a finger lands near each corner of the active area (4096 device
// units each way), in the order the page asks: top left, bottom right, top
// right, bottom left.
const int kCorners[4][2] = {{380, 450}, {3720, 3650}, {3700, 420}, {430, 3710}};

class DetectFlexiTest : public PageFixture<DetectFlexiContent>
{
protected:
    void SetUp() override
    {
        start(100);
        makePage()->resize(780, 440);
        messages = std::make_unique<QSignalSpy>(
            page.get(), qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult));
        buttons =
            std::make_unique<QSignalSpy>(page.get(), &DetectFlexiContent::enablePrevNextButtons);
    }
    void TearDown() override
    {
        buttons.reset();
        messages.reset();
        PageFixture::TearDown();
    }
    // Shown, with the poll in the test's hands.
    void showAndHold()
    {
        page->show();
        page->pollTimer()->stop();
    }
    void tapCorners(unsigned reads = 2)
    {
        for (const auto &c : kCorners)
            sim->fingerTap(c[0], c[1], reads);
    }
    // Polls until the page is done, at most `max` times; the number of polls.
    int pollUntilDone(int max = 40)
    {
        int n = 0;
        while (page->step() < 4 && n < max) {
            page->pollForTouch();
            ++n;
        }
        return n;
    }
    std::vector<std::string> controllerWrites() { return writesIn(*sim, kDev100); }
    std::vector<std::string> messageTexts()
    {
        std::vector<std::string> out;
        for (const QList<QVariant> &args : *messages)
            out.push_back(args[0].toString().toStdString() + " " + std::to_string(args[1].toInt()));
        return out;
    }

    std::unique_ptr<QSignalSpy> messages, buttons;
};

TEST_F(DetectFlexiTest, ShowingResetsTheOrientationAndSwitchesTouchReportingOff)
{
    sim->set(kDev100 + "sensor_orientation", "03");
    sim->set(kDev100 + "axes_flipped", "01,01");
    sim->clearLog();
    EXPECT_EQ(page->instructionLabel()->text(),
              "Touch the Top Left of the active area.\n(The exact position is not important.)");
    EXPECT_EQ(labelImage(page->pictureLabel()), imageFile(":/images/top_left.png"));
    EXPECT_TRUE(controllerWrites().empty()); // nothing before it is shown
    page->show();
    EXPECT_TRUE(page->pollTimer()->isActive());
    EXPECT_EQ(page->pollTimer()->interval(), 250);
    EXPECT_EQ(controllerWrites(),
              (std::vector<std::string>{"sensor_orientation 01\n", "axes_flipped 00,00\n",
                                        "controller_enabled 00\n"}));
    EXPECT_EQ(states(*api),
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated, R::UpdateInProgress,
                              R::ControllerUpdated, R::UpdateInProgress}));
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Disabled touch input 6"});
    ASSERT_EQ(buttons->count(), 1);
    EXPECT_EQ(buttons->at(0), (QList<QVariant>{true, false}));
    EXPECT_EQ(page->statusLabel()->text(), "Waiting for you to touch the Top Left.");
}

// The eight ways a sensor can lie under the screen: its X and Y swapped,
// then reversed. The first two corners give the side written at the third
// corner; the last two settle the side and the flips written at the end.
struct Mounting {
    SimTurn mount;
    int firstSide, side;
    bool flipX, flipY;
    const char *result;
};

const Mounting kMountings[] = {
    {{}, 1, 1, false, false, "Your flexi tail is on the left."},
    {{.revY = true},
     2,
     1,
     false,
     true,
     "Your flexi tail is on the left and your sensor is flipped in its "
     "Y axis."},
    {{.revX = true},
     4,
     3,
     false,
     true,
     "Your flexi tail is on the right and your sensor is flipped in "
     "its Y axis."},
    {{.revX = true, .revY = true}, 3, 3, false, false, "Your flexi tail is on the right."},
    {{.swap = true},
     1,
     2,
     true,
     false,
     "Your flexi tail is on the top and your sensor is flipped in its "
     "X axis."},
    {{.swap = true, .revY = true}, 2, 2, false, false, "Your flexi tail is on the top."},
    {{.swap = true, .revX = true}, 4, 4, false, false, "Your flexi tail is on the bottom."},
    {{.swap = true, .revX = true, .revY = true},
     3,
     4,
     true,
     false,
     "Your flexi tail is on the bottom and your sensor is "
     "flipped in its X axis."},
};

TEST_F(DetectFlexiTest, FourCornersFindTheTailAndTheFlipsForEveryMounting)
{
    static const char *const pictures[] = {"left", "top", "right", "bottom"};
    for (const Mounting &m : kMountings) {
        SCOPED_TRACE("mount '" + simTurnText(m.mount) + "'");
        sim->fingerMount(m.mount);
        showAndHold();
        tapCorners();
        sim->clearLog();
        api->clear();
        messages->clear();
        buttons->clear();
        EXPECT_EQ(pollUntilDone(), 12); // three reads a corner
        ASSERT_EQ(page->step(), 4);

        char first[32], side[32], flips[32];
        snprintf(first, sizeof first, "sensor_orientation %02X\n", m.firstSide);
        snprintf(side, sizeof side, "sensor_orientation %02X\n", m.side);
        snprintf(flips, sizeof flips, "axes_flipped %02X,%02X\n", m.flipX, m.flipY);
        EXPECT_EQ(controllerWrites(),
                  (std::vector<std::string>{first, "controller_enabled 01\n", side, flips}));
        EXPECT_EQ(states(*api),
                  (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated, R::UpdateInProgress,
                                  R::UpdateInProgress, R::ControllerUpdated, R::UpdateInProgress,
                                  R::ControllerUpdated}));
        EXPECT_EQ(messageTexts(), std::vector<std::string>{"Enabled touch input 6"});
        EXPECT_EQ(page->position(), m.side);
        EXPECT_EQ(page->flipX(), m.flipX);
        EXPECT_EQ(page->flipY(), m.flipY);
        EXPECT_EQ(page->instructionLabel()->text(), "Complete");
        EXPECT_EQ(page->statusLabel()->text(), m.result);
        EXPECT_EQ(labelImage(page->pictureLabel()),
                  imageFile(QString(":/images/flexi_%1.png").arg(pictures[m.side - 1])));
        EXPECT_FALSE(page->pollTimer()->isActive());
        // Previous only while collecting, then both.
        ASSERT_GE(buttons->count(), 1);
        for (int i = 0; i + 1 < buttons->count(); ++i)
            EXPECT_EQ(buttons->at(i), (QList<QVariant>{true, false}));
        EXPECT_EQ(buttons->last(), (QList<QVariant>{true, true}));

        // Hiding once done switches nothing again.
        sim->clearLog();
        page->hide();
        EXPECT_TRUE(controllerWrites().empty());
    }
}

TEST_F(DetectFlexiTest, CornersThatDoNotTellLeaveTheSideUndetermined)
{
    // Bottom right straight below top left.
    sim->fingerTap(400, 400, 1);
    sim->fingerTap(400, 3700, 1);
    sim->fingerTap(400, 400, 1);
    sim->fingerTap(3700, 3700, 1);
    showAndHold();
    sim->clearLog();
    api->clear();
    EXPECT_EQ(pollUntilDone(), 8);
    EXPECT_EQ(page->position(), DetectFlexiContent::PositionUndetermined);
    // 5 is written like any side; the driver refuses it, which shows as 7.
    EXPECT_EQ(controllerWrites(),
              (std::vector<std::string>{"sensor_orientation 05\n", "controller_enabled 01\n",
                                        "sensor_orientation 05\n", "axes_flipped 00,00\n"}));
    EXPECT_EQ(states(*api),
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed, R::UpdateInProgress,
                              R::UpdateInProgress, R::ControllerUpdateFailed, R::UpdateInProgress,
                              R::ControllerUpdated}));
    EXPECT_EQ(page->statusLabel()->text(), "Your flexi tail is on the .");
    EXPECT_EQ(labelImage(page->pictureLabel()), imageFile(":/images/bottom_left.png"));
}

TEST_F(DetectFlexiTest, AFingerNeverLiftedHoldsTheStepUntilThePageIsHidden)
{
    showAndHold();
    sim->fingerHold(380, 450);
    page->pollForTouch();
    EXPECT_TRUE(page->touchDown());
    EXPECT_EQ(page->statusLabel()->text(), "Waiting for you to release your finger.");
    // The prompt is set once per touch, not on every poll.
    page->statusLabel()->setText("unchanged");
    for (int i = 0; i < 20; ++i)
        page->pollForTouch();
    EXPECT_EQ(page->step(), 0);
    EXPECT_EQ(page->statusLabel()->text(), "unchanged");

    sim->clearLog();
    page->pollTimer()->start();
    page->hide();
    EXPECT_FALSE(page->pollTimer()->isActive());
    EXPECT_EQ(controllerWrites(), std::vector<std::string>{"controller_enabled 01\n"});

    // Shown again, it starts over: the finger that was down belongs to no corner.
    sim->fingerClear();
    showAndHold();
    EXPECT_EQ(page->step(), 0);
    EXPECT_FALSE(page->touchDown());
    page->pollForTouch(); // lifted
    EXPECT_EQ(page->step(), 0);
    EXPECT_EQ(page->statusLabel()->text(), "Waiting for you to touch the Top Left.");
}

TEST_F(DetectFlexiTest, MinimisedWhileCollectingGoesOnFromTheSameCorner)
{
    showAndHold();
    sim->fingerTap(380, 450, 1);
    page->pollForTouch();
    page->pollForTouch();
    ASSERT_EQ(page->step(), 1);
    // Down when the window goes away: its release is never seen.
    sim->fingerHold(3720, 3650);
    page->pollForTouch();
    ASSERT_TRUE(page->touchDown());
    sim->clearLog();
    api->clear();

    // Looked at before the event loop runs: the offscreen platform, which
    // has no window manager, shows and hides a minimised window again as its
    // queued events come in.
    page->setWindowState(Qt::WindowMinimized);
    // Touch reporting is back on while the window is away.
    EXPECT_EQ(controllerWrites(), std::vector<std::string>{"controller_enabled 01\n"});
    EXPECT_FALSE(page->pollTimer()->isActive());
    page->setWindowState(Qt::WindowNoState);
    pump(50);
    // Back, it only switches touch reporting off again: no orientation is
    // reset.
    const std::vector<std::string> written = controllerWrites();
    for (const std::string &w : written)
        EXPECT_EQ(w.rfind("controller_enabled ", 0), 0u) << w;
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), "controller_enabled 00\n");
    EXPECT_EQ(page->step(), 1);
    EXPECT_FALSE(page->touchDown());
    EXPECT_EQ(page->statusLabel()->text(), "Waiting for you to touch the Bottom Right.");
    EXPECT_TRUE(page->pollTimer()->isActive());

    page->pollTimer()->stop();
    sim->fingerClear();
    page->pollForTouch();
    EXPECT_EQ(page->step(), 1) << "the unseen release counted as a corner";
    for (int i = 1; i < 4; ++i)
        sim->fingerTap(kCorners[i][0], kCorners[i][1], 1);
    EXPECT_EQ(pollUntilDone(), 6);
    EXPECT_EQ(page->statusLabel()->text(), "Your flexi tail is on the left.");
}

TEST_F(DetectFlexiTest, FailedReadsAndWritesAreSkippedAndTheRunGoesOn)
{
    showAndHold();
    tapCorners(1);
    // Reads that fail are not polls: the finger waits for the next one.
    sim->inject(kRecord, EIO, 3, SimOp::Read);
    for (int i = 0; i < 3; ++i)
        page->pollForTouch();
    EXPECT_EQ(page->step(), 0);
    EXPECT_FALSE(page->touchDown());
    // A failed side write is reported and the corners still count.
    sim->inject(kDev100 + "sensor_orientation", EIO, 1, SimOp::Write);
    api->clear();
    EXPECT_EQ(pollUntilDone(), 8);
    EXPECT_EQ(states(*api),
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed, R::UpdateInProgress,
                              R::UpdateInProgress, R::ControllerUpdated, R::UpdateInProgress,
                              R::ControllerUpdated}));
    EXPECT_EQ(page->statusLabel()->text(), "Your flexi tail is on the left.");
}

TEST_F(DetectFlexiTest, TouchReportingSwitchFailuresSayWhich)
{
    sim->inject(kDev100 + "controller_enabled", EIO, 2, SimOp::Write);
    page->show();
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"FAILED to disable touch input 7"});
    page->hide();
    EXPECT_EQ(messageTexts().back(), "FAILED to enable touch input 7");
    EXPECT_EQ(page->step(), 0);
}

TEST_F(DetectFlexiTest, DestroyedWhileCollectingTurnsTouchReportingBackOn)
{
    showAndHold();
    sim->clearLog();
    api.reset();
    messages.reset();
    buttons.reset();
    page.reset();
    EXPECT_EQ(goodWrites(*sim, kDev100 + "controller_enabled"), std::vector<std::string>{"01\n"});
}

TEST_F(DetectFlexiTest, TheTimerDrivesAWholeRun)
{
    sim->fingerMount({.swap = true, .revY = true});
    tapCorners(1);
    page->show();
    for (int i = 0; i < 60 && page->step() < 4; ++i)
        pump(100);
    ASSERT_EQ(page->step(), 4);
    EXPECT_EQ(page->statusLabel()->text(), "Your flexi tail is on the top.");
    EXPECT_EQ(goodWrites(*sim, kDev100 + "controller_enabled"),
              (std::vector<std::string>{"00\n", "01\n"}));
}

TEST_F(DetectFlexiTest, SetStepClampsAndShowsEachCorner)
{
    showAndHold();
    const char *const pictures[] = {"top_left", "bottom_right", "top_right", "bottom_left"};
    const char *const corners[] = {"Top Left", "Bottom Right", "Top Right", "Bottom Left"};
    for (int s : {-3, 1, 3}) {
        page->setStep(s);
        const int want = s < 0 ? 0 : s;
        EXPECT_EQ(page->step(), want);
        EXPECT_EQ(page->statusLabel()->text(),
                  QString("Waiting for you to touch the %1.").arg(corners[want]));
        EXPECT_EQ(labelImage(page->pictureLabel()),
                  imageFile(QString(":/images/%1.png").arg(pictures[want])));
    }
    page->setStep(9);
    EXPECT_EQ(page->step(), 4);
    EXPECT_EQ(page->instructionLabel()->text(), "Complete");
}

} // namespace
