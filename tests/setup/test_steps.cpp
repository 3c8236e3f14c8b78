// Single ticks of Basic Setup against klvsim: the dialog is put in a state and
// its tick run by hand, one sample at a time.
#include <QMetaObject>

#include <gtest/gtest.h>

#include "controllerstats.h"
#include "k2setupsensdialog.h"
#include "processstate.h"
#include "setuptest.h"

namespace
{

void tick(K2SetupSensDialog &dlg)
{
    // tick is called by name through the meta-object system on this thread, so exactly one step
    // runs per call. The assertion fails if no invokable tick exists.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dlg, "tick", Qt::DirectConnection));
}

// The MT peak sample the next tick reads.
void peak(SimMount &sim, int level)
{
    // The level goes out as four upper-case hex digits, so 120 becomes "0078", and is stored as
    // status parameter E0 of the family-200 sim.
    sim.ctl("param 200 status E0 " + QString::asprintf("%04X", level).toStdString());
}

struct ReleaseCase {
    const char *name;
    std::vector<int> samples; // one per tick; the window is 10 ticks
    int endsAtTick;           // the tick on which the state changed
    // The state expected once the loop stops.
    int then;
};

// Tracing "five quiet": the samples at or below 50 fall on ticks 1, 2, 4, 6 and 7, so the fifth
// quiet one, on tick 7, ends the release early. With four quiet samples the full 10-tick window
// runs and still reaches GetTouch; with three it fails.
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
        // A no-op sleep keeps each tick from waiting.
        dlg.setSleepFunction([](unsigned) {});
        dlg.resetForTest();
        dlg.setStateForTest(ReleaseTouch, 1, 10);
        // The counters live in the global g_basicSetupValues, which every dialog shares, so each
        // case zeroes them itself.
        BasicSetupValues &v = g_basicSetupValues;
        v.belowCount = v.aboveCount = 0;
        int endedAt = 0;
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
    int above, below;
};

// A sample equal to the threshold counts above, one just below it counts below, and a sample of 0
// counts in neither.
TEST(SetupSteps, GetTouchSampleAtTheThresholdCountsAsTouching)
{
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
        // On a KLV100 the sample comes from a touch on a noiseless zero base, and a sample of 0
        // means no touch at all. On a KLV200 it comes through the peak parameter instead.
        if (c.family == 100) {
            dlg.setControllerStats(&stats);
            sim->ctl("sensor 100 base 0 noise 0");
            if (c.sample) sim->ctl("touch 100 2048 2048 " + std::to_string(c.sample));
        } else {
            sim->ctl("touch 200 2048 2048");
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

// Trace: a peak of 40 lowers the threshold from 50 to 36, while 23 and 10 leave it at 50. In every
// case the state stays GetTouch and a new 10-tick window starts.
TEST(SetupSteps, Klv100WeakContactLowersTheThresholdBelowThePeak)
{
    // A window that saw weak contact: peaks from 24 up to the threshold set
    // it 4 below the peak; weaker ones leave it.
    const struct {
        int level, want;
    } cases[] = {{40, 36}, {24, 20}, {49, 45}, {23, 50}, {10, 50}};
    auto sim = setuptest::startSim(100);
    sim->ctl("sensor 100 base 0 noise 0");
    ControllerStats stats;
    for (auto c : cases) {
        SCOPED_TRACE(c.level);
        K2SetupSensDialog dlg(nullptr);
        dlg.setControllerStats(&stats);
        dlg.resetForTest();
        dlg.setStateForTest(GetTouch, 1, 1); // the window ends on this tick
        BasicSetupValues &v = g_basicSetupValues;
        v.touchThreshold = 50;
        v.aboveCount = v.belowCount = v.attemptCount = 0;
        sim->ctl("touch 100 2048 2048 " + std::to_string(c.level));
        tick(dlg);
        // All cases share the sim, so the touch is lifted before the next dialog starts.
        sim->ctl("untouch 100");
        EXPECT_EQ(dlg.state(), GetTouch);
        EXPECT_EQ(v.touchThreshold, c.want);
        EXPECT_EQ(dlg.ticksLeft(), 10);
    }
}

// The first field of single_touch_data is the status. Only "07" makes the dialog accept, and only
// then is the injected sleep called, exactly once. The state stays Finished either way.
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
        dlg.setSleepFunction([&](unsigned ms) { sleeps.push_back(ms); });
        dlg.resetForTest();
        dlg.setStateForTest(Finished, 5, 100);
        sim->ctl(std::string("setraw klv100_common/klv100_dev/settings/single_touch_data ") +
                 status + ",0800,0800,00\\n");
        tick(dlg);
        EXPECT_EQ(dlg.result() == QDialog::Accepted, accepted);
        EXPECT_EQ(sleeps.size(), accepted ? 1u : 0u);
        EXPECT_EQ(dlg.state(), Finished);
    }
}

} // namespace
