// K1_RawImageWindow against a KLV100 klvsim, and the wire-level display.
#include <QImage>

#include <gtest/gtest.h>

#include "k1rawimagewindow.h"
#include "kelctrl.h"
#include "modal.h"
#include "wireleveldisplay.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

// The sim runs a KLV100 with base 16, no noise and one touch at level 100 in the middle. The
// thresholds are read from the controller first so the view's own copies can be compared with them
// afterwards. The expected maxima of 116 on both axes match the base plus the touch level.
TEST(K1RawView, ShowsKlvsimLevelsAndThresholdsInRawMode)
{
    auto sim = startSim(100);
    sim->ctl("sensor 100 base 16 noise 0");
    sim->ctl("touch 100 2048 2048 100");
    u16 act = 0, deact = 0;
    ASSERT_EQ(get_touch_threshold_upper(&act), 0);
    ASSERT_EQ(get_touch_threshold_lower(&deact), 0);
    // Clearing the log here leaves only the view's own raw_mode writes: "01" when it starts and
    // "00" when it ends.
    sim->clearLog();

    K1_RawImageWindow view(nullptr);
    view.setDimensions(64, 64);
    view.setDisplayFlags(9);
    int xMax = -1, yMax = -1;
    atModal(300, &view, [&](bool up) {
        EXPECT_TRUE(up);
        EXPECT_TRUE(view.isRunning());
        // grab() forces a paint, as DisplayTest::paint does, so the maxima are read from at least
        // one drawn frame.
        view.display()->grab();
        xMax = view.display()->xMaximum();
        yMax = view.display()->yMaximum();
    });
    EXPECT_EQ(view.exec(), 1);
    EXPECT_EQ(xMax, 116);
    EXPECT_EQ(yMax, 116);
    EXPECT_EQ(view.display()->activationThreshold(), act);
    EXPECT_EQ(view.display()->deactivationThreshold(), deact);
    EXPECT_EQ(writesTo(*sim, "raw_mode"), (std::vector<std::string>{"01\n", "00\n"}));
    EXPECT_FALSE(view.isRunning());
}

// Without setDimensions the view refuses at once: exec returns 0, the message goes to stderr and
// raw mode is never switched.
TEST(K1RawView, NoDimensionsTouchesNothing)
{
    auto sim = startSim(100);
    sim->clearLog();
    K1_RawImageWindow view(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(view.exec(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "User must call setDimensions() before running ...\n");
    EXPECT_TRUE(writesTo(*sim, "raw_mode").empty());
}

TEST(K1RawView, AnyKeyEndsTheView)
{
    auto sim = startSim(100);
    K1_RawImageWindow view(nullptr);
    view.setDimensions(32, 32);
    // The same view is run twice, so ending it by Escape must leave it able to start again for Q.
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Q)}) {
        atModal(
            60, &view, [](bool) {}, key);
        EXPECT_EQ(view.exec(), 1) << key;
    }
}

class DisplayTest : public ::testing::Test
{
protected:
    void paint(QVector<int> x, QVector<int> y)
    {
        // The levels are moved into the display, then the widget is grabbed so the test reads real
        // pixels.
        d.setLevels(std::move(x), std::move(y));
        img = d.grab().toImage();
    }
    WireLevelDisplay d{nullptr};
    QImage img;
};

TEST_F(DisplayTest, BarsAtTheWirePositions)
{
    d.resize(510, 510); // 2 pixels a unit
    paint({0, 100}, {});
    // Two X wires: slot 51, wire 1 at 178; its bar hangs 100 units.
    EXPECT_EQ(img.pixelColor(178 * 2, 50 * 2), QColor(255, 128, 0));
    EXPECT_EQ(img.pixelColor(77 * 2, 50 * 2), QColor(Qt::white)); // level 0: no bar
    // Height 150 units lies past the end of the 100-unit bar, so the same column is white there.
    EXPECT_EQ(img.pixelColor(178 * 2, 150 * 2), QColor(Qt::white));
}

// With no X levels the X maximum is 0. The expectations show that an empty axis counts as
// released, although both Y levels exceed both thresholds.
TEST_F(DisplayTest, EmptyAxisGivesZeroMaximumAndReleases)
{
    d.setThresholds(50, 20);
    paint({}, {200, 210});
    EXPECT_EQ(d.xMaximum(), 0);
    EXPECT_EQ(d.yMaximum(), 210);
    EXPECT_TRUE(d.isReleased());
    EXPECT_FALSE(d.isTouched());
}

TEST_F(DisplayTest, TouchStateReleasedWins)
{
    d.setThresholds(50, 100);
    paint({60, 200}, {80}); // both above 50; Y below 100
    EXPECT_TRUE(d.isReleased());
    EXPECT_FALSE(d.isTouched());
    paint({120}, {110});
    EXPECT_TRUE(d.isTouched());
    EXPECT_FALSE(d.isReleased());
}

// The numbers fit a sum over the last 20 paints divided by 20. One paint of 90 gives 90/20 = 4 and
// one of 45 gives 45/20 = 2, and after twenty equal paints the full value shows.
TEST_F(DisplayTest, AveragesFillOverTwentyPaints)
{
    d.resetAverages();
    paint({90}, {45});
    EXPECT_EQ(d.xAverage(), 4);
    EXPECT_EQ(d.yAverage(), 2);
    for (int i = 0; i < 19; ++i)
        paint({90}, {45});
    EXPECT_EQ(d.xAverage(), 90);
    EXPECT_EQ(d.yAverage(), 45);
    d.resetAverages();
    EXPECT_EQ(d.xAverage(), 0);
}

TEST(WireLabels, NumbersEveryWireBelowEighteenThenEveryFourth)
{
    // Each wire gets a number while there are fewer than 18 wires; from 18 on only every fourth
    // does, so 18 wires give 4,8,12,16.
    auto numbers = [](int n) {
        QStringList out;
        for (const WireLabel &l : wireLabels(QVector<int>(n, 0), 300, true))
            if (l.number) out << l.text;
        return out.join(",");
    };
    EXPECT_EQ(numbers(17), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
    EXPECT_EQ(numbers(18), "4,8,12,16");
    auto labels = wireLabels({0, 7}, 300, true);
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[1].text, "0"); // a level of 0 still gets its label
    EXPECT_EQ(labels[1].at, QPointF(774, 210));
    EXPECT_EQ(labels[2].at, QPointF(1806, 60));
    EXPECT_EQ(wireLabels({5}, 300, false)[0].at, QPointF(60, 1290));
}

TEST(WireLabels, DepthHalvesFromFortyWires)
{
    // The depth stays 300 up to 39 wires and is halved at 40.
    EXPECT_EQ(wireLabelDepth(30, 39), 300);
    EXPECT_EQ(wireLabelDepth(30, 40), 150);
}

} // namespace
