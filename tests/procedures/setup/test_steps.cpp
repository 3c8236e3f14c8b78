// Single ticks of Basic Setup against klvsim: the dialog is put in a state and
// its tick run by hand, one sample at a time; and its closing writes.
#include <QMetaObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "controllerstats.h"
#include "k2setupsensdialog.h"
#include "processstate.h"
#include "setupsim.h"
#include "simstart.h"

namespace
{

// Runs single ticks of the Basic Setup dialog against a simulated controller. Each case builds a
// K2SetupSensDialog, forces its state with resetForTest and setStateForTest, fills the shared
// g_basicSetupValues and puts the sample the next tick will read into the sim. It then invokes the
// tick slot by name with a direct connection, so the tick runs at once on the test thread. Results
// are read back from the dialog's state, retryCount and ticksLeft and from the shared values,
// which outlive each dialog and so are reset per case. The last test calls writeResults instead
// and checks the APIResult signal and the logged writes.
void tick(K2SetupSensDialog &dlg)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(&dlg, "tick", Qt::DirectConnection));
}

// The MT peak sample the next tick reads.
void peak(SimMount &sim, int level)
{
    // Always addresses family 200; only cases that started a 200 sim call it.
    sim.param(200, SimParam::Status, 0xE0, unsigned(level));
}

struct ReleaseCase {
    const char *name;
    std::vector<int> samples; // one per tick; the window is 10 ticks
    int endsAtTick;           // the tick on which the state changed
    // The state expected once the loop below stops.
    int then;
};

// Tracing the cases (quiet means 50 or less): "three quiet" has 0, 50, 0 and runs to the end of
// the window into FailedNoRelease; "four quiet" adds 10, still runs all 10 ticks but ends in
// GetTouch; "five quiet" reaches its fifth quiet sample, 0, on tick 7 and leaves at once.
TEST(SetupSteps, ReleaseNeedsMoreThanFourQuietSamplesToEndEarly)
{
    // noiseLevel 50: 50 is quiet, 51 is not.
    const ReleaseCase cases[] = {
        {"three quiet", {0, 50, 51, 0, 90, 90, 90, 90, 90, 90}, 10, FailedNoRelease},
        {"four quiet", {0, 50, 51, 0, 90, 10, 90, 90, 90, 90}, 10, GetTouch},
        {"five quiet", {0, 50, 51, 0, 90, 10, 0, 90, 90, 90}, 7, GetTouch},
    };
    auto sim = setuptest::startSim(200);
    for (const ReleaseCase &c : cases) {
        SCOPED_TRACE(c.name);
        K2SetupSensDialog dlg(nullptr);
        // Replaces the dialog's sleeps with a no-op lambda.
        dlg.setSleepFunction([](unsigned) {});
        dlg.resetForTest();
        // The last argument is the window length in ticks, 10 here to match the ten samples per
        // case.
        dlg.setStateForTest(ReleaseTouch, 1, 10);
        BasicSetupValues &v = g_basicSetupValues;
        // The counts live in the shared global and would carry over from the previous case.
        v.belowCount = v.aboveCount = 0;
        int endedAt = 0;
        // Stops at the first tick that leaves ReleaseTouch; endedAt is that tick counted from 1,
        // or stays 0 if the state never changed.
        for (size_t i = 0; i < c.samples.size() && !endedAt; ++i) {
            peak(*sim, c.samples[i]);
            tick(dlg);
            if (dlg.state() != ReleaseTouch) endedAt = int(i) + 1;
        }
        EXPECT_EQ(endedAt, c.endsAtTick);
        EXPECT_EQ(dlg.state(), c.then);
    }
}

struct SampleCase {
    int family;
    int threshold, sample;
    // The counts expected after one tick.
    int above, below;
};

TEST(SetupSteps, GetTouchSampleAtTheThresholdCountsAsTouching)
{
    // A sample equal to the threshold counts above, one less counts below, and zero counts as
    // neither.
    const SampleCase cases[] = {
        {200, 120, 120, 1, 0}, {200, 120, 119, 0, 1}, {200, 120, 0, 0, 0},
        {100, 50, 50, 1, 0},   {100, 50, 49, 0, 1},   {100, 50, 0, 0, 0},
    };
    for (const SampleCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.family << " threshold " << c.threshold << " sample " << c.sample);
        auto sim = setuptest::startSim(c.family);
        ControllerStats stats;
        K2SetupSensDialog dlg(nullptr);
        // Family 100 is read through its sensor and touch data and needs ControllerStats; the MT
        // family reads the peak.
        if (c.family == 100) {
            dlg.setControllerStats(&stats);
            sim->sensor(100, 0, 0);
            // A zero sample makes no contact at all, rather than a touch of strength 0.
            if (c.sample) sim->touch(100, 2048, 2048, c.sample);
        } else {
            sim->touch(200, 2048, 2048);
            peak(*sim, c.sample);
        }
        dlg.resetForTest();
        dlg.setStateForTest(GetTouch, 1, 5);
        BasicSetupValues &v = g_basicSetupValues;
        v.touchThreshold = u16(c.threshold);
        v.aboveCount = v.belowCount = 0;
        tick(dlg);
        EXPECT_EQ(v.aboveCount, c.above);
        EXPECT_EQ(v.belowCount, c.below);
    }
}

// With 9 ticks of sample 150 over threshold 120 the window fails: the threshold drops to 110,
// retries become 1 and a new window of 80 ticks starts. With 10 the touch is taken and the state
// moves to ReleaseTouch.
TEST(SetupSteps, MtWindowTakesATouchOnlyAboveNineTouchingSamples)
{
    // A window of n ticks, every sample touching: nine are too few, the
    // threshold is lowered and the window starts again; ten are a touch.
    const struct {
        int samples;
        int then;
        int threshold, retries;
    } cases[] = {{9, GetTouch, 110, 1}, {10, ReleaseTouch, 120, 0}};
    auto sim = setuptest::startSim(200);
    sim->touch(200, 2048, 2048);
    peak(*sim, 150);
    for (auto c : cases) {
        SCOPED_TRACE(c.samples);
        K2SetupSensDialog dlg(nullptr);
        dlg.resetForTest();
        // A full reset, so a touch recorded by the previous case cannot satisfy the checks on
        // touches[0].
        g_basicSetupValues = BasicSetupValues{};
        BasicSetupValues &v = g_basicSetupValues;
        v.noiseLevel = 50;
        v.touchThreshold = 120;
        dlg.setStateForTest(GetTouch, 1, c.samples);
        for (int i = 0; i < c.samples; ++i)
            tick(dlg);
        EXPECT_EQ(dlg.state(), c.then);
        EXPECT_EQ(v.touchThreshold, c.threshold);
        EXPECT_EQ(dlg.retryCount(), c.retries);
        if (c.then == GetTouch) {
            EXPECT_EQ(dlg.ticksLeft(), 80);
            EXPECT_EQ(v.touches[0].strength, 0); // nothing recorded
        } else {
            EXPECT_EQ(v.touches[0].strength, 150);
            // Integer division: 2048 / 51 is 40.
            EXPECT_EQ(v.touches[0].xWire, 2048 / 51);
        }
    }
}

// Threshold 50: peaks of 24 to 49 give peak minus 4 (40 to 36, 24 to 20, 49 to 45); 23 and 10 are
// under 24 and leave 50.
TEST(SetupSteps, Klv100WeakContactLowersTheThresholdBelowThePeak)
{
    // A window that saw weak contact: peaks from 24 up to the threshold set
    // it 4 below the peak; weaker ones leave it.
    const struct {
        int level, want;
    } cases[] = {{40, 36}, {24, 20}, {49, 45}, {23, 50}, {10, 50}};
    auto sim = setuptest::startSim(100);
    sim->sensor(100, 0, 0);
    ControllerStats stats;
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        K2SetupSensDialog dlg(nullptr);
        dlg.setControllerStats(&stats);
        dlg.resetForTest();
        // A one-tick window, so this single tick both samples and closes it.
        dlg.setStateForTest(GetTouch, 1, 1); // the window ends on this tick
        BasicSetupValues &v = g_basicSetupValues;
        v.touchThreshold = 50;
        v.aboveCount = v.belowCount = v.attemptCount = 0;
        sim->touch(100, 2048, 2048, c.level);
        tick(dlg);
        // The sim is shared by all cases, so contact is removed before the next one.
        sim->untouch(100);
        EXPECT_EQ(dlg.state(), GetTouch);
        EXPECT_EQ(v.touchThreshold, c.want);
        EXPECT_EQ(dlg.ticksLeft(), 10);
    }
}

// Only status "07" accepts the dialog, and only then is one sleep requested; every case stays in
// Finished.
TEST(SetupSteps, Klv100FinishedTakesOnlyStatusSevenAsATouch)
{
    auto sim = setuptest::startSim(100);
    ControllerStats stats;
    for (auto [status, accepted] : {std::pair{"07", true}, std::pair{"0F", false},
                                    std::pair{"00", false}, std::pair{"03", false}}) {
        SCOPED_TRACE(status);
        K2SetupSensDialog dlg(nullptr);
        dlg.setControllerStats(&stats);
        std::vector<unsigned> sleeps;
        // Sleep requests are recorded, not performed.
        dlg.setSleepFunction([&](unsigned ms) { sleeps.push_back(ms); });
        dlg.resetForTest();
        dlg.setStateForTest(Finished, 5, 100);
        sim->setRaw(kDev100 + "single_touch_data", std::string(status) + ",0800,0800,00\\n");
        tick(dlg);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, accepted);
        EXPECT_EQ(sleeps.size(), accepted ? 1u : 0u);
        EXPECT_EQ(dlg.state(), Finished);
    }
}

// Basic Setup's closing writes: one that fails turns the result into a
// failure, and on the MT families the writes after it are still made.
TEST(SetupSteps, AFailedResultWriteIsReported)
{
    // The order in which writeResults is expected to write each family's attributes.
    const std::vector<std::string> mt = {"touch_threshold_u", "palm_reject_threshold",
                                         "axis_swap_xy", "axis_flip_x", "axis_flip_y"};
    const std::vector<std::string> klv100 = {"touch_thresholds", "sensor_orientation",
                                             "axes_flipped"};
    const struct {
        int family;
        const char *failing; // the attribute whose write fails, or ""
    } cases[] = {
        {200, ""},
        {200, "touch_threshold_u"},
        {200, "palm_reject_threshold"},
        {200, "axis_swap_xy"},
        {200, "axis_flip_x"},
        {300, "axis_flip_y"},
        {100, ""},
        {100, "touch_thresholds"},
        {100, "sensor_orientation"},
        {100, "axes_flipped"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.family << " " << c.failing);
        auto sim = setuptest::startSim(c.family);
        ControllerStats stats;
        K2SetupSensDialog dlg(nullptr);
        if (c.family == 100) dlg.setControllerStats(&stats);
        dlg.resetForTest();
        BasicSetupValues &v = g_basicSetupValues;
        v.touchThreshold = 60;
        v.palmThreshold = 200;
        v.swapAxes = v.flipX = true;
        v.flipY = false;
        const std::string dir =
            c.family == 100 ? kDev100
                            : "klv_mt_common/klv" + std::to_string(c.family) + "_dev/settings/";
        // Makes the first write to that attribute fail with EIO.
        if (*c.failing) sim->inject(dir + c.failing, EIO, 1, SimOp::Write);
        // Clears the log so that only the writes made by writeResults are compared.
        sim->clearLog();
        // qOverload picks the APIResult overload that carries a ResultState.
        QSignalSpy spy(&dlg, qOverload<KelAPIResult::ResultState>(&K2SetupSensDialog::APIResult));
        dlg.writeResults();
        // Exactly one result is reported, whatever the number of failed writes.
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).toInt(), *c.failing ? KelAPIResult::ControllerUpdateFailed
                                                      : KelAPIResult::ControllerUpdated);
        std::vector<std::string> want = c.family == 100 ? klv100 : mt;
        // The flip setter stops at a failed X flip.
        if (std::string(c.failing) == "axis_flip_x") want.pop_back();
        std::vector<std::string> tried;
        for (const std::string &w : writeNames(sim->log()))
            tried.push_back(w.substr(0, w.find(' ')));
        EXPECT_EQ(tried, want);
    }
}

} // namespace
