// What the four settings pages share, one table over the pages: reads tried
// three times, a failed corrected write that stays failed, the advanced labels
// of a page built with the advanced mode on.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "biglabeledslider.h"
#include "k2axesframe.h"
#include "k2palmrejectframe.h"
#include "k2senseframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "processstate.h"
#include "qtwait.h"
#include "resultstates.h"
#include "senseandthreshframe.h"

using namespace pagetest;

namespace
{

void resetProcessWide()
{
    K2SenseFrame::writePending = false;
    K2SenseFrame::pollCount = 0;
    K2PalmRejectFrame::writePending = false;
    K2PalmRejectFrame::pollCount = 0;
    setAdvancedMode(0);
}

class SettingsFaultsTest : public ::testing::Test
{
protected:
    void SetUp() override { resetProcessWide(); }
    void TearDown() override { resetProcessWide(); }
};

// Each getter fails twice and answers the third time: every value shows.
TEST_F(SettingsFaultsTest, ReadsSurviveTwoFailuresOnEveryPage)
{
    struct Case {
        const char *page;
        int family;
        std::vector<std::pair<std::string, std::string>> stored; // attribute, text
        // Builds the page, lets it read once and gives what it shows.
        std::function<std::vector<int>()> read;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {"KLV100 sensitivity",
         100,
         {{"controller_sensitivity", "03"}, {"touch_thresholds", "15,2D"}},
         [] {
             SenseAndThreshFrame p;
             p.reReadValues();
             return std::vector<int>{p.sensitivitySlider()->value(),
                                     p.deactivationSlider()->value(),
                                     p.activationSlider()->value()};
         },
         {3, 21, 45}},
        {"MT sensitivity",
         200,
         {{"touch_threshold_u", "0096"}},
         [] {
             K2SenseFrame p; // reads at construction
             return std::vector<int>{p.slider()->value()};
         },
         {150}},
        {"palm rejection",
         300,
         {{"palm_reject_threshold", "0113"}},
         [] {
             K2PalmRejectFrame p;
             return std::vector<int>{p.slider()->value()};
         },
         {275}},
        {"axes",
         200,
         {{"axis_flip_x", "0001"}, {"axis_flip_y", "0001"}, {"axis_swap_xy", "0001"}},
         [] {
             K2AxesFrame p;
             p.reReadValues();
             return std::vector<int>{p.invertXButton()->isChecked(), p.invertXBox()->isChecked(),
                                     p.invertYButton()->isChecked(), p.invertYBox()->isChecked(),
                                     p.swapButton()->isChecked(),    p.swapBox()->isChecked()};
         },
         {1, 1, 1, 1, 1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        auto sim = startSim(c.family);
        const std::string dir = settingsDir(c.family);
        for (const auto &[attr, text] : c.stored) {
            sim->set(dir + attr, text);
            sim->inject(dir + attr, EIO, 2, SimOp::Read);
        }
        EXPECT_EQ(c.read(), c.shown);
    }
}

// The controller holds 100; the user asks for 10, which the page raises to
// its minimum; that write fails. The banner keeps the failure and the
// controller value put back by the re-read is not written.
TEST_F(SettingsFaultsTest, FailedCorrectedWriteWritesNothingMore)
{
    struct Case {
        const char *page;
        const char *attr;
        std::function<KelContentFrame *()> make;
        std::function<BigLabeledSlider *(KelContentFrame *)> slider;
        const char *corrected;
    };
    const Case cases[] = {
        {"MT sensitivity", "touch_threshold_u", [] { return new K2SenseFrame; },
         [](KelContentFrame *p) { return static_cast<K2SenseFrame *>(p)->slider(); }, "0019\n"},
        {"palm rejection", "palm_reject_threshold", [] { return new K2PalmRejectFrame; },
         [](KelContentFrame *p) { return static_cast<K2PalmRejectFrame *>(p)->slider(); },
         "0032\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        resetProcessWide();
        auto sim = startSim(200);
        const std::string attr = settingsDir(200) + c.attr;
        sim->set(attr, "0064");
        std::unique_ptr<KelContentFrame> page(c.make());
        BigLabeledSlider *slider = c.slider(page.get());
        ASSERT_EQ(slider->value(), 100);
        QSignalSpy api(page.get(),
                       qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
        QSignalSpy changed(page.get(), SIGNAL(thresholdsChanged()));
        sim->clearLog();
        sim->inject(attr, EIO, 1, SimOp::Write);
        slider->setValue(10);
        ASSERT_TRUE(spinUntil([&] { return api.count() >= 2; }, 3000));
        pump(1200); // past a second write, were one still waiting
        EXPECT_EQ(writes(*sim, attr), std::vector<std::string>{c.corrected});
        EXPECT_EQ(states(api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdateFailed}));
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(slider->value(), 100);
        EXPECT_EQ(sim->get(attr), "0064");
    }
}

// The labels take the advanced mode at construction, before any poll tick.
TEST_F(SettingsFaultsTest, PageBuiltInAdvancedModeShowsItsLabels)
{
    auto sim = startSim(200);
    setAdvancedMode(1);
    K2SenseFrame sense;
    K2PalmRejectFrame palm;
    for (KelMtSettingsPage *p :
         {static_cast<KelMtSettingsPage *>(&sense), static_cast<KelMtSettingsPage *>(&palm)}) {
        p->pollTimer()->stop();
        p->show();
        EXPECT_TRUE(p->statusLabel()->isVisible()) << p->metaObject()->className();
        EXPECT_TRUE(p->touchCountLabel()->isVisible()) << p->metaObject()->className();
    }
}

} // namespace
