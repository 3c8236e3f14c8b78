// The KLV100 polls that feed a wire-level display, in the raw view and in
// TestTab: how often the thresholds are re-read, what a failed frame read
// counts for, and the three attempts of the threshold read.
#include <QMetaObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

#include "k1rawimagewindow.h"
#include "kelctrl.h"
#include "modal.h"
#include "testtab.h"
#include "wireleveldisplay.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

struct Poller {
    const char *name;
    int period; // successful polls between threshold reads
    std::function<std::unique_ptr<QWidget>()> make;
    std::function<void(QWidget *)> readThresholds;
    std::function<WireLevelDisplay *(QWidget *)> display;
};

void PrintTo(const Poller &p, std::ostream *os)
{
    *os << p.name;
}

void poll(QWidget *w)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(w, "pollRawData"));
}

const Poller kPollers[] = {
    {"K1_RawImageWindow", 40, [] { return std::make_unique<K1_RawImageWindow>(nullptr); },
     [](QWidget *w) { ASSERT_TRUE(QMetaObject::invokeMethod(w, "readThresholds")); },
     [](QWidget *w) { return static_cast<K1_RawImageWindow *>(w)->display(); }},
    {"TestTab", 20, [] { return std::make_unique<TestTab>(); },
     [](QWidget *w) { static_cast<TestTab *>(w)->reReadValues(); },
     [](QWidget *w) { return static_cast<TestTab *>(w)->display(); }},
};

class RawPoll : public ::testing::TestWithParam<Poller>
{
};

TEST_P(RawPoll, ThresholdsEveryNthGoodFrame)
{
    const Poller &p = GetParam();
    auto sim = startSim(100);
    ASSERT_EQ(set_raw_mode(true), 0);
    auto w = p.make();
    sim->clearLog();
    std::vector<int> readAtGoodFrame;
    int thresholdReads = 0;
    // The count is shared by every view, so an earlier test in this process
    // may have left it anywhere: enough good frames for two reads from any start.
    for (int i = 0; i < 3 * p.period + 10; ++i) {
        if (i % 7 == 3) sim->inject(kDev100 + "raw_data", EIO, 1, SimOp::Read);
        poll(w.get());
        auto log = sim->log();
        int good = 0, thr = 0;
        for (const SimLogEntry &e : log) {
            if (e.op != "read" || e.result <= 0) continue;
            if (e.path == kDev100 + "raw_data") ++good;
            if (e.path == kDev100 + "touch_thresholds") ++thr;
        }
        if (thr > thresholdReads) readAtGoodFrame.push_back(good);
        thresholdReads = thr;
    }
    ASSERT_GE(readAtGoodFrame.size(), 2u);
    for (size_t i = 1; i < readAtGoodFrame.size(); ++i)
        EXPECT_EQ(readAtGoodFrame[i] - readAtGoodFrame[i - 1], p.period) << i;
    EXPECT_EQ(p.display(w.get())->activationThreshold(), 0x15);
}

TEST_P(RawPoll, ThresholdReadTriesThreeTimes)
{
    const Poller &p = GetParam();
    auto sim = startSim(100);
    struct Case {
        int failures;
        bool read;
        int attempts;
    } cases[] = {{2, true, 3}, {3, false, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        auto w = p.make();
        sim->inject(kDev100 + "touch_thresholds", EIO, c.failures, SimOp::Read);
        sim->clearLog();
        p.readThresholds(w.get());
        int tries = 0;
        for (const SimLogEntry &e : sim->log())
            if (e.op == "read" && e.path == kDev100 + "touch_thresholds" && e.result < 0) ++tries;
        EXPECT_EQ(tries + (c.read ? 1 : 0), c.attempts);
        EXPECT_EQ(p.display(w.get())->activationThreshold(), c.read ? 0x15 : 0);
        EXPECT_EQ(p.display(w.get())->deactivationThreshold(), c.read ? 0x13 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Pollers, RawPoll, ::testing::ValuesIn(kPollers),
                         [](const ::testing::TestParamInfo<Poller> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
