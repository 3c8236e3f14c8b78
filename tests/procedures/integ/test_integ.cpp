// The integration tests run end to end on klvsim with millisecond ticks.
#include "k2integtests.h"

#include "controllerstats.h"
#include "kelctrl.h"
#include "procedureverbs.h"
#include "processstate.h"
#include "simlog.h"
#include "simmount.h"
#include "simstart.h"
#include "testresultrow.h"
#include "verbs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>

// Readable QStrings in failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

// Timings for a quick run: 2 ms per tick, 1 ms for each end or collect wait and no touch wait. A
// whole run then fits well inside the 30 s guard in runDialog. The verb tests install these
// timings as the default and put IntegTimings{} back when they finish.
IntegTimings fast()
{
    IntegTimings t;
    t.stepMs = 2;
    t.mtEndMs = 1;
    t.klvEndMs = 1;
    t.collectMs = 1;
    t.touchWaitMs = 0;
    return t;
}

// How runDialog ends a run once it reaches an end state. Key sends a key: A on MtDone and Escape
// on KlvDone. Touch simulates a touch. None does nothing, so onTick or the 30 s guard must end the
// run.
enum class End { Key, Touch, None };

// What one run showed. asked is set once a modal QMessageBox has been found. The box fields are
// copied from that box just before it is answered. lastState keeps the state of the last tickDone
// and stays -1 if no tick came.
struct RunResult {
    bool asked = false;
    QString boxTitle, boxText;
    Qt::WindowFlags boxFlags;
    int lastState = -1;
};

// Runs the dialog; `onTick` sees every tick; the run is ended in the end state
// by `end`; the clipboard question is answered with `answer`.
RunResult runDialog(K2IntegTests &d, SimMount &sim, int family, End end,
                    std::function<void(int, int)> onTick = {},
                    QMessageBox::StandardButton answer = QMessageBox::Cancel)
{
    RunResult r;
    // Every run through here uses the fast timings, whatever the defaults are, so the tick counts
    // the tests wait for arrive within milliseconds.
    d.setTimings(fast());
    // The end state keeps ticking (EndStateWaitsForTouchOrEscape counts at least two end ticks).
    // This flag makes the end action fire only on the first of those ticks.
    bool ended = false;
    // The lambda captures r, ended, end and onTick by reference, so it must not outlive this call;
    // the disconnect after exec makes sure of that.
    auto c = QObject::connect(&d, &K2IntegTests::tickDone, [&](int state, int count) {
        r.lastState = state;
        if (onTick) onTick(state, count);
        if ((state == K2IntegTests::MtDone || state == K2IntegTests::KlvDone) && !ended) {
            ended = true;
            if (end == End::Key)
                QTest::keyClick(&d, state == K2IntegTests::MtDone ? Qt::Key_A : Qt::Key_Escape);
            if (end == End::Touch) {
                // Family 100 is ended by a simulated touch in the middle of its range. Other
                // families get status parameter 0x02 set to 0x0001, which SensorTestVerb also uses
                // as the touched sign that closes the end state.
                if (family == 100)
                    sim.touch(100, 2048, 2048);
                else
                    sim.param(family, SimParam::Status, 0x02, 0x0001);
            }
        }
    });
    // The clipboard question is a modal box opened inside exec. It blocks the dialog, so a 5 ms
    // timer running in the same event loop finds it as the active modal widget and answers it.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            r.asked = true;
            r.boxTitle = box->windowTitle();
            r.boxText = box->text();
            r.boxFlags = box->windowFlags();
            // Clicks the button of the kind given as answer. With Ok the report ends up on the
            // clipboard (AllPassReportAndClipboard); the default Cancel leaves the clipboard
            // alone.
            box->button(answer)->click();
        }
    });
    poll.start();
    // A hung run must not hang the suite.
    QTimer::singleShot(30000, &d, [&] {
        ADD_FAILURE() << "run timed out in state " << d.state();
        // reject ends exec, so the failure is recorded and the test moves on instead of blocking
        // the suite.
        d.reject();
    });
    // exec runs a nested event loop. Ticks, the poll timer, the guard and any keys or touches sent
    // from onTick are all handled inside it, and it returns only once the dialog closes.
    d.exec();
    // Needed because IntegKlv tests run the same dialog more than once (IntegKlvBlack,
    // MeansAveraged). Without it, a later run would also call this lambda and touch locals of a
    // call that has returned.
    QObject::disconnect(c);
    return r;
}

QString result(K2IntegTests &d, int id)
{
    // Result text of the row with this id, e.g. "PASS", "FAIL", "WARNING", or "..." for a row not
    // yet judged.
    return d.row(id)->resultLabel()->text();
}
QString finding(K2IntegTests &d, int id)
{
    // Detail text under the row's result. Tests usually compare it whole, but IntegMtCases only
    // checks its start.
    return d.row(id)->detailLabel()->text();
}

// Start of the finding that noise-like MT failures show; OnMaxEqual and OffBelow expect only its
// first part.
const QString kNoise = "Increase air gap between sensor and display, improve grounding, run Basic "
                       "Setup, increase Touch Threshold";
// Message the KLV100 run shows, and the report repeats once, after a failure in its thresholds,
// means or noise counters.
const QString kRecommendation =
    "Recommendations: Increase air gap between sensor and display, improve "
    "grounding,\nrun Basic Setup, increase Touch Threshold and/or reduce "
    "Coarse Sensitivity";

// ---------------------------------------------------------------- MT

TEST(IntegMt, AllPassReportAndClipboard)
{
    // startSim is given the family number; each test builds its own simulated controller.
    auto sim = startSim(200);
    // Status parameter 0x06 set to 0x00C8 (200) is reported as "FR 200" and meets
    // frameRateLimit(200), so Frame Rate passes. FrameRate150 shows that 0x0096 (150) fails for
    // this family.
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    // Seeds the clipboard so that the final equality proves the Ok answer wrote the report, rather
    // than the text being there already.
    QApplication::clipboard()->setText("before");
    K2IntegTests d;
    // The part before '|' becomes the Kelset version and the part after it the library version,
    // trailing space included, as the expected report shows.
    d.setVersions("03.00.07|03.00.07 ");
    QString modeDuring;
    RunResult r = runDialog(
        d, *sim, 200, End::Touch,
        [&](int state, int count) {
            // State 6 is Noise Detection 2. Its third tick reads configuration parameter 0x09
            // while the test mode is switched on.
            if (state == 6 && count == 3)
                modeDuring = QString::fromStdString(sim->param(200, SimParam::Config, 0x09));
        },
        QMessageBox::Ok);
    EXPECT_EQ(modeDuring, "0001");
    EXPECT_TRUE(r.asked);
    EXPECT_EQ(r.boxTitle, "Integration Tests");
    EXPECT_EQ(r.boxText, "Would you like to copy the results to the clipboard ?");
    // The form a window manager reads as "no close function".
    EXPECT_TRUE(r.boxFlags & Qt::CustomizeWindowHint);
    // Qt::CustomizeWindowHint with neither the close button nor the system menu hint is the window
    // manager's "no close function" form, so the question must be answered.
    EXPECT_FALSE(r.boxFlags & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(d.title(), "Integration Tests Complete");
    EXPECT_EQ(d.footer(), "Tests completed, press \"ESC\" key or touch and hold to exit");
    // The list skips ids 4 and 9. In the expected report, the empty lines between groups of rows
    // fall at those places.
    for (int id : {1, 2, 3, 5, 6, 7, 8, 10, 11})
        EXPECT_EQ(result(d, id), "PASS") << id;
    EXPECT_EQ(finding(d, 2), "80 x 48 wire sensor found");
    EXPECT_TRUE(d.message().isEmpty());

    // Pads the name to column 24 and the result to column 34, then adds the rest and "\n". For
    // example, "Full Sensor" (11 characters) gets 13 spaces, and "PASS" then ends at 28, followed
    // by 6 spaces. SensorTestVerbPassesEveryRow reads results with mid(24, 4) because of this
    // layout.
    auto line = [](QString name, QString res, QString rest) {
        while (name.size() < 24)
            name += ' ';
        name += res;
        while (name.size() < 34)
            name += ' ';
        return name + rest + "\n";
    };
    // The header lines end in "\r\n" and each row ends in "\n", exactly as buildReport writes
    // them. Hardware, firmware, bootloader, customization and controller id are the simulated
    // controller's own values, not values set in this test.
    const QString expected =
        "Results of the Kelvane Touchscreen Controller Integration Tests\r\n\r\n"
        "Kelset Version: 03.00.07\r\nLibrary Version: 03.00.07 \r\n"
        "Hardware: A2\r\nFirmware: 2.10.4\r\nBootloader: 1.07\r\nCustomization: 01.00\r\n"
        "ControllerID: 4C4B 3256 3030 0100 0302 0504 \r\n\r\n"
        "\r\n" +
        line("Sensor Detected", "PASS", "Sensor detected OK\r\n\tCell Count 3840") +
        line("Full Sensor", "PASS", "80 x 48 wire sensor found") +
        line("Sensor Integrity", "PASS", "Sensor responding OK\r\n\t  X=0-79, Y=0-47") + "\r\n" +
        line("Noise Detection 1", "PASS",
             "Detected noise levels are OK\r\n\tLiveRows:0 LiveCols:0") +
        line("Noise Detection 2", "PASS",
             "Detected noise levels are OK\r\n\tFTM OnMax:48 OnT:200") +
        line("Noise Detection 3", "PASS",
             "Detected noise levels are OK\r\n\tFTM OffMax 64 OffT 80") +
        line("Noise Rejection", "PASS",
             "Detected noise levels are OK\r\n\tNR #ReSmp 16, Limit 192") +
        "\r\n" + line("Frame Rate", "PASS", "Frame rate is OK\r\n\tFR 200") +
        line("Controller Faults", "PASS", "No controller faults found\r\n\tFlags:0:0");
    // The report is built again on demand. It must match byte for byte what the Ok answer put on
    // the clipboard.
    EXPECT_EQ(d.buildReport(), expected);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    // The test mode was set for the measurement and put back.
    EXPECT_EQ(sim->param(200, SimParam::Config, 0x09), "0000");
}

// name names the test instance; prep changes the simulator before the run; row is the one row this
// case judges; result is its expected text; finding is a prefix of its detail text.
struct MtCase {
    const char *name;
    SimPrep prep;
    int row;
    const char *result;
    QString finding; // prefix
};

class IntegMtCases : public ::testing::TestWithParam<MtCase>
{
};

TEST_P(IntegMtCases, Judged)
{
    const MtCase &c = GetParam();
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    // prep runs after the frame rate is set to a passing value, so a case can still override
    // parameter 0x06 (FrameRate150 does).
    c.prep(*sim);
    K2IntegTests d;
    runDialog(d, *sim, 200, End::Key);
    EXPECT_EQ(result(d, c.row), c.result);
    EXPECT_TRUE(finding(d, c.row).startsWith(c.finding)) << finding(d, c.row).toStdString();
}

// Each pair sits on the two sides of a limit shown in the all-pass report. LiveRows 3 passes and 4
// fails. Resample 0x00C0 (192, the "Limit 192") passes and 0x00C1 (193) fails. Stored OffMax
// 0x0040 (64) passes and 0x003F (63) fails. A status of 0x0051 (81) above OffT 80 fails, and an
// OnMax equal to OnT 200 fails. NarrowWarn's 0x004D (77) gives a finding of 78x48, which warns in
// Full Sensor and fails in Sensor Integrity.
INSTANTIATE_TEST_SUITE_P(
    Limits, IntegMtCases,
    ::testing::Values(
        MtCase{"LiveRows3", [](SimMount &s) { s.param(200, SimParam::Status, 0x04, 0x0003); }, 5,
               "PASS", "Detected noise levels are OK"},
        MtCase{"LiveRows4", [](SimMount &s) { s.param(200, SimParam::Status, 0x04, 0x0004); }, 5,
               "FAIL", kNoise},
        MtCase{"LiveCols4", [](SimMount &s) { s.param(200, SimParam::Status, 0x05, 0x0004); }, 5,
               "FAIL", kNoise},
        MtCase{"OnMaxEqual", [](SimMount &s) { s.param(200, SimParam::Status, 0xE4, 0x00C8); }, 6,
               "FAIL",
               "Increase air gap between sensor and display, improve grounding, run Basic Setup"},
        MtCase{"OffEqual", [](SimMount &s) { s.param(200, SimParam::Config, 0xED, 0x0040); }, 7,
               "PASS", "Detected noise levels are OK"},
        MtCase{"OffBelow", [](SimMount &s) { s.param(200, SimParam::Config, 0xED, 0x003F); }, 7,
               "FAIL",
               "Increase air gap between sensor and display, improve grounding, run Basic Setup"},
        MtCase{"OffStatusLarger", [](SimMount &s) { s.param(200, SimParam::Status, 0xF9, 0x0051); },
               7, "FAIL", "Increase air gap"},
        MtCase{"Resample192", [](SimMount &s) { s.param(200, SimParam::Status, 0x03, 0x00C0); }, 8,
               "PASS", "Detected noise levels are OK"},
        MtCase{"Resample193", [](SimMount &s) { s.param(200, SimParam::Status, 0x03, 0x00C1); }, 8,
               "FAIL", kNoise},
        MtCase{"FrameRate150", [](SimMount &s) { s.param(200, SimParam::Status, 0x06, 0x0096); },
               10, "FAIL", kNoise},
        MtCase{"Fault", [](SimMount &s) { s.param(200, SimParam::Status, 0x0D, 0x0009); }, 11,
               "FAIL", kNoise},
        MtCase{"NarrowWarn", [](SimMount &s) { s.param(200, SimParam::Status, 0x09, 0x004D); }, 2,
               "WARNING", "Reduced number of wires detected (78x48)"},
        MtCase{"NarrowIntegrity", [](SimMount &s) { s.param(200, SimParam::Status, 0x09, 0x004D); },
               3, "FAIL",
               "Some parts of the sensor are not working. Check flexible cable connections"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IntegMt, CellCountZeroEndsRunEarly)
{
    auto sim = startSim(200);
    // Status parameter 0x07 at 0 (the all-pass report shows a cell count of 3840 there) fails
    // Sensor Detected, and the run goes straight to MtDone.
    sim->param(200, SimParam::Status, 0x07, 0x0000);
    K2IntegTests d;
    RunResult r = runDialog(d, *sim, 200, End::Key);
    EXPECT_TRUE(r.asked);
    EXPECT_EQ(d.state(), K2IntegTests::MtDone);
    EXPECT_EQ(result(d, 1), "FAIL");
    EXPECT_EQ(finding(d, 1), "Check flexible cable connections between sensor and controller");
    // Rows that were never judged keep the placeholder result "..." and finding ":::"; the report
    // pads them like any other row.
    for (int id : {2, 3, 5, 6, 7, 8, 10, 11}) {
        EXPECT_EQ(result(d, id), "...");
        EXPECT_EQ(finding(d, id), ":::");
    }
    const QString report = d.buildReport();
    // "Full Sensor" padded to 24, "..." ending at 27, then 7 spaces to column 34, so placeholders
    // follow the same layout as judged rows.
    EXPECT_TRUE(report.contains("Full Sensor             ...       :::\n"));
    EXPECT_FALSE(report.contains("Kelset Version")); // never given versions
}

TEST(IntegMt, EscapeMidwayRestoresModeWithoutQuestion)
{
    auto sim = startSim(200);
    // The mode is set to 0003 before the run, so the put back must write the value read at the
    // start, not a fixed 0000.
    sim->param(200, SimParam::Config, 0x09, 0x0003);
    K2IntegTests d;
    RunResult r = runDialog(d, *sim, 200, End::None, [&](int state, int count) {
        if (state == 6 && count == 2) {
            EXPECT_EQ(sim->param(200, SimParam::Config, 0x09), "0001");
            QTest::keyClick(&d, Qt::Key_Escape);
        }
    });
    // Escape before the end state closes the dialog without the clipboard question and without
    // offering the report, and the state stays at 6.
    EXPECT_FALSE(r.asked);
    EXPECT_FALSE(d.offeredReport());
    EXPECT_EQ(d.state(), 6);
    EXPECT_EQ(sim->param(200, SimParam::Config, 0x09), "0003");
}

// The MT rows, in order.
const std::vector<int> kMtRows = {1, 2, 3, 5, 6, 7, 8, 10, 11};

// A read that fails is no value: the checks it feeds fail with "Failed to
// retrieve data", the others are judged as ever.
struct MtReadCase {
    const char *name;
    // Failures are injected inside onTick, so they hit the reads of the ticks that follow this
    // one.
    int state, count; // the tick after which the reads fail
    const char *attr; // statusDATA or configDATA
    int reads;        // how many of the next reads fail
    // Rows expected to fail with "Failed to retrieve data"; every other row in kMtRows must still
    // pass.
    std::vector<int> failed;
};

// Gives gtest the case name to print instead of a byte dump of the struct.
void PrintTo(const MtReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class IntegMtFailedRead : public ::testing::TestWithParam<MtReadCase>
{
};

TEST_P(IntegMtFailedRead, FailsTheChecksItFeeds)
{
    const MtReadCase &c = GetParam();
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    K2IntegTests d;
    runDialog(d, *sim, 200, End::Key, [&](int state, int count) {
        if (state == c.state && count == c.count)
            sim->inject(settingsDir(200) + c.attr, EIO, unsigned(c.reads), SimOp::Read);
    });
    for (int id : kMtRows) {
        const bool failed = std::find(c.failed.begin(), c.failed.end(), id) != c.failed.end();
        EXPECT_EQ(result(d, id), failed ? "FAIL" : "PASS") << id;
        if (failed) {
            EXPECT_EQ(finding(d, id), "Failed to retrieve data") << id;
        }
    }
    EXPECT_EQ(d.title(), "Integration Tests Complete");
    EXPECT_TRUE(d.message().isEmpty()) << d.message().toStdString();
    // Failed reads do not stop the put back: the test mode is back to 0000 after each case.
    EXPECT_EQ(sim->param(200, SimParam::Config, 0x09), "0000");
}

// One read can feed several checks: a cell count that cannot be read fails rows 1, 3 and 8. Two
// failed reads at OnMax fail both OnMax and OffMax (rows 6 and 7).
INSTANTIATE_TEST_SUITE_P(
    Reads, IntegMtFailedRead,
    ::testing::Values(MtReadCase{"CellCount", 1, 2, "statusDATA", 1, {1, 3, 8}},
                      MtReadCase{"FirstColumn", 1, 3, "statusDATA", 1, {2, 3}},
                      MtReadCase{"LiveRows", 5, 4, "statusDATA", 1, {5}},
                      MtReadCase{"Flags", 6, 1, "statusDATA", 1, {11}},
                      MtReadCase{"OnMax", 6, 3, "statusDATA", 1, {6}},
                      MtReadCase{"OnMaxAndOffMax", 6, 3, "statusDATA", 2, {6, 7}},
                      MtReadCase{"StoredOffMax", 6, 2, "configDATA", 1, {7}},
                      MtReadCase{"ResampleCount", 7, 1, "statusDATA", 1, {8}},
                      MtReadCase{"FrameRate", 9, 1, "statusDATA", 1, {10}}),
    [](const auto &info) { return std::string(info.param.name); });

// Without the mode it had, the mode could not be put back: the test mode is
// not switched on, and what it would have measured fails.
TEST(IntegMt, UnreadModeIsNotSwitched)
{
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    K2IntegTests d;
    runDialog(d, *sim, 200, End::Key, [&](int state, int count) {
        if (state == 6 && count == 1) {
            // Clearing the log here means settingWrites only sees writes from after the failed
            // mode read.
            sim->clearLog();
            sim->inject(settingsDir(200) + "configDATA", EIO, 1, SimOp::Read);
        }
    });
    // No write to configuration parameter 9 at all: neither the switch to the test mode nor a put
    // back.
    EXPECT_TRUE(only(settingWrites(*sim), {"config 09"}).empty());
    for (int id : {6, 7}) {
        EXPECT_EQ(result(d, id), "FAIL") << id;
        EXPECT_EQ(finding(d, id), "Failed to retrieve data") << id;
    }
    // With nothing switched, there is nothing to put back, so no failed restore is recorded.
    EXPECT_FALSE(d.restoreFailed());
}

// The controller gone mid-run, unplugged or in its bootloader: the check
// that finds it fails and names it, no check is judged after it, and the
// screen and the report say so, with the test mode it could not put back.
struct MtLossCase {
    const char *name;
    // Runs inside onTick at the given tick, so the loss happens in the middle of the run.
    SimPrep prep;     // what takes it away
    int state, count; // the tick after which it goes
    int row;          // the check that finds it
    const char *said;
    // True only where the loss comes while the test mode is on and the controller is gone, so the
    // put back cannot reach it.
    bool modeLeft; // gone while in the test mode
};

void PrintTo(const MtLossCase &c, std::ostream *os)
{
    *os << c.name;
}

class IntegMtLoss : public ::testing::TestWithParam<MtLossCase>
{
};

TEST_P(IntegMtLoss, NamedAndNothingPassesAfterIt)
{
    const MtLossCase &c = GetParam();
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    K2IntegTests d;
    RunResult r = runDialog(d, *sim, 200, End::Key, [&](int state, int count) {
        if (state == c.state && count == c.count) c.prep(*sim);
    });
    EXPECT_TRUE(r.asked);
    for (int id : kMtRows) {
        if (id < c.row) {
            // Rows before the one that finds the loss pass; rows after it are never judged and
            // keep "...". The losing row itself is checked below.
            EXPECT_EQ(result(d, id), "PASS") << id;
        } else if (id > c.row) {
            EXPECT_EQ(result(d, id), "...") << id;
        }
    }
    EXPECT_EQ(result(d, c.row), "FAIL");
    EXPECT_EQ(finding(d, c.row), c.said);
    EXPECT_EQ(d.title(), "Integration Tests Stopped");
    // The loss line names the finding and the MT descriptor's name for the row that found it.
    const QString loss = QString("%1 during %2: the tests after it were not run")
                             .arg(c.said, K2IntegTests::mtDescriptors().at(c.row).name);
    const QString mode = "The test mode could not be put back (configuration parameter 9): No "
                         "such device";
    // When the mode was left, its line comes first and is joined to the loss line with "\n". The
    // ENODEV reason reads "No such device".
    EXPECT_EQ(d.message(), c.modeLeft ? mode + "\n" + loss : loss);
    EXPECT_EQ(d.restoreFailed(), c.modeLeft);
    // The report ends with three blank line pairs, then the screen message and "\r\n".
    EXPECT_TRUE(d.buildReport().endsWith("\r\n\r\n\r\n" + d.message() + "\r\n"));
}

// The driver's list of connected screens for family 200. The last two loss cases write it to show
// a loss with or without the directory.
const std::string kScreens = driverInfoDir(200) + "driver_connected_screens";

// Only losses in Noise Detection 2's second tick leave the mode set. ListedAsNone keeps the
// directory, so the put back still works there. Losses at state 10 or state 2 come after the put
// back or before the switch.
INSTANTIATE_TEST_SUITE_P(
    Losses, IntegMtLoss,
    ::testing::Values(
        MtLossCase{"UnpluggedInNoiseDetection2", [](SimMount &s) { s.mode(200, SimMode::None); }, 6,
                   2, 6, "Controller disconnected", true},
        MtLossCase{"BootloaderInNoiseDetection2", [](SimMount &s) { s.mode(200, SimMode::Bl); }, 6,
                   2, 6, "Controller in bootloader mode", true},
        MtLossCase{"UnpluggedBeforeControllerFaults",
                   [](SimMount &s) { s.mode(200, SimMode::None); }, 10, 1, 11,
                   "Controller disconnected", false},
        MtLossCase{"BootloaderBeforeSensorIntegrity", [](SimMount &s) { s.mode(200, SimMode::Bl); },
                   2, 1, 3, "Controller in bootloader mode", false},
        // Either sign of a loss is one: the driver's list says nothing is
        // connected though the directory is still there (the test mode
        // goes back), or the directory went while the list still names it.
        MtLossCase{"ListedAsNoneWithItsDirectory", [](SimMount &s) { s.set(kScreens, "0"); }, 6, 2,
                   6, "Controller disconnected", false},
        MtLossCase{"DirectoryGoneWhileListed",
                   [](SimMount &s) {
                       // The list still names the controller while its directory goes, which also
                       // counts as a disconnection.
                       s.set(kScreens, "1,USB200");
                       s.mode(200, SimMode::None);
                   },
                   6, 2, 6, "Controller disconnected", true}),
    [](const auto &info) { return std::string(info.param.name); });

// A test mode that could not be put back is named on the screen as on
// standard error; the checks stand.
TEST(IntegMt, TestModeNotPutBackIsNamed)
{
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    K2IntegTests d;
    runDialog(d, *sim, 200, End::Key, [&](int state, int count) {
        if (state == 6 && count == 3)
            sim->inject(settingsDir(200) + "configDATA", EIO, 1, SimOp::Write);
    });
    EXPECT_TRUE(d.restoreFailed());
    EXPECT_EQ(d.message(),
              "The test mode could not be put back (configuration parameter 9): Input/output "
              "error");
    EXPECT_EQ(d.title(), "Integration Tests Complete");
    for (int id : kMtRows)
        EXPECT_EQ(result(d, id), "PASS") << id;
}

// The test mode Noise Detection 2 switches is put back as a step of the
// run; a put back refused there is said and tried again when the dialog
// ends, and one that takes is not written again.
struct MtPutBackCase {
    const char *name;
    int refused;   // configDATA writes refused from tick 3 of Noise Detection 2 on
    bool closeAt2; // the window closed by its manager while the test mode is on
    int said;      // times standard error says it
    const char *modeAfter;
};

void PrintTo(const MtPutBackCase &c, std::ostream *os)
{
    *os << c.name;
}

class IntegMtPutBack : public ::testing::TestWithParam<MtPutBackCase>
{
};

TEST_P(IntegMtPutBack, SaidAndTriedAgainAtTheEnd)
{
    const MtPutBackCase &c = GetParam();
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x06, 0x00C8);
    // Clearing the log makes settingWrites count only this run's writes.
    sim->clearLog();
    K2IntegTests d;
    auto inject = [&] {
        sim->inject(settingsDir(200) + "configDATA", EIO, unsigned(c.refused), SimOp::Write);
    };
    ::testing::internal::CaptureStderr();
    RunResult r = runDialog(d, *sim, 200, End::Key, [&](int state, int count) {
        if (state != 6) return;
        // A close by the window manager at tick 2, while the test mode is on, ends the run without
        // the clipboard question. The one refused write then hits the put back the close leads to.
        if (c.closeAt2 && count == 2) {
            inject();
            d.close();
        } else if (!c.closeAt2 && count == 3 && c.refused > 0) {
            inject();
        }
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line = "kelset: the test mode could not be put back (configuration "
                             "parameter 9): Input/output error\n";
    std::string expected;
    // The expected stderr is the same line repeated `said` times, once for each refused put back.
    for (int i = 0; i < c.said; ++i)
        expected += line;
    EXPECT_EQ(err, expected);
    EXPECT_EQ(d.restoreFailed(), c.said > 0);
    EXPECT_EQ(r.asked, !c.closeAt2);
    EXPECT_EQ(sim->param(200, SimParam::Config, 0x09), c.modeAfter);
    // Switched on once, and back once where the put back took.
    const auto modeWrites = only(settingWrites(*sim), {"config 09"});
    std::vector<std::string> want = {"config 09=0001"};
    if (std::string(c.modeAfter) == "0000") want.push_back("config 09=0000");
    EXPECT_EQ(modeWrites, want);
    if (c.said > 0 && !c.closeAt2) {
        EXPECT_EQ(d.message(), "The test mode could not be put back (configuration parameter 9): "
                               "Input/output error");
    }
}

// One refused write is said once and retried when the dialog ends, which takes. Two refused writes
// are said twice and leave 0001. After a close, the single put back is refused, said once and not
// tried again.
INSTANTIATE_TEST_SUITE_P(
    PutBacks, IntegMtPutBack,
    ::testing::Values(MtPutBackCase{"TakesAtOnce", 0, false, 0, "0000"},
                      MtPutBackCase{"RefusedOnceTakesAtTheEnd", 1, false, 1, "0000"},
                      MtPutBackCase{"RefusedAtTheStepAndTheEnd", 2, false, 2, "0001"},
                      MtPutBackCase{"RefusedAtTheDialogsEndAfterAClose", 1, true, 1, "0001"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(IntegMt, DetailsOnScreenOnlyWhenAsked)
{
    for (bool details : {false, true}) {
        auto sim = startSim(200);
        // Status parameter 0x0D at 0x0008 appears as "Flags:8:0" in the report and fails
        // Controller Faults, as the Fault case does with 0x0009.
        sim->param(200, SimParam::Status, 0x0D, 0x0008);
        K2IntegTests d;
        d.setShowDetails(details);
        runDialog(d, *sim, 200, End::Key);
        // Detail lines reach the screen only when details are shown. The report carries them
        // either way, once each.
        EXPECT_EQ(finding(d, 5).contains("\r\n\tLiveRows:0 LiveCols:0"), details);
        EXPECT_EQ(finding(d, 6).contains("\tFTMode 0 StatOr:8"), details);
        // Flags never reach the screen, but the report.
        EXPECT_EQ(finding(d, 11), kNoise);
        const QString report = d.buildReport();
        EXPECT_EQ(report.count("LiveRows:0 LiveCols:0"), 1);
        EXPECT_TRUE(report.contains("\r\n\tFlags:8:0\n"));
    }
}

TEST(IntegMt, Family300TimingAndLimits)
{
    auto sim = startSim(300);
    // Family 300 values: a cell count of 0x0F00 (3840), column and row ranges ending at 0x004F and
    // 0x002F, and a frame rate of 0x0096 (150).
    for (auto [id, value] : {std::pair{0x07u, 0x0F00u},
                             {0x08u, 0x0000u},
                             {0x09u, 0x004Fu},
                             {0x0Au, 0x0000u},
                             {0x0Bu, 0x002Fu},
                             {0x06u, 0x0096u}})
        sim->param(300, SimParam::Status, id, value);
    K2IntegTests d;
    QStringList countdown;
    runDialog(d, *sim, 300, End::Key, [&](int state, int) {
        if (state == 1) countdown << finding(d, 1);
    });
    // Family 300 spends 13 ticks in state 1. The countdown starts at "(12)", and the twelfth tick
    // shows the text without a count.
    ASSERT_EQ(countdown.size(), 13);
    EXPECT_EQ(countdown.first(), "Equalizing sensor .. (12)");
    EXPECT_EQ(countdown[11], "Equalizing sensor");
    EXPECT_EQ(result(d, 2), "WARNING");
    // With these ranges the finding names 80x48, yet for this family the row is a WARNING.
    EXPECT_EQ(finding(d, 2), "Reduced number of wires detected (80x48)");
    EXPECT_EQ(result(d, 10), "PASS");
    EXPECT_EQ(K2IntegTests::frameRateLimit(300), 150);
    EXPECT_EQ(K2IntegTests::frameRateLimit(200), 200);
    // 150 for family 300, 200 for family 200, and 50 for a family not listed such as 7.
    EXPECT_EQ(K2IntegTests::frameRateLimit(7), 50);
}

TEST(IntegMt, SensorTestVerb)
{
    auto sim = startSim(200);
    sim->param(200, SimParam::Status, 0x07, 0x0000);
    sim->param(200, SimParam::Status, 0x02, 0x0001); // touched: the end state closes at once
    // runVerb builds its own dialog, so the fast timings must be made the default; they are put
    // back at the end so later tests start from IntegTimings{}.
    K2IntegTests::setDefaultTimings(fast());
    bindProcedureVerbs();
    bool asked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked = true;
            box->button(QMessageBox::Cancel)->click();
        }
    });
    poll.start();
    // The verb returns 0 even though Sensor Detected fails here, and it still asks the clipboard
    // question.
    EXPECT_EQ(runVerb("SENSOR_TEST", {"SENSOR_TEST"}), 0);
    EXPECT_TRUE(asked);
    K2IntegTests::setDefaultTimings(IntegTimings{});
}

// klvsim's controllers as they start are healthy: SENSOR_TEST passes every
// row, and the report the user copies also reaches standard output.
TEST(IntegDefaults, SensorTestVerbPassesEveryRow)
{
    K2IntegTests::setDefaultTimings(fast());
    bindProcedureVerbs();
    for (int family : {100, 200, 300}) {
        SCOPED_TRACE(family);
        auto sim = startSim(family);
        std::unique_ptr<ControllerStats> stats;
        if (family == 100) stats = std::make_unique<ControllerStats>();
        // Family 100 reads its frames through the global stats object, so one is created for that
        // family; the global is cleared again before the object is destroyed.
        g_controllerStats = stats.get();
        const int end = family == 100 ? K2IntegTests::KlvDone : K2IntegTests::MtDone;
        bool asked = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                asked = true;
                box->button(QMessageBox::Ok)->click();
            } else if (auto *d = qobject_cast<K2IntegTests *>(w); d && d->state() == end) {
                QTest::keyClick(d, Qt::Key_Escape);
            }
        });
        poll.start();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(runVerb("SENSOR_TEST", {"SENSOR_TEST"}), 0);
        const QString out = QString::fromStdString(::testing::internal::GetCapturedStdout());
        g_controllerStats = nullptr;
        EXPECT_TRUE(asked);
        ASSERT_TRUE(
            out.startsWith("Results of the Kelvane Touchscreen Controller Integration Tests\r\n"))
            << out.toStdString();
        EXPECT_EQ(out, QApplication::clipboard()->text());
        // Judged rows follow the ControllerID line; the header lines before it are left out of the
        // count.
        const QString rows = out.mid(out.indexOf("ControllerID: "));
        int judged = 0;
        for (const QString &line : rows.split('\n')) {
            // Skips lines too short to hold a result, the tab-indented detail lines and the
            // ControllerID line, leaving the one line per judged row.
            if (line.size() < 28 || line.startsWith("\t") || line.startsWith("ControllerID"))
                continue;
            ++judged;
            EXPECT_EQ(line.mid(24, 4), "PASS") << line.toStdString();
        }
        // Nine judged rows for every family: 1, 2, 3, 5, 6, 7, 8, 10, 11 for MT, and 16, 18, 19,
        // 20, 22, 23, 25, 26, 27 for KLV100.
        EXPECT_EQ(judged, 9) << out.toStdString();
        EXPECT_FALSE(out.contains("Recommendations"));
    }
    K2IntegTests::setDefaultTimings(IntegTimings{});
}

// ---------------------------------------------------------------- dialog

// Records the window flags and state the dialog has when it is first shown.
struct FirstShow : QObject {
    bool seen = false;
    Qt::WindowFlags flags;
    Qt::WindowStates states;
    bool modal = false;
    // Only the first Show is recorded, so later shows cannot overwrite what the dialog looked like
    // at the start. Returning false lets the event reach the dialog.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && !seen) {
            auto *w = static_cast<QWidget *>(o);
            seen = true;
            flags = w->windowFlags();
            states = w->windowState();
            modal = w->isModal();
        }
        return false;
    }
};

TEST(IntegDialog, ShownFramelessAndFullScreenFromTheStart)
{
    auto sim = startSim(200);
    K2IntegTests d;
    FirstShow first;
    d.installEventFilter(&first);
    RunResult r =
        runDialog(d, *sim, 200, End::None, [&](int, int) { QTest::keyClick(&d, Qt::Key_Escape); });
    ASSERT_TRUE(first.seen);
    EXPECT_TRUE(first.flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(first.states.testFlag(Qt::WindowFullScreen));
    EXPECT_TRUE(first.modal);
    EXPECT_EQ(r.lastState, 0);
}

TEST(IntegDialog, VersionsAndPanel)
{
    K2IntegTests d;
    // Text after a second '|' plays no part in either version.
    d.setVersions("a|b|c");
    EXPECT_EQ(d.appVersion(), "a");
    EXPECT_EQ(d.libraryVersion(), "b");
    d.setVersions("plain");
    EXPECT_EQ(d.appVersion(), "plain");
    // Without a '|', the whole string is the app version and the library version reads "Unknown".
    EXPECT_EQ(d.libraryVersion(), "Unknown");
    d.resize(1920, 1080);
    // grab forces the layout, so the panel is computed for 1920 x 1080.
    d.grab();
    EXPECT_EQ(d.panelMarginValue(), 270);
    // A margin of 270 on every side: right 1920 - 270 = 1650 and bottom 1080 - 270 = 810.
    EXPECT_EQ(d.panel(), QRect(QPoint(270, 270), QPoint(1650, 810)));
}

// ---------------------------------------------------------------- KLV100

class IntegKlv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = startSim(100);
        // Family 100 sensor with a base of 0 and no noise, so every frame check starts quiet.
        sim->sensor(100, 0, 0);
        ASSERT_EQ(set_touch_thresholds(0x20, 0x64), 0); // upper 100
        stats = std::make_unique<ControllerStats>();
        // The fixture's d is declared after stats, so it is destroyed first and never holds a
        // pointer to freed stats.
        d.setControllerStats(stats.get());
    }
    std::unique_ptr<SimMount> sim;
    std::unique_ptr<ControllerStats> stats;
    K2IntegTests d;
};

TEST_F(IntegKlv, QuietSensorPasses)
{
    d.setVersions("03.00.07|03.00.07 ");
    RunResult r = runDialog(d, *sim, 100, End::Key);
    EXPECT_TRUE(r.asked);
    for (int id : {16, 18, 19, 20, 22, 23, 25, 26, 27})
        EXPECT_EQ(result(d, id), "PASS") << id;
    EXPECT_EQ(finding(d, 16), "40 seconds raw data retrieved");
    // The white capture's frames are counted in the given stats and the black capture's in the
    // dialog's own blackStatistics.
    const int w = stats->frameCount(), b = d.blackStatistics()->frameCount();
    EXPECT_GT(w, 0);
    EXPECT_GT(b, 0);
    EXPECT_EQ(d.row(18)->pendingDetails(),
              QString("\r\n\tZero frames with touch over 70% after %1 frames. "
                      "Zero frames with touch over 70% after %2 frames.")
                  .arg(w)
                  .arg(b));
    EXPECT_EQ(d.row(22)->pendingDetails(), "\r\n\tMeans:       0.00 &  0.00\tMeans:  0.00 &  0.00");
    EXPECT_FALSE(stats->rawMode());
    // After a full run the raw mode is off both in the stats and in the simulated raw_mode file.
    EXPECT_EQ(sim->get(kDev100 + "raw_mode"), "00");
    EXPECT_EQ(K2IntegTests::controllerId(), "KLV1-00A3-5F21-7C90");
    const QString report = d.buildReport();
    const int at =
        report.indexOf("ControllerID: KLV1-00A3-5F21-7C90\r\n\r\nCapture Data Test       PASS");
    ASSERT_GE(at, 0);
    EXPECT_TRUE(report.contains(" frames received.\n\r\n\r\n\r\n\r\n70% Threshold"));
    EXPECT_TRUE(report.contains("\r\n\tDelta:          "));
    EXPECT_TRUE(report.contains("\r\n\tBaseline:       "));
    EXPECT_TRUE(report.contains("\r\n\tInitial values: "));
    EXPECT_FALSE(report.contains("Recommendations"));
}

struct BlackTouch {
    int level;
    const char *r70, *r50, *r30;
    // message is true where a FAIL is expected and the recommendation must be shown.
    bool message;
};

void PrintTo(const BlackTouch &c, std::ostream *os)
{
    *os << "level " << c.level;
}

class IntegKlvBlack : public IntegKlv, public ::testing::WithParamInterface<BlackTouch>
{
};

TEST_P(IntegKlvBlack, ThresholdsOnBlackScreenOnly)
{
    const BlackTouch &c = GetParam();
    // A quiet run first: the 50% result of the last run must not decide the
    // 70% test of this one.
    runDialog(d, *sim, 100, End::Key);
    ASSERT_EQ(result(d, 19), "PASS");
    runDialog(d, *sim, 100, End::Key, [&](int state, int count) {
        // State 15 is the black capture; one touch at the given level on its first tick.
        if (state == 15 && count == 1) sim->touch(100, 2048, 2048, c.level);
    });
    EXPECT_EQ(result(d, 18), c.r70);
    EXPECT_EQ(result(d, 19), c.r50);
    EXPECT_EQ(result(d, 20), c.r30);
    EXPECT_EQ(finding(d, 20), "Signals detected above 30% Threshold");
    // Only the black capture sees the touch, so the white stats have no frame over 30%.
    EXPECT_EQ(stats->over30Count(), 0);
    EXPECT_GT(d.blackStatistics()->over30Count(), 0);
    EXPECT_TRUE(d.row(20)->pendingDetails().startsWith(
        QString("\r\n\tZero frames with touch over 30% after %1 frames. ")
            .arg(stats->frameCount())));
    // Signal Activity may fail on a touched screen; only the thresholds decide here.
    if (!c.message) {
        EXPECT_EQ(result(d, 23) == "FAIL", !d.message().isEmpty());
    } else {
        EXPECT_EQ(d.message(), kRecommendation);
        EXPECT_EQ(d.buildReport().count("Recommendations"), 1);
    }
}

// Level 40 only warns at 30%. Level 60 also fails 50%. Level 80 fails all three thresholds.
INSTANTIATE_TEST_SUITE_P(Levels, IntegKlvBlack,
                         ::testing::Values(BlackTouch{40, "PASS", "PASS", "WARNING", false},
                                           BlackTouch{60, "PASS", "FAIL", "FAIL", true},
                                           BlackTouch{80, "FAIL", "FAIL", "FAIL", true}));

TEST_F(IntegKlv, MeansAveraged)
{
    for (auto [black, verdict] : {std::pair{6, "PASS"}, std::pair{7, "FAIL"}}) {
        // The white capture runs with a base of 4; the black base is switched at the first tick of
        // state 15.
        sim->sensor(100, 4);
        runDialog(d, *sim, 100, End::Key, [&](int state, int count) {
            if (state == 15 && count == 1) sim->sensor(100, unsigned(black));
        });
        // A black base of 6 still passes the averaged means and 7 fails, while a constant base
        // keeps Signal Activity passing.
        EXPECT_EQ(result(d, 22), verdict) << black << d.row(22)->pendingDetails().toStdString();
        EXPECT_EQ(result(d, 23), "PASS") << d.row(23)->pendingDetails().toStdString();
    }
    EXPECT_EQ(finding(d, 22), "Average values are high");
    // After the loop, d holds the failing run with base 7, whose message is the recommendation.
    EXPECT_EQ(d.message(), kRecommendation);
}

TEST_F(IntegKlv, NoiseCountersAgainstBaseline)
{
    struct C {
        const char *counter;
        int row;
        const char *finding;
    };
    for (const C &c : {C{"nae5", 25, "Noise Detected"},
                       C{"eqe", 26, "Unexpected sensor equalisations have occurred"},
                       C{"nre", 27, "Noise recovery events occurring"}}) {
        runDialog(d, *sim, 100, End::Key, [&](int state, int count) {
            // One count added at the first tick of state 14 is measured against the counter's
            // value before it, and only its own row fails.
            if (state == 14 && count == 1) sim->counterAdd(100, c.counter, 1);
        });
        EXPECT_EQ(result(d, c.row), "FAIL") << c.counter;
        EXPECT_EQ(finding(d, c.row), c.finding);
        for (int other : {25, 26, 27})
            if (other != c.row) {
                EXPECT_EQ(result(d, other), "PASS") << c.counter << " " << other;
            }
        EXPECT_EQ(d.message(), kRecommendation);
    }
}

TEST_F(IntegKlv, EscapeLeavesRawMode)
{
    // Escape at tick 2 of states 13 and 14 is taken before the raw mode is switched off in the
    // run.
    for (int at : {13, 14}) {
        RunResult r = runDialog(d, *sim, 100, End::None, [&](int state, int count) {
            if (state == at && count == 2) QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_FALSE(r.asked);
        EXPECT_FALSE(stats->rawMode()) << at;
        EXPECT_EQ(sim->get(kDev100 + "raw_mode"), "00") << at;
    }
}

// The captures' raw mode, switched on in each tick of Initialise and off by
// Capture Data Test: a write that leaves it wrong is said with its reason, on
// standard error and under the rows, the run counts as failed, and what is
// left switched is tried again when the dialog ends.
struct KlvSwitchCase {
    const char *name;
    // A state of 0 means the refused writes are armed before the dialog starts.
    int state, count; // the tick after which raw_mode writes are refused; 0: before the run
    int refused;
    std::string err; // standard error, whole
    QString note;    // under the rows, "" for none
    const char *modeAfter;
    bool frames; // the frames were captured
};

void PrintTo(const KlvSwitchCase &c, std::ostream *os)
{
    *os << c.name;
}

class IntegKlvSwitch : public IntegKlv, public ::testing::WithParamInterface<KlvSwitchCase>
{
};

TEST_P(IntegKlvSwitch, SaidAndTriedAgain)
{
    const KlvSwitchCase &c = GetParam();
    auto inject = [&] {
        sim->inject(kDev100 + "raw_mode", EIO, unsigned(c.refused), SimOp::Write);
    };
    // With state 0 no tick ever matches, so this is the only place such a case arms the failures.
    if (c.state == 0) inject();
    ::testing::internal::CaptureStderr();
    RunResult r = runDialog(d, *sim, 100, End::Key, [&](int state, int count) {
        if (state == c.state && count == c.count) inject();
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_TRUE(r.asked);
    // A failed restore is recorded exactly when standard error said something.
    EXPECT_EQ(d.restoreFailed(), !c.err.empty());
    EXPECT_EQ(d.message(), c.note);
    EXPECT_EQ(sim->get(std::string(kDev100) + "raw_mode"), c.modeAfter);
    for (int id : {16, 18, 19, 20, 22, 23})
        EXPECT_EQ(result(d, id), c.frames ? "PASS" : "FAIL") << id;
    // The note, when present, closes the report.
    EXPECT_EQ(d.buildReport().endsWith(c.note + "\r\n"), !c.note.isEmpty());
}

const std::string kOffRefused =
    "kelset: the raw mode could not be switched off (raw_mode): Input/output error\n";
const QString kOffNote = "The raw mode could not be switched off (raw_mode): Input/output error";

// A switch-off refused once is retried when the dialog ends and takes ("00"); refused twice it
// stays "01" and is said twice. The refused last switch-on leaves the mode an earlier tick set,
// which the capture still switches off. Three refused writes before the run mean no switch-on
// takes, so no frames are captured and every frame row fails.
INSTANTIATE_TEST_SUITE_P(
    RawMode, IntegKlvSwitch,
    ::testing::Values(
        KlvSwitchCase{"CaptureSwitchOffRefusedOnce", 15, 20, 1, kOffRefused, kOffNote, "00", true},
        KlvSwitchCase{"CaptureSwitchOffRefusedAtTheEndToo", 15, 20, 2, kOffRefused + kOffRefused,
                      kOffNote, "01", true},
        // A refused write leaves the mode as an earlier one made it.
        KlvSwitchCase{"LastSwitchOnRefused", 13, 2, 1, "", "", "00", true},
        KlvSwitchCase{"EverySwitchOnRefused", 0, 0, 3,
                      "kelset: the raw mode could not be switched on (raw_mode): Input/output "
                      "error\n",
                      "The raw mode could not be switched on (raw_mode): Input/output error", "00",
                      false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(IntegKlv, EndStateWaitsForTouchOrEscape)
{
    int endTicks = 0;
    RunResult r = runDialog(d, *sim, 100, End::Touch, [&](int state, int) {
        // Key A on the first end tick does nothing on KLV100. The touch sent by runDialog on that
        // same tick ends the run on a later tick.
        if (state == K2IntegTests::KlvDone && ++endTicks == 1) QTest::keyClick(&d, Qt::Key_A);
    });
    EXPECT_TRUE(r.asked);
    EXPECT_GE(endTicks, 2); // the key did nothing; the touch ended it
}

TEST_F(IntegKlv, NoFramesFailsEveryTestOfTheFrames)
{
    // From the start (neither screen) or from the end of the white capture
    // (the black screen only).
    for (int from : {13, 14}) {
        SCOPED_TRACE(from);
        runDialog(d, *sim, 100, End::Key, [&](int state, int count) {
            // From 13, reads fail from the first tick of Initialise; from 14, from the last tick
            // of the white capture, so only the black capture is starved.
            if (state == from && count == (from == 13 ? 1 : 20))
                sim->inject(kDev100 + "raw_data", EIO, 100000, SimOp::Read);
        });
        sim->inject(kDev100 + "raw_data", EIO, 0, SimOp::Read);
        EXPECT_EQ(d.blackStatistics()->frameCount(), 0);
        // White frames exist only when the failures start at state 14.
        EXPECT_EQ(stats->frameCount() > 0, from == 14);
        for (int id : {16, 18, 19, 20, 22, 23}) {
            EXPECT_EQ(result(d, id), "FAIL") << id;
            EXPECT_EQ(finding(d, id), "No raw sensor data retrieved") << id;
        }
        // The Capture Data Test details end with the black frame count, 0 here.
        EXPECT_TRUE(d.row(16)->pendingDetails().endsWith(" & 0 frames received."));
        // The noise counters do not come from the frames.
        for (int id : {25, 26, 27})
            EXPECT_EQ(result(d, id), "PASS") << id;
    }
}

TEST_F(IntegKlv, SignalActivity)
{
    // Noise of 0 to N around a base of 0: a deviation of about 1.4 for 4,
    // about 3.2 for 10.
    for (auto [noise, verdict] : {std::pair{4, "PASS"}, std::pair{10, "FAIL"}}) {
        SCOPED_TRACE(noise);
        // A base of 0 with noise up to the given amount.
        sim->sensor(100, 0, unsigned(noise));
        runDialog(d, *sim, 100, End::Key);
        EXPECT_EQ(result(d, 23), verdict) << d.row(23)->pendingDetails().toStdString();
        EXPECT_EQ(finding(d, 23),
                  verdict == QString("PASS") ? "Signal activity OK" : "Signal activity too high");
        // The message appears only when Signal Activity fails.
        EXPECT_EQ(d.message().isEmpty(), verdict == QString("PASS"));
    }
}

TEST_F(IntegKlv, NoiseReportThatCannotBeReadFails)
{
    runDialog(d, *sim, 100, End::Key, [&](int state, int) {
        // One failed read of noise_report is armed on every tick of state 24.
        if (state == 24) sim->inject(kDev100 + "noise_report", EIO, 1, SimOp::Read);
    });
    for (int id : {25, 26, 27}) {
        EXPECT_EQ(result(d, id), "FAIL") << id;
        EXPECT_EQ(finding(d, id), "Failed to retrieve data") << id;
    }
    // A counter that could not be read fails its row, but brings no recommendation.
    EXPECT_TRUE(d.message().isEmpty());
}

// On a screen narrower than a row and its insets (the offscreen 800 x 600,
// like a 4:3 screen) every row still ends inside the panel.
TEST(IntegScreen, RowsFitThePanelWidth)
{
    for (int family : {200, 100}) {
        SCOPED_TRACE(family);
        auto sim = startSim(family);
        std::unique_ptr<ControllerStats> stats;
        K2IntegTests d;
        if (family == 100) {
            stats = std::make_unique<ControllerStats>();
            d.setControllerStats(stats.get());
        }
        int rows = 0;
        runDialog(d, *sim, family, End::None, [&](int, int) {
            d.grab();
            const QRect panel = d.panel();
            // The panel minus its 20 px insets must be narrower than 920, or the test would not be
            // checking a narrow screen.
            ASSERT_LT(panel.width() - 40, 920) << "the screen holds whole rows";
            // Entries without a row widget, or not shown as a row, are skipped.
            for (const auto &[id, e] : d.runEntries()) {
                if (!e.row || !e.hasRow) continue;
                const QRect box = e.row->box()->geometry();
                EXPECT_EQ(box.left(), panel.left() + 20) << id;
                EXPECT_EQ(box.right(), panel.right() - 20) << id;
                // Each row box spans the panel less 20 px on each side, and is 44 px high.
                EXPECT_EQ(box.height(), 44) << id;
                ++rows;
            }
            // Escape after checking the first tick ends the run, so one tick's rows are checked
            // for each family.
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_GT(rows, 0);
    }
}

// The screen is black from the end of the last tick of Capture Data W to the
// end of the last tick of Capture Data B, and after tick 3 of Noise Detection 2.
TEST(IntegScreen, BlackWhileTheBlackScreenIsMeasured)
{
    for (int family : {200, 100}) {
        SCOPED_TRACE(family);
        auto sim = startSim(family);
        std::unique_ptr<ControllerStats> stats;
        K2IntegTests d;
        if (family == 100) {
            sim->sensor(100, 0, 0);
            stats = std::make_unique<ControllerStats>();
            d.setControllerStats(stats.get());
        }
        std::vector<std::string> wrong;
        int looked = 0;
        runDialog(d, *sim, family, End::Key, [&](int state, int count) {
            bool want;
            // Only the listed states are checked. Black is wanted on the third tick of Noise
            // Detection 2, the last tick of state 14, and every tick of state 15 before its last;
            // the neighbouring states must not be black.
            if (state == 6)
                want = count == 3;
            else if (state == 14)
                want = count == 20;
            else if (state == 15)
                want = count < 20;
            else if (state == 5 || state == 7 || state == 13 || state == 16)
                want = false;
            else
                return;
            ++looked;
            // The pixel at (2, 2) decides whether the screen is black.
            const bool black = d.grab().toImage().pixelColor(2, 2) == QColor(Qt::black);
            if (black != want) wrong.push_back(std::to_string(state) + "/" + std::to_string(count));
        });
        // Family 100's long captures give over 40 checked ticks; family 200 gives over 10.
        EXPECT_GT(looked, family == 100 ? 40 : 10);
        EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    }
}

} // namespace

namespace
{

TEST_F(IntegKlv, ReportHardwareFromWireCount)
{
    sim->set(kDev100 + "hardware_version", "100");
    sim->set(kDev100 + "versionDATA", "none");
    const QString report = d.buildReport();
    // With a hardware_version of "100", the hardware line reads KLV100-U-OFF-64.
    EXPECT_TRUE(report.contains("\r\nHardware: KLV100-U-OFF-64\r\n")) << report.toStdString();
    // With versionDATA set to "none", the customization line reads 1.000000.
    EXPECT_TRUE(report.contains("\r\nCustomization: 1.000000\r\n")) << report.toStdString();
}

TEST(IntegReport, FailedVersionReadsShowZeros)
{
    auto sim = startSim(200);
    K2IntegTests d;
    for (const char *attr :
         {"version_hardware", "version_firmware", "version_bootloader", "version_customization"})
        sim->inject(settingsDir(200) + attr, EIO, 1, SimOp::Read);
    const QString report = d.buildReport();
    for (const char *label : {"Hardware", "Firmware", "Bootloader", "Customization"})
        EXPECT_TRUE(report.contains(QString("\r\n%1: 0000\r\n").arg(label)))
            << label << "\n"
            << report.toStdString();
}

TEST(IntegReport, CustomizationOneLeftOut)
{
    auto sim = startSim(200);
    K2IntegTests d;
    sim->set(settingsDir(200) + "version_customization", "1");
    // The check compares text, not numbers: "1" leaves the customization line out, while "1.00"
    // keeps it as written.
    EXPECT_FALSE(d.buildReport().contains("Customization"));
    sim->set(settingsDir(200) + "version_customization", "1.00");
    EXPECT_TRUE(d.buildReport().contains("\r\nCustomization: 1.00\r\n"));
}

} // namespace
