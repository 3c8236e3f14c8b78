// The noise panels: peak labels, the noise figure with its history, colour
// and bar, and the custom noise-reduction state.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>

#include "biglabeledslider.h"
#include "noisepanels.h"

namespace
{

// Builds a QVector from a braced list so that each call reads as a plain list of levels.
QVector<int> levels(std::initializer_list<int> v)
{
    return QVector<int>(v);
}

// Each label holds the peak of its axis in a two-character field padded with a space, so 7 shows
// as " 7". An empty axis shows "--" and the other axis is unaffected.
TEST(NoiseLevelFrame, PeakOfEachAxisInATwoPlaceField)
{
    NoiseLevelFrame frame;
    EXPECT_EQ(frame.xLabel()->text(), "X:00");
    frame.setWireLevels(levels({3, 7, 2}), levels({12, 40, 9, 40}));
    EXPECT_EQ(frame.xLabel()->text(), "X: 7");
    EXPECT_EQ(frame.yLabel()->text(), "Y:40");
    // The peak may be the first level.
    frame.setWireLevels(levels({9, 1}), levels({0}));
    EXPECT_EQ(frame.xLabel()->text(), "X: 9");
    EXPECT_EQ(frame.yLabel()->text(), "Y: 0");
    // No levels: no peak, and nothing read past an empty list.
    frame.setWireLevels({}, levels({5}));
    EXPECT_EQ(frame.xLabel()->text(), "X:--");
    EXPECT_EQ(frame.yLabel()->text(), "Y: 5");
}

// Both axes are pooled into one population standard deviation. One axis may be empty; with both
// empty the function returns false and computes no figure.
TEST(NoiseLevelIndicator, FigureIsThePopulationDeviationOfBothAxes)
{
    double figure = -1;
    ASSERT_TRUE(
        NoiseLevelIndicator::noiseFigure(levels({2, 4, 4, 4}), levels({5, 5, 7, 9}), &figure));
    EXPECT_DOUBLE_EQ(figure, 2.0); // mean 5, squares 32, over 8
    ASSERT_TRUE(NoiseLevelIndicator::noiseFigure(levels({6, 6}), levels({6}), &figure));
    EXPECT_DOUBLE_EQ(figure, 0.0);
    ASSERT_TRUE(NoiseLevelIndicator::noiseFigure({}, levels({1, 3}), &figure));
    EXPECT_DOUBLE_EQ(figure, 1.0);
    EXPECT_FALSE(NoiseLevelIndicator::noiseFigure({}, {}, &figure));
}

// Each call adds one figure to a ring of 20, so after 25 calls the first five slots have been
// overwritten, as the checks that follow show.
TEST(NoiseLevelIndicator, HistoryKeepsTheLastTwentyFigures)
{
    NoiseLevelIndicator ind;
    // Figure k for call k: levels {0, 2k} have deviation k.
    for (int k = 1; k <= 25; ++k)
        ind.setWireLevels(levels({0}), levels({2 * k}));
    ASSERT_EQ(ind.history().size(), 20);
    double sum = 0;
    for (double f : ind.history())
        sum += f;
    EXPECT_DOUBLE_EQ(sum, (6 + 25) * 20 / 2.0); // figures 6..25
    // The value is the mean of the 20 figures still held: 6 through 25 add up to 310, and 310 / 20
    // = 15.5.
    EXPECT_DOUBLE_EQ(ind.value(), 15.5);
    // The oldest was replaced: positions 0-4 hold 21-25.
    EXPECT_DOUBLE_EQ(ind.history()[0], 21);
    EXPECT_DOUBLE_EQ(ind.history()[4], 25);
    EXPECT_DOUBLE_EQ(ind.history()[5], 6);
}

// Empty lists produce no figure, so the history keeps only the 1.0 from {1, 3}. The value stays at
// 1.0 rather than becoming the NaN an empty mean would give.
TEST(NoiseLevelIndicator, EmptyListsLeaveTheFigureAlone)
{
    NoiseLevelIndicator ind;
    ind.setWireLevels(levels({1, 3}), {});
    ind.setWireLevels({}, {});
    EXPECT_EQ(ind.history().size(), 1);
    EXPECT_DOUBLE_EQ(ind.value(), 1.0);
    EXPECT_FALSE(std::isnan(ind.value()));
}

struct ColourCase {
    double value;
    int r, g, b;
};

// The cases put e at about 92.7 per unit, reaching 510 at 5.5. Up to 255 the red channel rises
// while green stays at 255; past 255, green falls by e - 255. NaN and negative values stay pure
// green.
TEST(NoiseLevelIndicator, ColourRunsFromGreenThroughYellowToRed)
{
    const ColourCase cases[] = {
        {0.0, 0, 255, 0},          {1.0, 93, 255, 0},  // e = 92.7 -> 93
        {2.75, 255, 255, 0},       {2.7, 250, 255, 0}, // halfway is e = 255 ... 256
        {2.761, 255, 254, 0},                          // e = 256.02 -> 256: red side
        {4.0, 255, 139, 0},                            // e = 370.9 -> 371
        {5.49, 255, 1, 0},         {5.5, 255, 0, 0},   {12.0, 255, 0, 0},
        {std::nan(""), 0, 255, 0}, {-1.0, 0, 255, 0},
    };
    for (const ColourCase &c : cases) {
        const QColor colour = NoiseLevelIndicator::colourFor(c.value);
        EXPECT_EQ(colour, QColor(c.r, c.g, c.b))
            << "value " << c.value << " gave " << colour.name().toStdString();
    }
}

// The widget is 220 by 54, and the bar starts at x = 5 and is at most 210 wide. A value of 10
// fills it and 30 is held at full width. Columns are sampled every 13 pixels on a row inside the
// bar, and each must match the value's colour exactly when it lies inside the bar.
TEST(NoiseLevelIndicator, PaintsTheBarAtItsLength)
{
    NoiseLevelIndicator ind;
    ASSERT_EQ(ind.size(), QSize(220, 54));
    struct {
        double value;
        int redUpTo; // last bar column (exclusive), counted from x = 5
    } cases[] = {{0.0, 0}, {5.0, 105}, {10.0, 210}, {30.0, 210}};
    for (const auto &c : cases) {
        ind.setValue(c.value);
        const QImage image = ind.grab().toImage();
        const int y = 10; // inside the bar, above the text
        const QColor expected = NoiseLevelIndicator::colourFor(c.value);
        for (int x = 6; x < 5 + 210; x += 13) {
            const bool inBar = x < 5 + c.redUpTo;
            EXPECT_EQ(image.pixelColor(x, y) == expected, inBar)
                << "value " << c.value << " column " << x;
        }
    }
    // The width is value / 10 of the full width, rounded: 5.0 gives 105 of 210, 0.05 gives 1, and
    // NaN gives 0.
    EXPECT_EQ(NoiseLevelIndicator::barWidth(5.0, 210), 105);
    EXPECT_EQ(NoiseLevelIndicator::barWidth(0.05, 210), 1); // 1.05 rounds to 1
    EXPECT_EQ(NoiseLevelIndicator::barWidth(std::nan(""), 210), 0);
}

// A fresh frame is not custom, its value is 1 and the slider is disabled. Checking the box reports
// state 2, Qt::Checked, and setting the custom state back to 1 or 2 counts as custom just as well.
TEST(NoiseSuppFrame, CustomStateEnablesTheSliderWhateverFormItTakes)
{
    NoiseSuppFrame frame;
    EXPECT_FALSE(frame.isCustom());
    EXPECT_EQ(frame.value(), 1);
    EXPECT_FALSE(frame.slider()->slider()->isEnabled());

    QSignalSpy states(&frame, &NoiseSuppFrame::customStateChange);
    frame.checkBox()->setChecked(true);
    ASSERT_EQ(states.count(), 1);
    const int reported = states.takeFirst().at(0).toInt();
    EXPECT_EQ(reported, 2);
    EXPECT_TRUE(frame.slider()->slider()->isEnabled());

    // What was reported, set back, means the same.
    frame.setCustomState(0);
    EXPECT_FALSE(frame.isCustom());
    EXPECT_FALSE(frame.slider()->slider()->isEnabled());
    for (int state : {1, reported}) {
        frame.setCustomState(state);
        EXPECT_TRUE(frame.isCustom()) << state;
        EXPECT_TRUE(frame.slider()->slider()->isEnabled()) << state;
        frame.setCustomState(0);
    }
}

// Each valueChange carries the same value as the slider's valueChanged, one for one. The up button
// moves the value from 7 to 8.
TEST(NoiseSuppFrame, EverySliderChangeIsPassedOn)
{
    NoiseSuppFrame frame;
    QSignalSpy values(&frame, &NoiseSuppFrame::valueChange);
    QSignalSpy fromSlider(frame.slider(), &BigLabeledSlider::valueChanged);
    frame.setCustomState(1);
    frame.setValue(7);
    frame.slider()->upButton()->click();
    EXPECT_EQ(frame.value(), 8);
    ASSERT_GE(values.count(), 2);
    ASSERT_EQ(values.count(), fromSlider.count());
    for (int i = 0; i < values.count(); ++i)
        EXPECT_EQ(values.at(i).at(0).toInt(), fromSlider.at(i).at(0).toInt());
    EXPECT_EQ(values.last().at(0).toInt(), 8);
}

} // namespace
