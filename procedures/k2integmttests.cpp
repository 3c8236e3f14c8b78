// The MT families' integration tests: the controller's status words and
// configuration parameters against fixed limits.
#include <algorithm>
#include <cstring>

#include "familyprofile.h"
#include "k2integsteps.h"
#include "kelctrl.h"
#include "testresultrow.h"

namespace
{

// What an end that cannot wait says is left switched.
Switched testModeSwitched()
{
    // Built on the first call and the same value is returned after it, so the turn in Noise
    // Detection 2 and each put back name one switch.
    static const Switched s_switched = bindSwitched(
        "the integration tests: the test mode is left switched (configuration parameter 9)");
    return s_switched;
}

} // namespace

namespace
{
// A reading, and whether its last read succeeded: a failed read is no value
// to judge.
struct Reading {
    u16 value = 0;
    // Stays false until a read succeeds; every judging state tests it before trusting value.
    bool ok = false;
};

// What one state reads and a later one judges; kept from run to run.
struct MtRunReadings {
    // Lives in the file scope and is not cleared by prepareRun, so each field holds what its last
    // read gave. Writers and judges are fixed by state order: Sensor Detected fills cellCount,
    // Full Sensor fills the four edges and the wire counts that Sensor Integrity then multiplies,
    // and Noise Detection 2 fills the flags and test-mode readings that Noise Detection 3 and
    // Controller Faults judge.
    Reading cellCount;
    Reading firstColumn, lastColumn, firstRow, lastRow;
    Reading liveRows, liveCols;
    Reading flags, flags2;
    // The test mode before the switch; putBackTestMode writes this value back.
    Reading ftmModeSaved;
    // A configuration parameter, where ftmOffMax is the status word; Noise Detection 3 judges the
    // larger of the two.
    Reading ftmOffMaxSetting;
    Reading ftmOnMax, ftmOffMax;
    Reading ftmOnThreshold, ftmOffThreshold;
    Reading nrResampleCount;
    Reading frameRate;
    // Set only by Full Sensor once all four edge reads succeed; Sensor Integrity checks those
    // reads' ok flags before using them.
    int wiresX, wiresY;
    // Noise Detection 2 measured in the test mode: the mode was read and set.
    bool testModeMeasured = false;
};
MtRunReadings s_run;

// A zero return counts as success; on failure ok is false and value is not judged.
bool readStatus(u8 id, Reading &r)
{
    r.ok = get_status_param(id, &r.value) == 0;
    return r.ok;
}

bool readConfig(u8 id, Reading &r)
{
    r.ok = get_config_param(id, &r.value) == 0;
    return r.ok;
}

// Translates under K2IntegTests' context, so the texts here share the dialog's translations.
QString tr(const char *text)
{
    return K2IntegTests::tr(text);
}

// The advice for the noise failures of Noise Detection 1, Noise Rejection, Frame Rate and
// Controller Faults.
QString noiseAdvice()
{
    return tr("Increase air gap between sensor and display, improve grounding, ") +
           tr("run Basic Setup, increase Touch Threshold");
}

// Callers still return true after this, so the failed check advances like any other.
void failRead(TestResultRow *r)
{
    r->setResult("FAIL");
    r->setDetailText(tr("Failed to retrieve data"));
}
} // namespace

// States 4, 9 and 12 have no step: changeState handles the pauses itself and runs endState in the
// done state.
const std::map<int, IntegStep> &IntegMtSteps::table()
{
    static const std::map<int, IntegStep> steps = {
        {0, &initDelay},         {1, &sensorDetected},  {2, &fullSensor},
        {3, &sensorIntegrity},   {5, &noiseDetection1}, {6, &noiseDetection2},
        {7, &noiseDetection3},   {8, &noiseRejection},  {10, &frameRate},
        {11, &controllerFaults},
    };
    return steps;
}

// A Failure that tests false means the write succeeded and is returned as it is. Otherwise the
// line is shown once under the rows, and the library's text is returned behind the parameter's
// name.
Failure IntegMtSteps::putBackTestMode(K2IntegTests &d)
{
    Failure back = libraryFailure(set_config_param(CONFIG_FTM_MODE, s_run.ftmModeSaved.value));
    if (!back) return back;
    d.noteOnScreen(tr("The test mode could not be put back (configuration parameter 9)") + ": " +
                   QString::fromLocal8Bit(back.text().c_str()));
    return std::move(back).prefixed(
        "the test mode could not be put back (configuration parameter 9)");
}

// Repeats are dropped and distinct lines are joined by newlines; update() repaints so the line
// appears on the next paint.
void K2IntegTests::noteOnScreen(const QString &line)
{
    // Once: a put back tried again at the end, or a second test that fails,
    // has nothing new to say.
    if (message_.contains(line)) return;
    if (!message_.isEmpty()) message_ += "\n";
    message_ += line;
    update();
}

// Runs before every MT step, but probes only on a check's last tick: a 3-tick Sensor Detected
// probes at count 3 alone, and pause and rowless states are never probed.
bool IntegMtSteps::controllerThere(K2IntegTests &d, const IntegTick &t)
{
    // Only a check's judging tick can give a PASS.
    if (!t.row || t.count != t.entry->ticks) return true;
    const int family = familyProfile().family;
    int connected = 0;
    char list[1024] = {};
    QString lost;
    // The bootloader probe comes first, so a controller that is present but in the bootloader is
    // reported as that rather than as disconnected.
    if (probe_bootloader(family) == 0)
        lost = tr("Controller in bootloader mode");
    else if (get_connected_screens(&connected, list, sizeof list) != 0 || connected == 0 ||
             probe_device(family) != 0)
        lost = tr("Controller disconnected");
    if (lost.isEmpty()) return true;
    // The checks that follow would judge a controller that is not there.
    const QString name = K2IntegTests::mtDescriptors().at(t.entry->id).name;
    t.row->setResult("FAIL");
    t.row->setDetailText(lost);
    // Sets state_ to MtDone; returning false keeps changeState from advancing past it, so the next
    // tick runs the end state.
    d.stopForLostController(lost, name);
    return false;
}

// Reads each controller-ID status word, swaps its two bytes and appends four hex digits and a
// space: a word read as 0x3412 becomes 0x1234, giving "1234 ".
bool IntegMtSteps::initDelay(K2IntegTests &, const IntegTick &)
{
    QString id;
    for (u8 p = STATUS_CONTROLLER_ID_FIRST; p <= STATUS_CONTROLLER_ID_LAST; ++p) {
        // A word that cannot be read shows as zeros.
        u16 v = 0;
        get_status_param(p, &v);
        v = u16((v >> 8) | (v << 8));
        id += QString::asprintf("%04X ", v);
    }
    K2IntegTests::setControllerId(id);
    return true;
}

// Lasts 3 ticks plus the family's extra ones. Equalization is forced on the first tick, then the
// row counts down: with 3 ticks, count 1 shows "(2)", count 2 shows the plain text, count 3
// judges.
bool IntegMtSteps::sensorDetected(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (t.count == 1) force_equalization();
    if (t.remaining > 1)
        r->setDetailText(tr("Equalizing sensor") + QString(" .. (%1)").arg(t.remaining));
    else if (t.remaining == 1)
        r->setDetailText(tr("Equalizing sensor"));
    if (t.count != t.entry->ticks) return true;
    if (!readStatus(STATUS_CELL_COUNT, s_run.cellCount)) {
        failRead(r);
        return true;
    }
    // No cells means no sensor: the run jumps to MtDone, and false keeps changeState from
    // incrementing past it.
    if (s_run.cellCount.value == 0) {
        r->setResult("FAIL");
        r->setDetailText(tr("Check flexible cable connections between sensor and controller"));
        d.state_ = K2IntegTests::MtDone;
        return false;
    }
    r->setResult("PASS");
    r->setDetailText(tr("Sensor detected OK"));
    r->setDetails(QString("\r\n\tCell Count %1").arg(s_run.cellCount.value));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::fullSensor(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    // Every word is read, so that none keeps a value from before.
    bool ok = readStatus(STATUS_FIRST_COLUMN, s_run.firstColumn);
    ok &= readStatus(STATUS_LAST_COLUMN, s_run.lastColumn);
    ok &= readStatus(STATUS_FIRST_ROW, s_run.firstRow);
    ok &= readStatus(STATUS_LAST_ROW, s_run.lastRow);
    if (!ok) {
        failRead(r);
        return true;
    }
    // Edges are inclusive: columns 0 to 31 give 32 wires. The int casts let a last edge below the
    // first give a negative count instead of wrapping.
    s_run.wiresX = int(s_run.lastColumn.value) - int(s_run.firstColumn.value) + 1;
    s_run.wiresY = int(s_run.lastRow.value) - int(s_run.firstRow.value) + 1;
    const FamilyProfile &profile = familyProfile();
    // A profile with fullWiresX of 0 has no full count to match, so it always gives WARNING.
    const bool full = profile.fullWiresX != 0 && s_run.wiresX == profile.fullWiresX &&
                      s_run.wiresY == profile.fullWiresY;
    if (full) {
        r->setResult("PASS");
        r->setDetailText(QString("%1 x %2 ").arg(s_run.wiresX).arg(s_run.wiresY) +
                         tr("wire sensor found"));
    } else {
        r->setResult("WARNING");
        r->setDetailText(tr("Reduced number of wires detected") +
                         QString(" (%1x%2)").arg(s_run.wiresX).arg(s_run.wiresY));
        r->setDetails("\r\n\t");
        d.flushDetails(t.row);
    }
    return true;
}

// Passes when the live wires multiply to the cell count, e.g. 32 x 24 = 768 cells.
bool IntegMtSteps::sensorIntegrity(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!s_run.cellCount.ok || !s_run.firstColumn.ok || !s_run.lastColumn.ok ||
        !s_run.firstRow.ok || !s_run.lastRow.ok) {
        failRead(r);
        return true;
    }
    // Widened to long so the product cannot overflow int.
    if (long(s_run.wiresX) * s_run.wiresY == long(s_run.cellCount.value)) {
        r->setResult("PASS");
        r->setDetailText(tr("Sensor responding OK"));
    } else {
        r->setResult("FAIL");
        r->setDetailText(tr("Some parts of the sensor are not working. ") +
                         tr("Check flexible cable connections between sensor and controller"));
    }
    r->setDetails(QString("\r\n\t  X=%1-%2, Y=%3-%4")
                      .arg(s_run.firstColumn.value)
                      .arg(s_run.lastColumn.value)
                      .arg(s_run.firstRow.value)
                      .arg(s_run.lastRow.value));
    d.flushDetails(t.row);
    return true;
}

// Five ticks: the flags are read on the first and live rows and columns judged on the fifth; more
// than 3 of either fails. Noise Detection 2 reads the flags again and overwrites these.
bool IntegMtSteps::noiseDetection1(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (t.count == 1) {
        readStatus(STATUS_FLAGS, s_run.flags);
        readStatus(STATUS_FLAGS_2, s_run.flags2);
        r->setDetailText(tr("Testing ... "));
    }
    if (t.count != 5) return true;
    bool ok = readStatus(STATUS_LIVE_ROWS, s_run.liveRows);
    ok &= readStatus(STATUS_LIVE_COLS, s_run.liveCols);
    if (!ok) {
        failRead(r);
        return true;
    }
    if (s_run.liveRows.value > 3 || s_run.liveCols.value > 3) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + tr("LiveRows:") + QString("%1 ").arg(s_run.liveRows.value) +
                  tr("LiveCols:") + QString("%1").arg(s_run.liveCols.value));
    d.flushDetails(t.row);
    return true;
}

// One action per tick: text; save the mode and turn the test mode on; read the off-max setting;
// read the maxima and thresholds, then put the mode back; judge. paintEvent paints this state's
// third tick black, so the reads of the fourth tick are taken over a black screen.
bool IntegMtSteps::noiseDetection2(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    switch (t.count) {
    case 1:
        r->setDetailText(tr("Testing ... "));
        break;
    case 2:
        readStatus(STATUS_FLAGS, s_run.flags);
        readStatus(STATUS_FLAGS_2, s_run.flags2);
        // Without the mode it had, the mode could not be put back: no switch.
        s_run.testModeMeasured = false;
        if (readConfig(CONFIG_FTM_MODE, s_run.ftmModeSaved))
            s_run.testModeMeasured = d.switch_.turn(
                testModeSwitched(), [] { return set_config_param(CONFIG_FTM_MODE, 1); },
                {[&d] { return putBackTestMode(d); }});
        break;
    case 3:
        readConfig(CONFIG_FTM_OFF_MAX, s_run.ftmOffMaxSetting);
        break;
    case 4:
        readStatus(STATUS_FTM_ON_MAX, s_run.ftmOnMax);
        readConfig(CONFIG_FTM_ON_THRESHOLD, s_run.ftmOnThreshold);
        readStatus(STATUS_FTM_OFF_MAX, s_run.ftmOffMax);
        readConfig(CONFIG_FTM_OFF_THRESHOLD, s_run.ftmOffThreshold);
        // A put back that fails only marks the run; runSensorTestVerb then returns -1.
        if (!d.switch_.putBack(testModeSwitched())) d.restoreFailed_ = true;
        break;
    case 5:
        if (!s_run.testModeMeasured || !s_run.ftmOnMax.ok || !s_run.ftmOnThreshold.ok) {
            failRead(r);
            break;
        }
        // Passes only when the maximum stays strictly below the on threshold; equal fails.
        if (s_run.ftmOnMax.value < s_run.ftmOnThreshold.value) {
            r->setResult("PASS");
            r->setDetailText(tr("Detected noise levels are OK"));
        } else {
            r->setResult("FAIL");
            r->setDetailText(tr("Increase air gap between sensor and display, ") +
                             tr("improve grounding, run Basic Setup"));
        }
        r->setDetails("\r\n\t" + QString("FTM OnMax:%1 OnT:%2")
                                     .arg(s_run.ftmOnMax.value)
                                     .arg(s_run.ftmOnThreshold.value));
        // The saved mode and the first flags word in hex, only when details are shown.
        if (d.showDetails) {
            r->appendDetails("\t" + QString("FTMode %1 StatOr:%2")
                                        .arg(s_run.ftmModeSaved.value)
                                        .arg(s_run.flags.value, 0, 16));
            r->flushDetails();
        }
        break;
    default:
        break;
    }
    return true;
}

// Judges what Noise Detection 2 read. Fails when the threshold is below the larger off maximum:
// status 40, setting 55 and threshold 50 give 55 and FAIL.
bool IntegMtSteps::noiseDetection3(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!s_run.testModeMeasured || !s_run.ftmOffMax.ok || !s_run.ftmOffMaxSetting.ok ||
        !s_run.ftmOffThreshold.ok) {
        failRead(r);
        return true;
    }
    u16 off = std::max(s_run.ftmOffMax.value, s_run.ftmOffMaxSetting.value);
    if (s_run.ftmOffThreshold.value < off) {
        r->setResult("FAIL");
        r->setDetailText(tr("Increase air gap between sensor and display, improve grounding, ") +
                         tr("run Basic Setup"));
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" +
                  QString("FTM OffMax %1 OffT %2").arg(off).arg(s_run.ftmOffThreshold.value));
    d.flushDetails(t.row);
    return true;
}

// The limit is one resample per 20 cells, rounded down: 768 cells allow 38, so 39 fails.
bool IntegMtSteps::noiseRejection(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!readStatus(STATUS_NR_RESAMPLE_COUNT, s_run.nrResampleCount) || !s_run.cellCount.ok) {
        failRead(r);
        return true;
    }
    int limit = s_run.cellCount.value / 20;
    if (s_run.nrResampleCount.value > limit) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" +
                  QString("NR #ReSmp %1, Limit %2").arg(s_run.nrResampleCount.value).arg(limit));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::frameRate(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!readStatus(STATUS_FRAME_RATE, s_run.frameRate)) {
        failRead(r);
        return true;
    }
    // The limit comes from the family profile; a rate equal to it passes.
    if (s_run.frameRate.value < familyProfile().frameRateLimit) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Frame rate is OK"));
    }
    r->setDetails("\r\n\t" + QString("FR %1").arg(s_run.frameRate.value));
    d.flushDetails(t.row);
    return true;
}

// Judges the flags Noise Detection 2 read rather than reading them again.
bool IntegMtSteps::controllerFaults(K2IntegTests &, const IntegTick &t)
{
    TestResultRow *r = t.row;
    // The flags as Noise Detection 2 read them.
    if (!s_run.flags.ok || !s_run.flags2.ok) {
        failRead(r);
        return true;
    }
    // A set bit of value 8 in the first flags word fails the check.
    if (s_run.flags.value & 8) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("No controller faults found"));
    }
    // Only for the report.
    r->setDetails("\r\n\t" + QString("Flags:%1:%2").arg(s_run.flags.value).arg(s_run.flags2.value));
    return true;
}
