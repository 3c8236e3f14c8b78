// ControllerStats fed with recorded frames and noise reports from klvsim:
// threshold counts, means, deviations, the peak, records and the detectors.
#include "accesslog.h"
#include "kelctrl.h"
#include "simstart.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

using namespace rectest;

namespace
{

// A KLV100 with threshold pair "13,28" (upper 40) and the given wire counts.
std::unique_ptr<SimMount> klv100(TableFile &table, const char *xWires = "20",
                                 const char *yWires = "20")
{
    // Starts the KLV100 simulator with the threshold table, then sets the wire counts, which the
    // driver gives in hex ("20" is 32 wires).
    auto sim = startSim(100, simArgs({kSim100, simTable(100, table.path())}));
    sim->set(kDev100 + "num_x_wires", xWires);
    sim->set(kDev100 + "num_y_wires", yWires);
    // Sets the simulated sensor; the peak test below reads 16 from an untouched frame.
    sim->sensor(100, 16, 0);
    // Drops the setup accesses, so each test's access log starts empty.
    sim->clearLog();
    return sim;
}

// The threshold pair is in hex; 0x28 = 40 is the upper value the raw-mode tests use.
const char *kTable = "attr touch_thresholds 13,28\n";

RawFrame frame(std::vector<int> x, std::vector<int> y)
{
    // Zero-initialised, so levels past the given counts read 0.
    RawFrame f{};
    // Counts and levels are truncated to u8, so only values up to 255 survive.
    f.xCount = u8(x.size());
    f.yCount = u8(y.size());
    for (size_t i = 0; i < x.size(); ++i)
        f.x[i] = u8(x[i]);
    for (size_t i = 0; i < y.size(); ++i)
        f.y[i] = u8(y[i]);
    return f;
}

// The raw_data text of a frame whose levels split as the report does.
std::string reportText(const std::vector<int> &levels)
{
    // Room for ",XX" and the terminator.
    char buf[8];
    // The count goes first as two hex digits, then each level. For example, {10, 20} gives
    // "02,0A,14".
    snprintf(buf, sizeof buf, "%02X", unsigned(levels.size()));
    std::string s = buf;
    for (int v : levels) {
        snprintf(buf, sizeof buf, ",%02X", unsigned(v));
        s += buf;
    }
    return s;
}

TEST(ControllerStatsInit, ReadsIdentityAndWritesNothing)
{
    TableFile table(kTable);
    // "1C" and "20" are read as hex, giving 28 and 32 wires.
    auto sim = klv100(table, "1C", "20");
    ControllerStats stats;
    EXPECT_EQ(stats.numX(), 28);
    EXPECT_EQ(stats.numY(), 32);
    EXPECT_EQ(stats.totalWires(), 60);
    EXPECT_STREQ(stats.firmwareVersion(), "402.43");
    EXPECT_STREQ(stats.uniqueId(), "KLV1-00A3-5F21-7C90");
    // 46 is the count for firmware 402.43.
    EXPECT_EQ(stats.configParamCount(), 46);
    EXPECT_FALSE(stats.pollingEnabled());
    EXPECT_FALSE(stats.rawMode());
    EXPECT_EQ(stats.touchThreshold(), 0);
    EXPECT_EQ(stats.frameCount(), 0);
    // Records 0 to 3 exist and start with a zero time; index 4 and -1 return nullptr.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(stats.record(t)->seconds, 0);
    EXPECT_EQ(stats.record(4), nullptr);
    EXPECT_EQ(stats.record(-1), nullptr);
    // Construction reads four files and writes none; the threshold is not read until raw mode is
    // set.
    EXPECT_EQ(accesses(*sim),
              "R dev100:num_x_wires; R dev100:num_y_wires; R dev100:firmware_version; "
              "R dev100:unique_id");
}

TEST(ControllerStatsInit, FailedReadsLeaveZerosAndEmptyTexts)
{
    // Only the module is loaded, with no controller, so every identity read fails.
    SimMount sim(kSimModule100);
    sim.exportRoot();
    ASSERT_EQ(select_device_family(100), 0);
    ControllerStats stats;
    EXPECT_EQ(stats.totalWires(), 0);
    // A failed firmware read leaves "0000", which maps to no parameter count.
    EXPECT_STREQ(stats.firmwareVersion(), "0000");
    EXPECT_STREQ(stats.uniqueId(), "");
    EXPECT_EQ(stats.configParamCount(), 0);
}

TEST(ControllerStatsParams, CountByFirmwareText)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    const struct {
        const char *firmware;
        int count;
    } cases[] = {{"401.73", 0}, {"401.89", 25}, {"402.31", 45}, {"402.43", 46}, {"501.18", 55},
                 {"402.30", 0}, {"402.44", 0},  {"501.19", 55}, {"612.00", 55}, {"99.5", 0}};
    // Texts below 501.18 count only when they match exactly, so 402.30 and 402.44 give 0. 501.18,
    // 501.19 and 612.00 all give 55, and "99.5" gives 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.firmware);
        sim->set(kDev100 + "firmware_version", c.firmware);
        // Rereads firmware_version so the count follows the text just set.
        stats.refreshFirmwareVersion();
        EXPECT_EQ(stats.configParamCount(), c.count) << stats.firmwareVersion();
    }
}

TEST(ControllerStatsFrames, RawModeReadsThresholdAndStopsPolling)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    stats.setPollingEnabled(true);
    sim->clearLog();
    // Entering raw mode writes raw_mode=01, stops polling and then reads the threshold. Leaving it
    // writes 00 and turns polling back on.
    stats.setRawMode(true);
    EXPECT_TRUE(stats.rawMode());
    EXPECT_FALSE(stats.pollingEnabled());
    EXPECT_EQ(stats.touchThreshold(), 40);
    EXPECT_EQ(accesses(*sim), "W dev100:raw_mode=01; R dev100:touch_thresholds");
    sim->clearLog();
    stats.setRawMode(false);
    EXPECT_TRUE(stats.pollingEnabled());
    EXPECT_EQ(accesses(*sim), "W dev100:raw_mode=00");

    // A failed threshold read keeps the old value.
    sim->inject(kDev100 + "touch_thresholds", EIO, 1);
    // clearFrames rereads the threshold, as the injected failure shows.
    stats.clearFrames();
    EXPECT_EQ(stats.touchThreshold(), 40);
}

TEST(ControllerStatsFrames, CountsOverSeventyFiftyThirtyPercent)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    // Over-70 means above 28 (70% of 40), over-50 above 20 and over-30 above 12, each strictly.
    stats.setRawMode(true); // threshold 40: above 28, 20 and 12
    const struct {
        int max;
        bool onY;
        bool o70, o50, o30;
    } cases[] = {
        {28, false, false, true, true},   {29, false, true, true, true},
        {12, false, false, false, false}, {13, true, false, false, true},
        {20, false, false, false, true},  {21, true, false, true, true},
        {255, true, true, true, true},
    };
    int c70 = 0, c50 = 0, c30 = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        // The case level sits in the middle of X or Y, and the other axis keeps small levels. Max
        // is then the case value and the other axis peaks at 3 or 6. For example, 28 is not over
        // 28, so only over50 and over30 hold, while 29 sets all three.
        std::vector<int> x = {1, c.onY ? 2 : c.max, 3}, y = {4, c.onY ? c.max : 5, 6};
        stats.addFrame(frame(x, y));
        const FrameEntry &e = stats.frames().back();
        EXPECT_EQ(e.max, c.max);
        EXPECT_EQ(e.maxX, c.onY ? 3 : c.max);
        EXPECT_EQ(e.maxY, c.onY ? c.max : 6);
        EXPECT_EQ(e.over70, c.o70);
        EXPECT_EQ(e.over50, c.o50);
        EXPECT_EQ(e.over30, c.o30);
        c70 += c.o70;
        c50 += c.o50;
        c30 += c.o30;
    }
    EXPECT_EQ(stats.over70Count(), c70);
    EXPECT_EQ(stats.over50Count(), c50);
    EXPECT_EQ(stats.over30Count(), c30);
    EXPECT_EQ(stats.frameCount(), 7);

    // clearFrames also zeroes the three counts.
    stats.clearFrames();
    EXPECT_EQ(stats.frameCount(), 0);
    EXPECT_EQ(stats.over70Count() + stats.over50Count() + stats.over30Count(), 0);
}

TEST(ControllerStatsFrames, MeansAndDeviationsOfCollectedFrames)
{
    TableFile table(kTable);
    // Two X wires and three Y wires, so each five-level report splits into two X levels followed
    // by three Y levels.
    auto sim = klv100(table, "02", "03");
    ControllerStats stats;
    stats.setRawMode(true);
    // Recorded reports of five levels: two X, three Y.
    for (const auto &levels :
         {std::vector<int>{10, 20, 30, 30, 30}, std::vector<int>{20, 30, 10, 20, 30}}) {
        sim->setRaw(kDev100 + "raw_data", reportText(levels) + "\\n");
        // First report: X {10,20}, Y {30,30,30}. Second: X {20,30}, Y {10,20,30}.
        stats.collectRawFrame();
    }
    ASSERT_EQ(stats.frameCount(), 2);
    // The mean runs over all X levels of the frames: (10+20+20+30)/4 = 20. For Y:
    // (30+30+30+10+20+30)/6 = 25.
    EXPECT_FLOAT_EQ(stats.meanX(), 20.0f);
    EXPECT_FLOAT_EQ(stats.meanY(), 25.0f);
    ASSERT_TRUE(stats.computeStdDev());
    // Squared deviations from 20 sum to 100+0+0+100 = 200 over 4 levels. For Y, deviations from 25
    // give five 25s plus 225 = 350 over 6. Both divide by the count, not the count minus one.
    EXPECT_NEAR(stats.stdDevX(), std::sqrt(200.0 / 4), 1e-4);
    EXPECT_NEAR(stats.stdDevY(), std::sqrt(350.0 / 6), 1e-4);

    // A failed read collects nothing.
    sim->setRaw(kDev100 + "raw_data", "04,10,20\\n");
    stats.collectRawFrame();
    EXPECT_EQ(stats.frameCount(), 2);
}

TEST(ControllerStatsFrames, WireCountsBeyondTheFramesLevels)
{
    TableFile table(kTable);
    // The driver claims 64 X wires and none on Y; the frames carry 2 and 3.
    auto sim = klv100(table, "40", "00");
    ControllerStats stats;
    stats.setRawMode(true);
    stats.addFrame(frame({10, 20}, {30, 30, 30}));
    stats.addFrame(frame({20, 30}, {10, 20, 30}));
    ASSERT_TRUE(stats.computeStdDev());
    EXPECT_NEAR(stats.stdDevX(), std::sqrt(200.0 / 4), 1e-4);
    // X uses only the two levels the frames carry, giving the same 200/4 as above. Y, with zero
    // wires claimed, comes out 0 rather than NaN.
    EXPECT_EQ(stats.stdDevY(), 0.0f);
    EXPECT_FALSE(std::isnan(stats.stdDevY()));
}

TEST(ControllerStatsFrames, NoNanWithoutFramesOrThreshold)
{
    // Both thresholds are zero, so raw mode gives threshold 0.
    TableFile table("attr touch_thresholds 00,00\n");
    auto sim = klv100(table);
    ControllerStats stats;
    EXPECT_EQ(stats.meanX(), 0.0f);
    EXPECT_EQ(stats.meanY(), 0.0f);
    // Without frames the means stay 0 and computeStdDev reports nothing computed.
    EXPECT_FALSE(stats.computeStdDev());
    stats.setRawMode(true);         // threshold 0
    stats.addFrame(frame({}, {5})); // no X levels: not collected
    stats.addFrame(frame({7}, {})); // no Y levels: no mean added for Y
    EXPECT_EQ(stats.frameCount(), 1);
    EXPECT_EQ(stats.meanX(), 7.0f);
    EXPECT_EQ(stats.meanY(), 0.0f);
    // A single collected frame is still refused by computeStdDev, leaving both deviations 0.
    EXPECT_FALSE(stats.computeStdDev());
    EXPECT_EQ(stats.stdDevX(), 0.0f);
    EXPECT_EQ(stats.stdDevY(), 0.0f);
}

TEST(ControllerStatsPeak, WeakerAxisAndFirstStrongestWire)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    // The peak value is the smaller of the two axis maxima, min(9, 7) = 7. The X index is 1, the
    // first of the two 9s.
    stats.setCurrentFrame(frame({5, 9, 9}, {7, 3}));
    EXPECT_EQ(stats.peakValue(), 7);
    EXPECT_EQ(stats.peakXIndex(), 1);
    EXPECT_EQ(stats.peakYIndex(), 0);

    // A frame claiming more levels than the record holds is read to 64.
    RawFrame wide = frame({}, {});
    // Counts above 64 are read only up to index 63.
    wide.xCount = 200;
    wide.yCount = 200;
    wide.x[63] = 50;
    wide.y[10] = 40;
    stats.setCurrentFrame(wide);
    // min(50, 40) = 40.
    EXPECT_EQ(stats.peakValue(), 40);
    EXPECT_EQ(stats.peakXIndex(), 63);
    EXPECT_EQ(stats.peakYIndex(), 10);

    // The live frame: a touch on X wire 24 and Y wire 8 of 32 each.
    sim->touch(100, 3072, 1024, 64);
    ASSERT_EQ(stats.readRawFrame(), 0);
    EXPECT_EQ(stats.peakValue(), 16 + 64);
    EXPECT_EQ(stats.peakXIndex(), 24);
    EXPECT_EQ(stats.peakYIndex(), 8);
    // Cached until the next frame is read.
    sim->untouch(100);
    EXPECT_EQ(stats.peakValue(), 80);
    ASSERT_EQ(stats.readRawFrame(), 0);
    EXPECT_EQ(stats.peakValue(), 16);

    // A failed single_raw_data read makes readRawFrame return -1.
    sim->inject(kDev100 + "single_raw_data", EIO, 1);
    EXPECT_EQ(stats.readRawFrame(), -1);
}

// ---- noise records ------------------------------------------------------------

int nae(const ControllerStats &s, int type, int i)
{
    // -1 marks a value never written; the EXPECT catches a failed accessor.
    int v = -1;
    EXPECT_EQ(s.recordNae(type, i, &v), 0);
    return v;
}

TEST(ControllerStatsRecords, InitialBaselineAndDelta)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    // Sets the simulated noise counters that the report carries.
    sim->counter(100, "nae0", 5);
    sim->counter(100, "nre", 3);
    sim->counter(100, "eqe", 1);
    time_t before = time(nullptr);
    // Type 0 takes the baseline: it fills records 0, 1 and 2 with the same counters and time, and
    // leaves record 3 at zero.
    stats.captureRecord(0);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_GE(stats.record(t)->seconds, before);
        EXPECT_EQ(nae(stats, t, 0), 5);
    }
    EXPECT_EQ(stats.record(3)->seconds, 0);

    sim->counter(100, "nae0", 9);
    // Record 1 holds the raw counters, not a difference, and leaves baseline record 0 alone.
    stats.captureRecord(1);
    EXPECT_EQ(nae(stats, 1, 0), 9);
    EXPECT_EQ(nae(stats, 0, 0), 5);

    // A new baseline puts the initial values back into the latest record.
    sim->counter(100, "nae0", 7);
    // Record 2 becomes the baseline that record 3 is measured from.
    stats.captureRecord(2);
    EXPECT_EQ(nae(stats, 2, 0), 7);
    EXPECT_EQ(nae(stats, 1, 0), 5);

    sim->counter(100, "nae0", 2); // below the baseline: 16-bit wrap
    sim->counter(100, "nae3", 4);
    sim->counter(100, "nre", 10);
    sim->counter(100, "fps", 99);
    stats.captureRecord(3);
    // Record 3 holds the counters minus record 2's. nae0: 2 - 7 = -5 wraps to 65531 in 16 bits.
    // nae3: 4 - 0 = 4. nre: 10 - 3 = 7. eqe: 1 - 1 = 0.
    EXPECT_EQ(nae(stats, 3, 0), 65531);
    EXPECT_EQ(nae(stats, 3, 3), 4);
    int v;
    ASSERT_EQ(stats.recordNre(3, &v), 0);
    EXPECT_EQ(v, 7);
    ASSERT_EQ(stats.recordEqe(3, &v), 0);
    EXPECT_EQ(v, 0);
    // fps is copied as read, not subtracted.
    EXPECT_EQ(stats.record(3)->report.fps, 99);
    EXPECT_EQ(stats.record(3)->report.head, 1);

    sim->clearLog();
    stats.captureRecord(4);
    // Types outside 0 to 3 are ignored without reading the report.
    stats.captureRecord(-1);
    EXPECT_EQ(accesses(*sim), "");
}

TEST(ControllerStatsRecords, FailedReadKeepsCountersAndCopiesNothing)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    sim->counter(100, "nae1", 6);
    // The baseline nae1 is 6, so the record 3 capture at 8 stores 8 - 6 = 2.
    stats.captureRecord(0);
    sim->counter(100, "nae1", 8);
    stats.captureRecord(3);
    ASSERT_EQ(nae(stats, 3, 1), 2);

    sim->counter(100, "nae1", 50);
    const std::string report = kDev100 + "noise_report";
    for (int type : {1, 3, 0}) {
        SCOPED_TRACE(type);
        // Each capture meets one injected failure and clears only the time of its own record.
        sim->inject(report, EIO, 1);
        stats.captureRecord(type);
        EXPECT_EQ(stats.record(type)->seconds, 0);
    }
    // The counters of every record stay as they were; record 2 was not captured, so its time
    // remains.
    EXPECT_EQ(nae(stats, 0, 1), 6);
    EXPECT_EQ(nae(stats, 1, 1), 6);
    EXPECT_EQ(nae(stats, 2, 1), 6);
    EXPECT_EQ(nae(stats, 3, 1), 2); // no subtraction from the stale counters
    EXPECT_NE(stats.record(2)->seconds, 0);

    // A malformed report is a failed read too.
    sim->setRaw(report, "01,0001\\n");
    // As with an injected failure, only record 2's time is cleared.
    stats.captureRecord(2);
    EXPECT_EQ(stats.record(2)->seconds, 0);
    EXPECT_EQ(nae(stats, 2, 1), 6);
    EXPECT_EQ(nae(stats, 2, 0), 0); // not even the fields before the fault
}

TEST(ControllerStatsRecords, AccessorBounds)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    int v = 42;
    // Valid types are 0 to 3 and NAE indexes 0 to 7; the out-of-range cases here return -1.
    const struct {
        int type, index, result;
    } naeCases[] = {{0, 0, 0}, {3, 7, 0}, {0, 8, -1}, {0, -1, -1}, {4, 0, -1}, {-1, 0, -1}};
    for (const auto &c : naeCases)
        EXPECT_EQ(stats.recordNae(c.type, c.index, &v), c.result) << c.type << "/" << c.index;
    EXPECT_EQ(stats.recordNre(4, &v), -1);
    EXPECT_EQ(stats.recordEqe(-1, &v), -1);
    // A null destination also returns -1.
    EXPECT_EQ(stats.recordNre(0, nullptr), -1);
}

TEST(ControllerStatsRecords, FormatLine)
{
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    struct tm tm {
    };
    tm.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 prints as month 12.
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = 10;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    // -1 lets mktime decide daylight saving, so the time reads back as set.
    tm.tm_isdst = -1;
    NoiseRecord rec{};
    rec.seconds = mktime(&tm);
    rec.report.fps = 150;
    rec.report.nre = 2;
    rec.report.eqe = 1;
    for (int i = 0; i < 8; ++i)
        rec.report.nae[i] = u16(i + 1);
    stats.setRecord(2, rec);
    // The NAE list has two spaces between its fourth and fifth values.
    const std::string line =
        "2026/12/14 10:05:03 FPS: 150 #NRE: 2 #EqE: 1 #NAE[ 1 2 3 4  5 6 7 8 ]";
    char buf[80];
    ASSERT_EQ(stats.formatRecord(2, buf, sizeof buf), 0);
    EXPECT_EQ(buf, line);
    memset(buf, 'X', sizeof buf);
    // A 30-byte buffer gets the first 29 characters plus the terminator and still succeeds. 29
    // bytes is refused, as are type 4 and a null buffer.
    ASSERT_EQ(stats.formatRecord(2, buf, 30), 0);
    EXPECT_EQ(std::string(buf), line.substr(0, 29));
    EXPECT_EQ(stats.formatRecord(2, buf, 29), -1);
    EXPECT_EQ(stats.formatRecord(4, buf, 80), -1);
    EXPECT_EQ(stats.formatRecord(2, nullptr, 80), -1);
}

// ---- event detectors ------------------------------------------------------------

// One status-light poll: capture the latest record, ask one detector.
class Detector
{
public:
    Detector(ControllerStats &s, bool (ControllerStats::*event)()) : s_(s), event_(event) {}
    bool poll()
    {
        // Capturing type 1 refreshes the latest record before the detector compares.
        s_.captureRecord(1);
        // Calls the chosen detector through the member pointer.
        return (s_.*event_)();
    }
    // The answers of n polls as a string of 1 and 0.
    std::string polls(int n)
    {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += poll() ? '1' : '0';
        return out;
    }

private:
    ControllerStats &s_;
    bool (ControllerStats::*event_)();
};

// Sixteen lit polls, the length of one hold.
const std::string k16(16, '1');

struct DetectorCase {
    const char *name;
    bool (ControllerStats::*event)();
    const char *counter;
};

// Prints the case name in gtest messages.
void PrintTo(const DetectorCase &c, std::ostream *os)
{
    *os << c.name;
}

class Detectors : public testing::TestWithParam<DetectorCase>
{
};

TEST_P(Detectors, RiseHoldsSixteenPolls)
{
    // The holds are shared across the process, so each test resets them first.
    ControllerStats::resetEventHolds();
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats stats;
    stats.captureRecord(0);
    Detector d(stats, GetParam().event);
    auto raise = [&] { sim->counterAdd(100, GetParam().counter, 1); };

    // No rise has happened yet, so all three polls stay dark.
    EXPECT_EQ(d.polls(3), "000"); // the first poll only takes the copy
    raise();
    EXPECT_EQ(d.polls(27), k16 + std::string(11, '0')) << "one rise, then quiet";

    // A counter that keeps rising lights again after one dark poll.
    std::string seen;
    for (int i = 0; i < 35; ++i) {
        // With a rise before every poll, the result is 16 lit, one dark, 16 lit, one dark, then
        // lit again. A rise during a hold does not extend it.
        raise();
        seen += d.poll() ? '1' : '0';
    }
    EXPECT_EQ(seen, k16 + "0" + k16 + "01");
}

INSTANTIATE_TEST_SUITE_P(Counters, Detectors,
                         testing::Values(DetectorCase{"nae7", &ControllerStats::naeEvent, "nae7"},
                                         DetectorCase{"nae0", &ControllerStats::naeEvent, "nae0"},
                                         DetectorCase{"nre", &ControllerStats::nreEvent, "nre"},
                                         DetectorCase{"eqe", &ControllerStats::eqeEvent, "eqe"}),
                         [](const testing::TestParamInfo<DetectorCase> &i) {
                             // Names each instance after its counter.
                             return std::string(i.param.name);
                         });

TEST(DetectorsShared, HoldCountersArePerProcess)
{
    ControllerStats::resetEventHolds();
    TableFile table(kTable);
    auto sim = klv100(table);
    ControllerStats a, b;
    a.captureRecord(0);
    b.captureRecord(0);
    EXPECT_FALSE(a.naeEvent());
    EXPECT_FALSE(b.naeEvent());
    sim->counterAdd(100, "nae2", 1);
    a.captureRecord(1);
    EXPECT_TRUE(a.naeEvent());
    // A rise sets the shared NAE hold to 16.
    EXPECT_EQ(ControllerStats::naeHold(), 16);
    // b saw no rise of its own, but shares the hold.
    EXPECT_TRUE(b.naeEvent());
    // Each lit answer from either object uses up one poll of the hold, leaving 15. The NRE hold is
    // separate and stays 0.
    EXPECT_EQ(ControllerStats::naeHold(), 15);
    EXPECT_EQ(ControllerStats::nreHold(), 0);
}

TEST(DetectorsShared, CounterFallDoesNotLight)
{
    ControllerStats::resetEventHolds();
    TableFile table(kTable);
    auto sim = klv100(table);
    sim->counter(100, "eqe", 5);
    ControllerStats stats;
    stats.captureRecord(0);
    Detector d(stats, &ControllerStats::eqeEvent);
    EXPECT_EQ(d.polls(2), "00");
    // A falling counter does not light the detector.
    sim->counter(100, "eqe", 4);
    EXPECT_EQ(d.polls(3), "000");
}

} // namespace
