// FlexiTailFrame against a KLV100 klvsim: the tail side and the inversions
// read without writing, written once per change, by click and by shortcut.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "flexitailframe.h"
#include "imagewidgets.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"

using namespace pagetest;

namespace
{

const std::string kOrientation = kDev100 + "sensor_orientation";
const std::string kFlips = kDev100 + "axes_flipped";

// Builds the frame on a KLV100 sim without showing it; only the shortcut and overlay tests show
// the page, because the others drive it directly.
class FlexiTailTest : public PageFixture<FlexiTailFrame>
{
protected:
    void SetUp() override
    {
        start(100);
        makePage();
    }
    // Left, Top, Right, Bottom.
    std::vector<CustRadioButton *> sides() const
    {
        // The order matches the ids 0..3 checked below and the names in checkedSide, so index i
        // means the same side in both.
        return {page->leftButton(), page->topButton(), page->rightButton(), page->bottomButton()};
    }
    // Which side is checked: "left".."bottom", "none", or "several".
    std::string checkedSide() const
    {
        static const char *const names[] = {"left", "top", "right", "bottom"};
        std::string found = "none";
        int n = 0;
        for (int i = 0; i < 4; ++i)
            if (sides()[i]->isChecked()) {
                found = names[i];
                ++n;
            }
        // More than one checked side reports "several", so a radio group that leaves two sides on
        // cannot pass as a single side; otherwise found holds the one checked name or stays
        // "none".
        return n > 1 ? "several" : found;
    }
    // The side buttons and invert boxes are passed as QLabel, so they are picture labels; (60, 48)
    // puts the click inside the picture rather than at the widget's corner.
    void click(QLabel *w) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(60, 48)); }
    void showActive()
    {
        page->resize(780, 440);
        page->show();
        // Alt shortcuts reach the page only once its window is active, so the shortcut test stops
        // here if the window never activates.
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    }
    // Every write under the device directory as "name bytes", in the order the sim logged them.
    std::vector<std::string> allWrites() { return writesIn(*sim, kDev100); }
};

TEST_F(FlexiTailTest, IdsFollowCreationOrderAndNothingIsShownBeforeARead)
{
    EXPECT_EQ(page->leftButton()->id(), 0);
    EXPECT_EQ(page->topButton()->id(), 1);
    EXPECT_EQ(page->rightButton()->id(), 2);
    EXPECT_EQ(page->bottomButton()->id(), 3);
    EXPECT_EQ(checkedSide(), "none");
    EXPECT_FALSE(page->invertXBox()->isChecked());
    EXPECT_FALSE(page->invertYBox()->isChecked());
    // An unchecked invert box shows the _false picture before any read.
    EXPECT_EQ(labelImage(page->invertXBox()), imageFile(":/images/invertx_false.png"));
    // All six Alt hints stay hidden until the overlay is asked for.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(page->hintLabel(i)->isHidden()) << i;
}

TEST_F(FlexiTailTest, ReReadShowsTheControllerAndWritesNothing)
{
    struct Case {
        const char *orientation, *flips, *side;
        bool x, y;
    };
    // The codes run 01..04 for left, top, right and bottom, and flips read "X,Y". The last case
    // goes back to 01, so leaving bottom must uncheck it and check left again.
    const Case cases[] = {
        {"01", "00,00", "left", false, false}, {"02", "01,00", "top", true, false},
        {"03", "00,01", "right", false, true}, {"04", "01,01", "bottom", true, true},
        {"01", "00,00", "left", false, false},
    };
    for (const Case &c : cases) {
        sim->set(kOrientation, c.orientation);
        sim->set(kFlips, c.flips);
        sim->clearLog();
        page->reReadValues();
        EXPECT_EQ(checkedSide(), c.side) << c.orientation;
        EXPECT_EQ(page->invertXBox()->isChecked(), c.x) << c.flips;
        EXPECT_EQ(page->invertYBox()->isChecked(), c.y) << c.flips;
        // Re-reading must only read: no attribute writes and, since api stays empty, no APIResult
        // states.
        EXPECT_TRUE(allWrites().empty()) << c.orientation;
        EXPECT_TRUE(api->isEmpty());
    }
    // After the last case left is checked, so its picture carries _true and the unchecked sides
    // carry _false.
    EXPECT_EQ(labelImage(page->leftButton()), imageFile(":/images/flexi_left_true.png"));
    EXPECT_EQ(labelImage(page->bottomButton()), imageFile(":/images/flexi_bottom_false.png"));
}

TEST_F(FlexiTailTest, UnreadableOrUnknownValuesLeaveTheControlsAlone)
{
    sim->set(kOrientation, "03");
    sim->set(kFlips, "01,00");
    page->reReadValues();
    // Three failed reads of each: nothing moves.
    sim->inject(kOrientation, EIO, 3, SimOp::Read);
    sim->inject(kFlips, EIO, 6, SimOp::Read);
    // New values go in under the failures, so any read that got through would move the controls
    // away from right and 01,00.
    sim->set(kOrientation, "01");
    sim->set(kFlips, "00,01");
    page->reReadValues();
    EXPECT_EQ(checkedSide(), "right");
    EXPECT_TRUE(page->invertXBox()->isChecked());
    EXPECT_FALSE(page->invertYBox()->isChecked());
    // Two failures and then a good read is taken.
    sim->inject(kOrientation, EIO, 2, SimOp::Read);
    page->reReadValues();
    // With one failure fewer than three, a later read gets through and the side moves to left.
    EXPECT_EQ(checkedSide(), "left");
    // A code outside 1..4 changes nothing.
    sim->setRaw(kOrientation, "05\\n");
    page->reReadValues();
    // Left stays from the previous good read, and none of these re-reads wrote anything.
    EXPECT_EQ(checkedSide(), "left");
    EXPECT_TRUE(allWrites().empty());
}

TEST_F(FlexiTailTest, PickingASideWritesItsCodeOnce)
{
    // The sim's default orientation reads as left; neither re-read writes, so after the log is
    // cleared it holds only the clicks.
    page->reReadValues(); // left
    page->reReadValues();
    sim->clearLog();
    click(page->topButton());
    EXPECT_EQ(allWrites(), std::vector<std::string>{"sensor_orientation 02\n"});
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    // Clicking the side already checked writes nothing, so the four clicks here add only three
    // writes.
    click(page->topButton()); // already chosen
    click(page->bottomButton());
    click(page->rightButton());
    click(page->leftButton());
    EXPECT_EQ(allWrites(),
              (std::vector<std::string>{"sensor_orientation 02\n", "sensor_orientation 04\n",
                                        "sensor_orientation 03\n", "sensor_orientation 01\n"}));
    EXPECT_EQ(checkedSide(), "left");
    // Pictures follow the checked side: top falls back to _false once another side is picked.
    EXPECT_EQ(labelImage(page->topButton()), imageFile(":/images/flexi_top_false.png"));
    EXPECT_EQ(labelImage(page->leftButton()), imageFile(":/images/flexi_left_true.png"));
}

TEST_F(FlexiTailTest, FailedSideWriteReReadsTheControllersSide)
{
    sim->set(kOrientation, "04");
    page->reReadValues();
    sim->inject(kOrientation, EIO, 1, SimOp::Write);
    sim->clearLog();
    click(page->rightButton());
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    // After the failed write the page re-reads and shows the controller's bottom, not the clicked
    // right.
    EXPECT_EQ(checkedSide(), "bottom");
    EXPECT_EQ(labelImage(page->rightButton()), imageFile(":/images/flexi_right_false.png"));
    EXPECT_EQ(labelImage(page->bottomButton()), imageFile(":/images/flexi_bottom_true.png"));
    // The failed attempt is still logged as the one write.
    EXPECT_EQ(allWrites(), std::vector<std::string>{"sensor_orientation 03\n"});
    // Still connected once: the next pick writes again.
    click(page->rightButton());
    // The injection is used up, and right was not left counted as chosen, so clicking it again
    // writes 03; goodWrites lists only the writes that succeeded.
    EXPECT_EQ(goodWrites(*sim, kOrientation), std::vector<std::string>{"03\n"});
}

TEST_F(FlexiTailTest, EachInversionWritesBothFlagsWithTheOtherBoxsState)
{
    page->reReadValues();
    sim->clearLog();
    click(page->invertXBox());
    click(page->invertYBox());
    click(page->invertXBox());
    // Starting from 00,00, each click writes both flags and carries the other box's current state:
    // X on, then Y on with X kept, then X off with Y kept.
    EXPECT_EQ(allWrites(), (std::vector<std::string>{"axes_flipped 01,00\n", "axes_flipped 01,01\n",
                                                     "axes_flipped 00,01\n"}));
    EXPECT_EQ(states(*api),
              (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated, R::UpdateInProgress,
                              R::ControllerUpdated, R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(labelImage(page->invertYBox()), imageFile(":/images/inverty_true.png"));

    sim->inject(kFlips, EIO, 1, SimOp::Write);
    click(page->invertXBox());
    // The last state is 7, the failed-update state; the boxes then show what the controller still
    // holds.
    EXPECT_EQ(states(*api).back(), 7);
    EXPECT_FALSE(page->invertXBox()->isChecked()); // back to the controller's 00,01
    EXPECT_TRUE(page->invertYBox()->isChecked());
}

TEST_F(FlexiTailTest, AltShortcutsActLikeClicks)
{
    page->reReadValues();
    showActive();
    sim->clearLog();
    // T, B, R and L pick sides, X toggles the X flag on and then off again, and Y sets Y. The run
    // ends with left checked and Y inverted.
    const std::pair<Qt::Key, const char *> keys[] = {
        {Qt::Key_T, "sensor_orientation 02\n"}, {Qt::Key_B, "sensor_orientation 04\n"},
        {Qt::Key_R, "sensor_orientation 03\n"}, {Qt::Key_L, "sensor_orientation 01\n"},
        {Qt::Key_X, "axes_flipped 01,00\n"},    {Qt::Key_X, "axes_flipped 00,00\n"},
        {Qt::Key_Y, "axes_flipped 00,01\n"},
    };
    std::vector<std::string> expected;
    for (const auto &k : keys) {
        // Keys go to the page, not to any control, so each shortcut has to resolve at window
        // level.
        QTest::keyClick(page.get(), k.first, Qt::AltModifier);
        expected.push_back(k.second);
    }
    EXPECT_EQ(allWrites(), expected);
    EXPECT_EQ(checkedSide(), "left");
    EXPECT_TRUE(page->invertYBox()->isChecked());
}

TEST_F(FlexiTailTest, AltOverlayPlacesSixHintsByTheControls)
{
    page->resize(780, 440);
    page->show();
    // Letting events run first settles the layout, so the overlay places its hints against final
    // geometries.
    pump(50);
    page->showAltOverlay();
    const QRect top = page->topButton()->geometry();
    // The top side's hint sits 58 px right of the button's left edge and 75 px above its bottom,
    // at 12×15.
    EXPECT_EQ(page->hintLabel(0)->geometry(), QRect(top.left() + 58, top.bottom() - 75, 12, 15));
    // "x" and "y" stand against the right edge of their box's picture, in
    // its lower part, whatever width the pictures have.
    const QRect xBox = page->invertXBox()->geometry();
    for (const auto &[hint, box] :
         {std::pair{4, page->invertXBox()}, std::pair{5, page->invertYBox()}}) {
        const QRect g = page->hintLabel(hint)->geometry(), b = box->geometry();
        // The box is exactly as wide as its picture, so b.right() + 1 is the first pixel past the
        // picture's right edge.
        EXPECT_EQ(b.width(), box->imageWidth()) << hint;
        // Both letter hints take their top from the X box's bottom minus 25, so the y hint lines
        // up with the x hint.
        EXPECT_EQ(g, QRect(b.right() + 1, xBox.bottom() - 25, 12, 15)) << hint;
        // The pixels just left of the hint's top and bottom rows lie inside the box, so the hint
        // touches the box along its whole height.
        EXPECT_TRUE(b.contains(g.left() - 1, g.top()) && b.contains(g.left() - 1, g.bottom()))
            << hint;
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(page->hintLabel(i)->isVisible()) << i;
    // Hiding the overlay turns all six hints invisible again.
    page->hideAltOverlay();
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(page->hintLabel(i)->isVisible()) << i;
}

} // namespace
