// The labelled slider: ticks, clamping, the double emission, steps, keys.
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include "biglabeledslider.h"
#include "widgetpixel.h"

namespace
{

// The null key-sequence pointers give a slider without shortcuts;
// BuiltWithTitleBarHiddenAndHintsHidden expects both shortcuts to be null.
BigLabeledSlider *plain(int min, int max, QWidget *parent = nullptr)
{
    return new BigLabeledSlider("Touch Threshold", min, max, 25, "+", "-", nullptr, nullptr,
                                nullptr, parent);
}

// Maps 0 to "off", values above 500 to "*n*", and others to plain digits.
const char *palmLike(int v)
{
    // A static buffer, so each call overwrites the last text. Sixteen bytes hold the longest int
    // plus two stars and the terminator.
    static char buf[16];
    if (v == 0)
        snprintf(buf, sizeof buf, "off");
    else if (v > 500)
        snprintf(buf, sizeof buf, "*%d*", v);
    else
        snprintf(buf, sizeof buf, "%d", v);
    return buf;
}

// Collects the first argument of each recorded emission as an int, in emission order.
QList<int> values(const QSignalSpy &spy)
{
    QList<int> out;
    for (const auto &args : spy)
        out << args.at(0).toInt();
    return out;
}

TEST(Slider, TickIntervalFollowsTheSpan)
{
    // Span to tick interval, checked by example: 1..25 gives 1, 0..25 gives 3, 0..125 gives 25. An
    // empty range such as 5..5 still gets 1.
    const struct {
        int min, max, interval;
    } cases[] = {{1, 25, 1}, {0, 25, 3}, {1, 125, 3}, {0, 125, 25}, {1, 500, 25}, {5, 5, 1}};
    for (auto c : cases) {
        std::unique_ptr<BigLabeledSlider> s(plain(c.min, c.max));
        EXPECT_EQ(s->slider()->tickInterval(), c.interval) << c.min << ".." << c.max;
        EXPECT_EQ(s->slider()->tickPosition(), QSlider::TicksBelow);
    }
}

TEST(Slider, BuiltWithTitleBarHiddenAndHintsHidden)
{
    std::unique_ptr<BigLabeledSlider> s(plain(1, 500));
    EXPECT_EQ(s->titleLabel()->text(), "Touch Threshold: 1");
    EXPECT_EQ(s->slider()->width(), 420);
    // The leading "&" on each button makes "+" and "-" mnemonics. The signal bar starts hidden
    // while its caption shows "Signal Level: 0".
    EXPECT_EQ(s->upButton()->text(), "&+");
    EXPECT_EQ(s->downButton()->text(), "&-");
    EXPECT_EQ(s->upButton()->size(), QSize(50, 50));
    EXPECT_FALSE(s->signalBar()->isVisibleTo(s.get()));
    EXPECT_TRUE(s->signalCaption()->isVisibleTo(s.get()));
    EXPECT_EQ(s->signalCaption()->text(), "Signal Level: 0");
    EXPECT_EQ(s->signalBar()->maximum(), 500);
    EXPECT_FALSE(s->upHintLabel()->isVisibleTo(s.get()));
    EXPECT_FALSE(s->downHintLabel()->isVisibleTo(s.get()));
    EXPECT_EQ(s->upShortcut(), nullptr);
    EXPECT_EQ(s->downShortcut(), nullptr);
}

// A new value emits twice; setting the same value again emits once.
TEST(Slider, SetValueEmitsTwiceForANewValueOnceForTheSame)
{
    std::unique_ptr<BigLabeledSlider> s(plain(1, 500));
    QSignalSpy spy(s.get(), &BigLabeledSlider::valueChanged);
    s->setValue(200);
    EXPECT_EQ(values(spy), QList<int>({200, 200}));
    spy.clear();
    s->setValue(200);
    EXPECT_EQ(values(spy), QList<int>({200}));
}

TEST(Slider, ValueAboveTheRangeIsShownButTheSliderStopsAtItsEnd)
{
    std::unique_ptr<BigLabeledSlider> s(plain(0, 500));
    s->setValueFormatter(palmLike);
    s->setValue(500);
    QSignalSpy spy(s.get(), &BigLabeledSlider::valueChanged);
    s->setValue(600);
    EXPECT_EQ(s->value(), 500);
    EXPECT_EQ(s->titleLabel()->text(), "Touch Threshold: *600*");
    EXPECT_EQ(values(spy), QList<int>({600})); // the slider did not move
    spy.clear();
    s->setValue(-5);
    EXPECT_EQ(s->value(), 0);
    // For -5 the slider moves down to its minimum 0 and emits that first, then the requested -5 is
    // emitted too.
    EXPECT_EQ(values(spy), QList<int>({0, -5}));
}

TEST(Slider, FormatterRelabelsAndEmitsTheCurrentValue)
{
    std::unique_ptr<BigLabeledSlider> s(plain(0, 500));
    QSignalSpy spy(s.get(), &BigLabeledSlider::valueChanged);
    // Installing the formatter relabels the title ("off" for 0) and emits the current value once.
    s->setValueFormatter(palmLike);
    EXPECT_EQ(values(spy), QList<int>({0}));
    EXPECT_EQ(s->titleLabel()->text(), "Touch Threshold: off");
}

TEST(Slider, StepButtonsStepOnPressAndStopAtTheEnds)
{
    std::unique_ptr<BigLabeledSlider> s(plain(1, 3));
    QSignalSpy spy(s.get(), &BigLabeledSlider::valueChanged);
    QTest::mousePress(s->upButton(), Qt::LeftButton);
    EXPECT_EQ(values(spy), QList<int>({2})); // on the press, before the release
    QTest::mouseRelease(s->upButton(), Qt::LeftButton);
    // With range 1..3, a step happens on the press, before the release. At the maximum a click
    // changes nothing and emits nothing. Three down clicks from 3 emit only 2 and 1.
    QTest::mouseClick(s->upButton(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 3);
    spy.clear();
    QTest::mouseClick(s->upButton(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 3);
    EXPECT_TRUE(spy.isEmpty());
    QTest::mouseClick(s->downButton(), Qt::LeftButton);
    QTest::mouseClick(s->downButton(), Qt::LeftButton);
    QTest::mouseClick(s->downButton(), Qt::LeftButton);
    EXPECT_EQ(s->value(), 1);
    EXPECT_EQ(values(spy), QList<int>({2, 1}));
}

TEST(Slider, ShortcutsStepExactlyOnceAndBelongToTheParent)
{
    QWidget window;
    QKeySequence right("Right"), left("Left");
    auto *s = new BigLabeledSlider("T", 0, 100, 10, "+", "-", &right, &left, nullptr, &window);
    s->setValue(50);
    ASSERT_NE(s->upShortcut(), nullptr);
    EXPECT_EQ(s->upShortcut()->parent(), &window);
    // The shortcuts belong to the parent window with window context, so keys pressed on the window
    // reach them.
    EXPECT_EQ(s->upShortcut()->context(), Qt::WindowShortcut);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QSignalSpy spy(s, &BigLabeledSlider::valueChanged);
    QTest::keyClick(&window, Qt::Key_Right);
    pump(250); // past the animated click's release
    EXPECT_EQ(s->value(), 51);
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(&window, Qt::Key_Left);
        pump(250);
    }
    EXPECT_EQ(s->value(), 49);
    EXPECT_EQ(values(spy), QList<int>({51, 50, 49}));
}

TEST(Slider, SignalLevelAndControls)
{
    std::unique_ptr<BigLabeledSlider> s(plain(1, 500));
    s->setSignalLevelVisible(true);
    EXPECT_TRUE(s->signalBar()->isVisibleTo(s.get()));
    s->setSignalLevel(321);
    EXPECT_EQ(s->signalBar()->value(), 321);
    EXPECT_EQ(s->signalCaption()->text(), "Signal Level: 321");
    EXPECT_TRUE(s->signalBar()->text().isEmpty());
    // Hiding the signal level hides the caption as well as the bar.
    s->setSignalLevelVisible(false);
    EXPECT_FALSE(s->signalBar()->isVisibleTo(s.get()));
    EXPECT_FALSE(s->signalCaption()->isVisibleTo(s.get()));

    s->setControlsEnabled(false);
    EXPECT_FALSE(s->slider()->isEnabled());
    EXPECT_FALSE(s->upButton()->isEnabled());
    EXPECT_FALSE(s->downButton()->isEnabled());
    // Disabling the controls leaves the title label enabled.
    EXPECT_TRUE(s->titleLabel()->isEnabled());
}

TEST(Slider, HintsSitOverTheLowerLeftCornersOfTheButtons)
{
    std::unique_ptr<BigLabeledSlider> s(plain(1, 500));
    s->show();
    pump(10);
    s->showAltOverlay();
    QRect down = s->downButton()->geometry(), up = s->upButton()->geometry();
    EXPECT_EQ(s->downHintLabel()->geometry(), QRect(down.left() + 5, down.bottom() - 23, 12, 20));
    // Both hints share the row given by the down button's bottom edge, 23 px above it. Each is
    // 12×20 and sits 5 px in from its button's left edge.
    EXPECT_EQ(s->upHintLabel()->geometry(), QRect(up.left() + 5, down.bottom() - 23, 12, 20));
    EXPECT_TRUE(s->upHintLabel()->isVisible());
    s->hideAltOverlay();
    EXPECT_FALSE(s->upHintLabel()->isVisible());
    EXPECT_FALSE(s->downHintLabel()->isVisible());
}

} // namespace
