// K2AxesFrame against KLV100 and KLV200 klvsims.
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>

#include <gtest/gtest.h>

#include "k2axesframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"

using namespace pagetest;

namespace
{

// The family passed to start picks the sim (100, 200 or 300), and the page is built only after the
// sim exists.
class K2AxesTest : public PageFixture<K2AxesFrame>
{
protected:
    void start(int family)
    {
        PageFixture::start(family);
        makePage();
    }
    // Every write of the log, as "name bytes".
    std::vector<std::string> allWrites()
    {
        std::vector<std::string> out;
        for (const SimLogEntry &e : sim->log())
            if (e.op == "write") out.push_back(e.path.substr(dir.size()) + " " + e.bytes);
        return out;
    }
    // The button and its box must agree; the button's text marks which pair failed.
    void expectPair(QPushButton *b, QCheckBox *box, bool checked)
    {
        EXPECT_EQ(b->isChecked(), checked) << b->text().toStdString();
        EXPECT_EQ(box->isChecked(), checked) << b->text().toStdString();
    }
};

TEST_F(K2AxesTest, ReadsOnlyOnReread)
{
    start(200);
    sim->set(dir + "axis_flip_y", "0001");
    sim->set(dir + "axis_swap_xy", "0001");
    // The page has not read yet, so Y shows unchecked even though the sim holds 0001.
    expectPair(page->invertYButton(), page->invertYBox(), false);
    page->reReadValues();
    expectPair(page->invertXButton(), page->invertXBox(), false);
    expectPair(page->invertYButton(), page->invertYBox(), true);
    expectPair(page->swapButton(), page->swapBox(), true);
    // Re-reading writes nothing.
    EXPECT_TRUE(allWrites().empty());
}

// Buttons made when the page is first shown carry what the reads before
// found; a read that failed leaves what an earlier one found.
TEST_F(K2AxesTest, ButtonsMadeWhenShownShowTheReadsBefore)
{
    start(200);
    sim->set(dir + "axis_flip_x", "0001");
    sim->set(dir + "axis_swap_xy", "0001");
    page->reReadValues();
    sim->set(dir + "axis_flip_x", "0000");
    sim->set(dir + "axis_flip_y", "0001");
    // A hundred failures outlast every retry of this re-read, so X keeps the 0001 found by the
    // first read.
    sim->inject(dir + "axis_flip_x", EIO, 100, SimOp::Read);
    page->reReadValues();
    // This change comes after the last re-read, and showing the page does not read, so swap still
    // shows checked.
    sim->set(dir + "axis_swap_xy", "0000");
    sim->clearLog();
    page->show();
    expectPair(page->invertXButton(), page->invertXBox(), true);
    expectPair(page->invertYButton(), page->invertYBox(), true);
    expectPair(page->swapButton(), page->swapBox(), true);
    EXPECT_TRUE(page->swapButton()->isVisible());
    // Showing the page does no I/O at all: the log holds no read and no write.
    EXPECT_TRUE(sim->log().empty());
    // Wired as if made at construction.
    page->swapButton()->click();
    // Clicking the checked swap button writes 0000, which shows it is connected like a button made
    // at construction.
    EXPECT_EQ(allWrites(), std::vector<std::string>{"axis_swap_xy 0000\n"});
}

TEST_F(K2AxesTest, InvertButtonWritesBothFlipsThenBoxFollows)
{
    start(200);
    sim->set(dir + "axis_flip_y", "0001");
    page->reReadValues();
    sim->clearLog();
    page->invertXButton()->click();
    // An invert click writes both flips: the new X and Y's current 0001.
    EXPECT_EQ(allWrites(), (std::vector<std::string>{"axis_flip_x 0001\n", "axis_flip_y 0001\n"}));
    expectPair(page->invertXButton(), page->invertXBox(), true);
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
}

TEST_F(K2AxesTest, BoxClickMovesButtonAndWrites)
{
    start(200);
    page->reReadValues();
    sim->clearLog();
    page->invertYBox()->click();
    expectPair(page->invertYButton(), page->invertYBox(), true);
    // A box click writes both flips too, with X's current 0000.
    EXPECT_EQ(allWrites(), (std::vector<std::string>{"axis_flip_x 0000\n", "axis_flip_y 0001\n"}));
    sim->clearLog();
    page->swapBox()->click();
    expectPair(page->swapButton(), page->swapBox(), true);
    EXPECT_EQ(allWrites(), std::vector<std::string>{"axis_swap_xy 0001\n"});
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated,
                                            R::UpdateInProgress, R::ControllerUpdated}));
}

TEST_F(K2AxesTest, CrossCoupleWithPairsEqualWritesNothing)
{
    start(200);
    page->reReadValues();
    sim->clearLog();
    // crossCouple is reached by name through the meta-object; DirectConnection runs it before the
    // call returns.
    QMetaObject::invokeMethod(page.get(), "crossCouple", Qt::DirectConnection);
    EXPECT_TRUE(allWrites().empty());
    // Nothing differs, so no write and no APIResult state.
    EXPECT_EQ(api->count(), 0);
}

// The first pair that differs wins; the others wait for their own click.
TEST_F(K2AxesTest, CrossCoupleTakesFirstDifferingPairOnly)
{
    start(200);
    page->reReadValues();
    page->invertYBox()->setChecked(true);
    page->swapBox()->setChecked(true);
    // The log is cleared after both boxes are set, so only crossCouple's writes are counted.
    sim->clearLog();
    QMetaObject::invokeMethod(page.get(), "crossCouple", Qt::DirectConnection);
    // The flip pair is handled first; swap's button stays unchecked though its box is checked.
    EXPECT_EQ(allWrites(), (std::vector<std::string>{"axis_flip_x 0000\n", "axis_flip_y 0001\n"}));
    EXPECT_FALSE(page->swapButton()->isChecked());
}

TEST_F(K2AxesTest, FailedSwapWriteRereadsControllerState)
{
    start(200);
    page->reReadValues();
    sim->inject(dir + "axis_swap_xy", EIO, 1, SimOp::Write);
    page->swapButton()->click();
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    // After the failure the re-read finds 0000, so both swap controls fall back to unchecked.
    expectPair(page->swapButton(), page->swapBox(), false);
}

// The MT flip write stops at the first failed attribute; the re-read shows it.
TEST_F(K2AxesTest, FailedFlipWriteStopsAndRereads)
{
    start(300);
    page->reReadValues();
    sim->clearLog();
    sim->inject(dir + "axis_flip_x", EIO, 1, SimOp::Write);
    page->invertXButton()->click();
    // Only flip_x is tried; after it fails, flip_y is never written.
    EXPECT_EQ(allWrites(), std::vector<std::string>{"axis_flip_x 0001\n"});
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
    expectPair(page->invertXButton(), page->invertXBox(), false);
}

TEST_F(K2AxesTest, ProtocolErrorIsRetriedAndSucceeds)
{
    start(200);
    page->reReadValues();
    sim->inject(dir + "axis_swap_xy", EPROTO, 1, SimOp::Write);
    page->swapButton()->click();
    // One EPROTO failure is retried within the same click, so the update still reports success.
    EXPECT_EQ(states(*api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    expectPair(page->swapButton(), page->swapBox(), true);
    // The sim's stored value confirms that the retried write landed.
    EXPECT_EQ(sim->get(dir + "axis_swap_xy"), "0001");
}

TEST_F(K2AxesTest, Klv100OrientationCountsTopAndBottomAsSwapped)
{
    start(100);
    struct Case {
        const char *orientation;
        bool swapped;
    };
    // KLV100 has no swap attribute here: swap is read from sensor_orientation, where 02 and 04
    // count as swapped and 01 and 03 do not.
    for (const Case &c :
         {Case{"01", false}, Case{"02", true}, Case{"03", false}, Case{"04", true}}) {
        sim->set(dir + "sensor_orientation", c.orientation);
        page->reReadValues();
        expectPair(page->swapButton(), page->swapBox(), c.swapped);
    }
}

TEST_F(K2AxesTest, Klv100SwapWritesOrientation)
{
    start(100);
    sim->set(dir + "sensor_orientation", "04");
    page->reReadValues();
    sim->clearLog();
    page->swapButton()->click();
    // From 04 (swapped) a swap click writes 01, and a second click from 01 writes 02.
    EXPECT_EQ(allWrites(), std::vector<std::string>{"sensor_orientation 01\n"});
    expectPair(page->swapButton(), page->swapBox(), false);
    sim->clearLog();
    page->swapButton()->click();
    EXPECT_EQ(allWrites(), std::vector<std::string>{"sensor_orientation 02\n"});
}

TEST_F(K2AxesTest, Klv100FlipsWrittenAsOnePair)
{
    start(100);
    page->reReadValues();
    sim->clearLog();
    page->invertYButton()->click();
    // On KLV100 both flips go into one axes_flipped write as "X,Y".
    EXPECT_EQ(allWrites(), std::vector<std::string>{"axes_flipped 00,01\n"});
    page->invertXBox()->click();
    // The X box keeps Y's 01 in the pair it writes.
    EXPECT_EQ(allWrites().back(), "axes_flipped 01,01\n");
    expectPair(page->invertXButton(), page->invertXBox(), true);
}

TEST_F(K2AxesTest, BoxesInTopLeftUntilOverlay)
{
    start(200);
    page->resize(760, 440);
    page->show();
    for (QCheckBox *box : {page->swapBox(), page->invertXBox(), page->invertYBox()})
        EXPECT_EQ(box->pos(), QPoint(0, 0));
    page->hideAltOverlay();
    // Hiding an overlay that was never shown leaves the boxes where they are.
    EXPECT_EQ(page->invertXBox()->pos(), QPoint(0, 0));
    page->showAltOverlay();
    for (QCheckBox *box : {page->swapBox(), page->invertXBox(), page->invertYBox()}) {
        const QWidget *b = box->parentWidget();
        // With the overlay, each 20×20 box sits 25 px in from its parent button's right and bottom
        // edges.
        EXPECT_EQ(box->geometry(), QRect(b->width() - 25, b->height() - 25, 20, 20));
    }
    // At 760×440 the X button is a 504×70 strip and the Y button a 70×336 column.
    EXPECT_EQ(page->invertXButton()->size(), QSize(504, 70));
    EXPECT_EQ(page->invertYButton()->size(), QSize(70, 336));
}

} // namespace
