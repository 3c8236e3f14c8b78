// The Manual Setup tab widget against klvsim: the pages of each family in
// their tabs, the relays, the re-read fan-out and the Previous/Next signals.
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "biglabeledslider.h"
#include "configurationtab.h"
#include "controllerstats.h"
#include "k2axesframe.h"
#include "k2optionsframe.h"
#include "k2palmrejectframe.h"
#include "k2senseframe.h"
#include "k2testsensorframe.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "pagefixture.h"
#include "processstate.h"
#include "senseandthreshframe.h"

using namespace pagetest;

namespace
{

// Names of the attributes in the order their first access of kind `op` came.
std::vector<std::string> firstAccesses(SimMount &sim, const std::string &op,
                                       const std::vector<std::string> &names)
{
    // The log is scanned in the order it was written, and only entries of kind `op` whose base
    // name is in `names` count. Each name is kept at its first appearance only, so a log of reads
    // of A, B, A gives {A, B}. Names that were never accessed are left out, and if none of them
    // were accessed the result is empty.
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log()) {
        if (e.op != op) continue;
        const std::string name = baseName(e.path);
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

using Pairs = std::vector<std::pair<bool, bool>>;

// Each emission the spy recorded becomes one (Previous, Next) pair, built from its first two
// arguments and kept in emission order, so a whole sequence of enable calls can be compared in one
// expression.
Pairs prevNext(const QSignalSpy &spy)
{
    Pairs out;
    for (const QList<QVariant> &args : spy)
        out.emplace_back(args.at(0).toBool(), args.at(1).toBool());
    return out;
}

// Keeps the first argument of each recorded emission as a bool, in emission order.
std::vector<bool> shows(const QSignalSpy &spy)
{
    std::vector<bool> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(args.at(0).toBool());
    return out;
}

class ConfigurationTabTest : public PageFixture<ConfigurationTab, ::testing::TestWithParam<int>>
{
protected:
    // The writePending flags belong to the classes rather than to a frame, so they would carry
    // over from one test to the next unless reset here. The log is cleared after `start` and
    // before `makePage`, so it holds only the accesses made while the pages are built, which is
    // what HoldsTheFamilysPagesInOrder checks.
    void SetUp() override
    {
        K2SenseFrame::writePending = false;
        K2PalmRejectFrame::writePending = false;
        setAdvancedMode(0);
        start(GetParam());
        sim->clearLog();
        makePage();
    }
    // Family 100 is the only one treated as non-MT, so the 200 and 300 runs of the suite both take
    // the MT branches.
    bool mt() const { return GetParam() != 100; }

    std::unique_ptr<ConfigurationTab> &tab = page; // the tab widget is the page here
};

TEST_P(ConfigurationTabTest, HoldsTheFamilysPagesInOrder)
{
    std::vector<std::pair<QString, QWidget *>> expected;
    if (mt()) {
        ASSERT_TRUE(tab->senseFrame() && tab->palmRejectFrame());
        EXPECT_EQ(tab->senseAndThreshFrame(), nullptr);
        expected = {{"Controller &Options", tab->optionsFrame()},
                    {"Sensiti&vity", tab->senseFrame()},
                    {"&Axis Options", tab->axesFrame()},
                    {"&Palm Rejection", tab->palmRejectFrame()},
                    {"&Test Sensor", tab->testSensorFrame()}};
        // The MT pages read as they are built: sensitivity before palm rejection.
        EXPECT_EQ(firstAccesses(*sim, "read", {"touch_threshold_u", "palm_reject_threshold"}),
                  (std::vector<std::string>{"touch_threshold_u", "palm_reject_threshold"}));
    } else {
        ASSERT_TRUE(tab->senseAndThreshFrame());
        EXPECT_EQ(tab->senseFrame(), nullptr);
        EXPECT_EQ(tab->palmRejectFrame(), nullptr);
        expected = {{"Controller &Options", tab->optionsFrame()},
                    {"Sensiti&vity", tab->senseAndThreshFrame()},
                    {"&Axis Options", tab->axesFrame()},
                    {"&Test Sensor", tab->testSensorFrame()}};
        // Nothing reads the KLV100 controller before the first re-read.
        EXPECT_TRUE(firstAccesses(*sim, "read", {"device_mode", "touch_thresholds", "axes_flipped"})
                        .empty());
    }
    // This is an ASSERT so the loop below never indexes `expected` past its end when the page
    // count is wrong.
    ASSERT_EQ(tab->count(), int(expected.size()));
    for (int i = 0; i < tab->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tab->tabText(i), expected[i].first);
        EXPECT_NE(expected[i].second, nullptr);
        EXPECT_EQ(tab->widget(i), expected[i].second);
        // QTabWidget keeps its pages inside its own stacked widget, so a page's parent is that
        // stack and the tab widget is the parent one level above it.
        EXPECT_EQ(expected[i].second->parentWidget()->parentWidget(), tab.get());
    }
    EXPECT_EQ(tab->currentIndex(), 0);
    // The options page is expected to be in KLV100 mode for family 100 only.
    EXPECT_EQ(tab->optionsFrame()->isKlv100(), !mt());
}

TEST_P(ConfigurationTabTest, RelaysEachPagesSignals)
{
    QSignalSpy api(tab.get(), &ConfigurationTab::APIResult);
    QSignalSpy thresholds(tab.get(), &ConfigurationTab::thresholdsChanged);
    QSignalSpy reRead(tab.get(), &ConfigurationTab::reReadRequired);

    // The Test Sensor page reports a raw view that left the controller switched.
    std::vector<KelContentFrame *> pages = {tab->optionsFrame(), tab->axesFrame(),
                                            tab->testSensorFrame()};
    if (mt()) {
        pages.push_back(tab->senseFrame());
        pages.push_back(tab->palmRejectFrame());
    } else {
        pages.push_back(tab->senseAndThreshFrame());
    }
    std::vector<R> sent; // a state of its own from each page
    for (KelContentFrame *page : pages) {
        // Each page's value is built from the number of values sent so far (0, 1, 2, ...). A relay
        // that reorders, drops or doubles an emission therefore makes `states(api)` differ from
        // `sent`.
        sent.push_back(R(sent.size()));
        emit page->APIResult(sent.back());
    }
    EXPECT_EQ(states(api), sent);

    if (mt()) {
        emit tab->senseFrame()->thresholdsChanged();
        emit tab->palmRejectFrame()->thresholdsChanged();
        EXPECT_EQ(thresholds.count(), 2);
    } else {
        emit tab->senseAndThreshFrame()->thresholdsChanged();
        EXPECT_EQ(thresholds.count(), 1);
    }
    // None of the thresholdsChanged emissions above may reach reReadRequired, so the count is
    // still zero here.
    EXPECT_EQ(reRead.count(), 0);
    emit tab->optionsFrame()->reReadRequired();
    EXPECT_EQ(reRead.count(), 1);

    // A page's own re-read cuts and remakes its connections, never the relay.
    tab->reReadValues();
    api.clear();
    tab->optionsFrame()->equalizeButton()->click();
    EXPECT_EQ(states(api), (std::vector<R>{R::UpdateInProgress, R::ControllerUpdated}));
    EXPECT_EQ(reRead.count(), 2);
}

TEST_P(ConfigurationTabTest, ReReadAsksEverySettingsPageInOrder)
{
    // Clearing the log first leaves only the reads caused by `reReadValues`, not those made while
    // the page was built.
    sim->clearLog();
    tab->reReadValues();
    std::vector<std::string> expected;
    if (mt())
        expected = {"touch_threshold_u", "palm_reject_threshold", "axis_flip_x", "configDATA"};
    else
        expected = {"controller_sensitivity", "axes_flipped", "device_mode"};
    // The filter list holds the attributes of both families, so a read of the other family's
    // attribute would show up in the result and fail the comparison.
    EXPECT_EQ(
        firstAccesses(*sim, "read",
                      {"touch_threshold_u", "palm_reject_threshold", "axis_flip_x", "configDATA",
                       "controller_sensitivity", "axes_flipped", "device_mode"}),
        expected);
}

TEST_P(ConfigurationTabTest, PrevNextFollowTheCurrentTab)
{
    QSignalSpy show(tab.get(), &ConfigurationTab::showPrevNextButtons);
    QSignalSpy enable(tab.get(), &ConfigurationTab::enablePrevNextButtons);
    // The first show emits showPrevNextButtons(false) once, and the first tab enables Next only.
    tab->show();
    EXPECT_EQ(shows(show), std::vector<bool>{false});
    EXPECT_EQ(prevNext(enable), (Pairs{{false, true}}));

    // Four moves give one emission each. Index 1 gives (true, true), the last tab gives (true,
    // false), the one before it gives (true, true) and tab 0 gives (false, true). For KLV100 the
    // indices are 1, 3, 2 and 0.
    const int last = tab->count() - 1;
    enable.clear();
    tab->setCurrentIndex(1);
    tab->setCurrentIndex(last);
    tab->setCurrentIndex(last - 1);
    tab->setCurrentIndex(0);
    EXPECT_EQ(prevNext(enable), (Pairs{{true, true}, {true, false}, {true, true}, {false, true}}));

    // Shown again on the last tab: hidden buttons, Previous only.
    tab->setCurrentIndex(last);
    // Hiding emits showPrevNextButtons(false) as well, which is the second entry. Showing again
    // adds the third.
    tab->hide();
    EXPECT_EQ(shows(show), (std::vector<bool>{false, false}));
    enable.clear();
    tab->show();
    EXPECT_EQ(shows(show), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(prevNext(enable), (Pairs{{true, false}}));
}

TEST_P(ConfigurationTabTest, OverlayGoesToTheCurrentSettingsPageOnly)
{
    tab->show();
    K2OptionsFrame *options = tab->optionsFrame();
    // On the options page the overlay shows both the restore hint and the touches slider's up
    // hint, and hiding the overlay hides both.
    tab->showAltOverlay();
    EXPECT_TRUE(options->restoreHint()->isVisible());
    EXPECT_TRUE(options->touchesSlider()->upHintLabel()->isVisible());
    tab->hideAltOverlay();
    EXPECT_FALSE(options->restoreHint()->isVisible());
    EXPECT_FALSE(options->touchesSlider()->upHintLabel()->isVisible());

    tab->setCurrentWidget(tab->testSensorFrame());
    tab->showAltOverlay(); // nothing to show, nothing to break
    tab->hideAltOverlay();
    // The options page is not the current tab, so `isVisible` would be false in any case.
    // `isVisibleTo(options)` checks the hint's own state relative to its page, which shows that
    // the overlay calls above did not touch it.
    EXPECT_FALSE(options->restoreHint()->isVisibleTo(options));
}

// The name generator turns the parameters 100, 200 and 300 into the suffixes KLV100, KLV200 and
// KLV300.
INSTANTIATE_TEST_SUITE_P(Families, ConfigurationTabTest, ::testing::Values(100, 200, 300),
                         [](const auto &info) { return "KLV" + std::to_string(info.param); });

// The statistics object reaches the KLV100 sensitivity page; without one
// (a KLV100 attached after start-up) its poll leaves the bar alone.
TEST(ConfigurationTabStats, Klv100PollWithAndWithoutStatistics)
{
    auto sim = startSim(100);
    sim->sensor(100, 10, 0);
    sim->touch(100, 2048, 2048, 50);
    // Each pass builds a new ConfigurationTab and ControllerStats, so no poll state carries over
    // between the pass without statistics and the pass with them.
    const std::string raw = settingsDir(100) + "single_raw_data";
    for (bool withStats : {false, true}) {
        SCOPED_TRACE(withStats);
        ControllerStats stats;
        ConfigurationTab tab;
        tab.setControllerStats(withStats ? &stats : nullptr);
        EXPECT_EQ(tab.controllerStats(), withStats ? &stats : nullptr);
        tab.show();
        // The log is cleared after `show` so that only the raw-data reads caused by switching to
        // the sensitivity page and pumping events for 600 are counted.
        sim->clearLog();
        tab.setCurrentWidget(tab.senseAndThreshFrame());
        pump(600);
        BigLabeledSlider *activation = tab.senseAndThreshFrame()->activationSlider();
        if (withStats) {
            EXPECT_GE(reads(*sim, raw), 1);
            EXPECT_GT(activation->signalBar()->value(), 0);
        } else {
            EXPECT_EQ(reads(*sim, raw), 0);
            EXPECT_EQ(activation->signalBar()->value(), 0);
        }
    }
}

TEST(ConfigurationTabStats, MtOnlyKeepsTheNullPointer)
{
    // For an MT family the tab starts with no statistics object, setting null keeps it null, and
    // there is no sensitivity-and-threshold page to pass one to.
    auto sim = startSim(200);
    ConfigurationTab tab;
    EXPECT_EQ(tab.controllerStats(), nullptr);
    tab.setControllerStats(nullptr);
    EXPECT_EQ(tab.controllerStats(), nullptr);
    EXPECT_EQ(tab.senseAndThreshFrame(), nullptr);
}

// The main window (780 x 500) leaves the tab widget about 780 x 420 below its
// own tab bar and above the information bar and banner row.
TEST(ConfigurationTabSize, FitsTheMainWindow)
{
    for (int family : {100, 200, 300}) {
        SCOPED_TRACE(family);
        auto sim = startSim(family);
        ConfigurationTab tab;
        // The width bound of 770 is stricter than the 780 named above, so it leaves a margin
        // inside the window.
        EXPECT_LE(tab.minimumSizeHint().width(), 770);
        EXPECT_LE(tab.minimumSizeHint().height(), 420);
    }
}

} // namespace
