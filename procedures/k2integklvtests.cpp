// The KLV100 family's integration tests: raw frames on a white and on a black
// screen judged against the touch threshold, their means and their spread,
// and the noise counters against the values taken at the start.
#include <QTimer>

#include <cerrno>

#include "controllerstats.h"
#include "errorreason.h"
#include "k2integsteps.h"
#include "kelctrl.h"
#include "testresultrow.h"

namespace
{

// What an end that cannot wait says is left switched.
Switched rawModeSwitched()
{
    // Bound once, on the first call. Every call returns the same value, so turn and putBack find
    // the same held entry.
    static const Switched s_switched =
        bindSwitched("the integration tests: the raw mode is left on");
    return s_switched;
}

} // namespace

namespace
{
// Set by the 50% test, read by the 30% test; kept from run to run.
bool fiftyPercentFailed = false;

// Translates in the K2IntegTests context, so free helpers and steps share its strings.
QString tr(const char *text)
{
    return K2IntegTests::tr(text);
}

QString recommendation()
{
    return tr("Recommendations: Increase air gap between sensor and display, improve "
              "grounding,\nrun Basic Setup, increase Touch Threshold and/or reduce "
              "Coarse Sensitivity");
}

// Field width 5 with two decimals, padded with spaces on the left: 3.14159 gives " 3.14" and
// 12.345 gives "12.35".
QString fixed2(double v)
{
    return QString("%1").arg(v, 5, 'f', 2);
}

// Appends errorReason's text for err, decoded from the local 8-bit encoding.
QString withReason(const QString &what, int err)
{
    return what + ": " + QString::fromLocal8Bit(errorReason(err));
}
} // namespace

// Maps step numbers to their handlers; the map is built once. Numbers not listed, such as 17, 21
// and 24, have no handler in this table.
const std::map<int, IntegStep> &IntegKlvSteps::table()
{
    static const std::map<int, IntegStep> steps = {
        {13, &initialise},    {14, &captureWhite},      {15, &captureBlack},
        {16, &captureTest},   {18, &threshold70},       {19, &threshold50},
        {20, &threshold30},   {22, &signalMean},        {23, &signalActivity},
        {25, &noiseCounters}, {26, &equalisationCount}, {27, &noiseRecoveries},
    };
    return steps;
}

// Either screen without a frame is enough to fail every step that judges frames.
bool IntegKlvSteps::noFrames(const K2IntegTests &d)
{
    return d.whiteStats->frameCount() == 0 || d.blackStats->frameCount() == 0;
}

bool IntegKlvSteps::countersRead(const K2IntegTests &d)
{
    // A noise report that could not be read leaves its record marked
    // invalid (seconds 0) and its counters stale.
    const NoiseRecord *base = d.whiteStats->record(ControllerStats::RecordBaseline);
    const NoiseRecord *delta = d.whiteStats->record(ControllerStats::RecordDelta);
    // Both records must be present and both must carry a nonzero seconds value.
    return base && delta && base->seconds != 0 && delta->seconds != 0;
}

void IntegKlvSteps::failNoFrames(TestResultRow *r)
{
    r->setResult("FAIL");
    r->setDetailText(tr("No raw sensor data retrieved"));
}

// Runs on every tick of its state, so equalisation is forced and the baseline is captured again
// each time. The countdown is left out of the text once remaining is 1 or 0.
bool IntegKlvSteps::initialise(K2IntegTests &d, const IntegTick &t)
{
    force_equalization();
    d.captureBlack = false;
    if (t.remaining <= 1)
        t.row->setDetailText(tr("Equalizing Sensor") + " ... ");
    else
        t.row->setDetailText(tr("Equalizing Sensor") + QString(" ... (%1)").arg(t.remaining));
    K2IntegTests::setControllerId(QString::fromLatin1(d.whiteStats->uniqueId()));
    d.whiteStats->captureRecord(ControllerStats::RecordBaseline);
    d.blackStats->clearFrames();
    // Switched on in each of the state's ticks, put back once. A refused
    // write leaves the mode as it was: the capture has it when any took.
    const bool last = t.remaining == 0;
    const bool on = d.switch_.turn(
        rawModeSwitched(), [&d] { return d.whiteStats->setRawMode(true); },
        {[&d] { return putBackRawMode(d); }},
        last && !d.rawModeOn_ ? "the raw mode could not be switched on (raw_mode)" : "");
    // Saved straight after turn, which restores errno to the write's value, before building the
    // on-screen reason.
    const int err = errno;
    d.rawModeOn_ |= on;
    // On the last tick, if no tick's write took, the run is marked restoreFailed_ and the reason
    // is shown on screen. Earlier refusals stay silent.
    if (last && !d.rawModeOn_) {
        d.restoreFailed_ = true;
        d.noteOnScreen(withReason(tr("The raw mode could not be switched on (raw_mode)"), err));
    }
    return true;
}

// When the switch-off works, the result is returned unchanged. When it fails, the reason is shown
// on screen and the failure is returned prefixed, for reportRestoreFailure.
Failure IntegKlvSteps::putBackRawMode(K2IntegTests &d)
{
    Failure off = libraryFailure(d.whiteStats->setRawMode(false));
    if (!off) return off;
    d.noteOnScreen(
        withReason(tr("The raw mode could not be switched off (raw_mode)"), off.error()));
    return std::move(off).prefixed("the raw mode could not be switched off (raw_mode)");
}

// Stops the capture and puts the raw mode back. The put back is skipped without whiteStats, and a
// failure only marks restoreFailed_.
void IntegKlvSteps::endCollection(K2IntegTests &d)
{
    d.collectTimer.stop();
    if (d.whiteStats && !d.switch_.putBack(rawModeSwitched())) d.restoreFailed_ = true;
}

// The collection timer starts only here. captureBlack just sets the flag while the timer keeps
// running.
bool IntegKlvSteps::captureWhite(K2IntegTests &d, const IntegTick &t)
{
    d.collectTimer.start(d.timings_.collectMs);
    t.row->setDetailText(tr("Storing raw sensor data from white screen") +
                         QString(" ... (%1)").arg(t.remaining));
    return true;
}

bool IntegKlvSteps::captureBlack(K2IntegTests &d, const IntegTick &t)
{
    d.captureBlack = true;
    t.row->setDetailText(tr("Storing raw sensor data from black screen") +
                         QString(" ... (%1)").arg(t.remaining));
    return true;
}

bool IntegKlvSteps::captureTest(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    d.captureBlack = false;
    d.collectTimer.stop();
    // The raw mode is put back before judging. A failed put back marks the run but does not stop
    // the judgement.
    if (!d.switch_.putBack(rawModeSwitched())) d.restoreFailed_ = true;
    const int w = d.whiteStats->frameCount(), b = d.blackStats->frameCount();
    r->setDetailText(tr("%1 seconds raw data retrieved").arg(40));
    if (noFrames(d))
        failNoFrames(r);
    else
        r->setResult("PASS");
    r->setDetails("\r\n\t" + QString("%1 & %2 frames received.").arg(w).arg(b));
    d.flushDetails(t.row);
    return true;
}

// pct picks the texts, and any value other than 70 or 50 gets the 30% ones. For example, at 50%
// with white 0 and black 3, the result is FAIL and the details read "Zero frames with touch over
// 50% after N frames. 3 of M frames over 50% Threshold."
void IntegKlvSteps::judgeThreshold(K2IntegTests &d, TestResultRow *r, int pct, int white, int black,
                                   bool *failed)
{
    QString found, clean, overText, zeroText;
    switch (pct) {
    case 70:
        found = tr("Signals detected above 70% Threshold");
        clean = tr("No signal detected above 70% Threshold");
        overText = "%1 of %2 frames over 70% Threshold.";
        zeroText = "Zero frames with touch over 70% after %1 frames.";
        break;
    case 50:
        found = tr("Signals detected above 50% Threshold");
        clean = tr("No signal detected above 50% Threshold");
        overText = "%1 of %2 frames over 50% Threshold.";
        zeroText = "Zero frames with touch over 50% after %1 frames.";
        break;
    default:
        found = tr("Signals detected above 30% Threshold");
        clean = tr("No signal detected above 30% Threshold");
        overText = "%1 of %2 frames over 30% Threshold.";
        zeroText = "Zero frames with touch over 30% after %1 frames.";
        break;
    }
    auto screenText = [&](int over, int frames) {
        return over != 0 ? overText.arg(over).arg(frames) : zeroText.arg(frames);
    };
    // Any frame over the level on either screen counts.
    const bool over = white + black != 0;
    if (noFrames(d)) {
        failNoFrames(r);
    } else if (over) {
        // Above 30 % alone is a warning unless 50 % failed too.
        r->setResult(pct != 30 || fiftyPercentFailed ? "FAIL" : "WARNING");
        r->setDetailText(found);
        // The recommendation goes on screen only for the 70% and 50% levels, not for the 30%
        // warning.
        if (pct != 30) d.noteOnScreen(recommendation());
    } else {
        r->setResult("PASS");
        r->setDetailText(clean);
    }
    // Set on no frames as well. If the 50% step had frames over its level, a later 30% step with
    // frames over its level gives FAIL instead of WARNING.
    if (failed) *failed = over || noFrames(d);
    r->setDetails("\r\n\t" + screenText(white, d.whiteStats->frameCount()) + " " +
                  screenText(black, d.blackStats->frameCount()));
    d.flushDetails(r);
}

bool IntegKlvSteps::threshold70(K2IntegTests &d, const IntegTick &t)
{
    judgeThreshold(d, t.row, 70, d.whiteStats->over70Count(), d.blackStats->over70Count(), nullptr);
    return true;
}

bool IntegKlvSteps::threshold50(K2IntegTests &d, const IntegTick &t)
{
    judgeThreshold(d, t.row, 50, d.whiteStats->over50Count(), d.blackStats->over50Count(),
                   &fiftyPercentFailed);
    return true;
}

bool IntegKlvSteps::threshold30(K2IntegTests &d, const IntegTick &t)
{
    judgeThreshold(d, t.row, 30, d.whiteStats->over30Count(), d.blackStats->over30Count(), nullptr);
    return true;
}

bool IntegKlvSteps::signalMean(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    double wx = d.whiteStats->meanX(), wy = d.whiteStats->meanY();
    double bx = d.blackStats->meanX(), by = d.blackStats->meanY();
    if (noFrames(d)) {
        failNoFrames(r);
    } else if ((wx + bx) * 0.5 > 5.0 || (wy + by) * 0.5 > 5.0) {
        r->setResult("FAIL");
        r->setDetailText(tr("Average values are high"));
        d.noteOnScreen(recommendation());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Sensor is quiet"));
    }
    r->setDetails("\r\n\t" + QString("Means:      %1 & %2\tMeans: %3 & %4")
                                 .arg(fixed2(wx), fixed2(wy), fixed2(bx), fixed2(by)));
    d.flushDetails(t.row);
    return true;
}

bool IntegKlvSteps::signalActivity(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    // Deviations are computed before they are read.
    d.whiteStats->computeStdDev();
    d.blackStats->computeStdDev();
    double wx = d.whiteStats->stdDevX(), wy = d.whiteStats->stdDevY();
    double bx = d.blackStats->stdDevX(), by = d.blackStats->stdDevY();
    if (noFrames(d)) {
        failNoFrames(r);
    } else if (wx > 2.5 || wy > 2.5 || bx > 2.5 || by > 2.5) {
        r->setResult("FAIL");
        r->setDetailText(tr("Signal activity too high"));
        d.noteOnScreen(recommendation());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Signal activity OK"));
    }
    r->setDetails("\r\n\t" + QString("Deviations: %1 & %2\tDeviations:  %3 & %4")
                                 .arg(fixed2(wx), fixed2(wy), fixed2(bx), fixed2(by)));
    d.flushDetails(t.row);
    return true;
}

bool IntegKlvSteps::noiseCounters(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    // Captures the delta record now. countersRead then needs this record and the baseline from
    // initialise to both be valid.
    d.whiteStats->captureRecord(ControllerStats::RecordDelta);
    int sum = 0;
    bool readFailed = !countersRead(d);
    // Sums counters 0 to 7 of the delta record. A nonzero return from any read counts as a read
    // failure, and any sum above 0 fails the step.
    for (int i = 0; i < 8 && !readFailed; ++i) {
        int v = 0;
        if (d.whiteStats->recordNae(ControllerStats::RecordDelta, i, &v) != 0) {
            readFailed = true;
            break;
        }
        sum += v;
    }
    if (readFailed) {
        r->setResult("FAIL");
        r->setDetailText(tr("Failed to retrieve data"));
    } else if (sum > 0) {
        r->setResult("FAIL");
        r->setDetailText(tr("Noise Detected"));
        d.noteOnScreen(recommendation());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("No noise detection events"));
    }
    char line[80];
    // Details are added only when formatRecord returns 0, into an 80-character buffer.
    if (d.whiteStats->formatRecord(ControllerStats::RecordDelta, line, sizeof line) == 0)
        r->setDetails(QString("\r\n\tDelta:          ") + line);
    d.flushDetails(t.row);
    return true;
}

// Equalisation Count and Noise Recoveries: one counter of the delta record
// each, with a different record in the details.
bool IntegKlvSteps::counterTest(K2IntegTests &d, const IntegTick &t, bool eqe)
{
    TestResultRow *r = t.row;
    int v = 0;
    int rc = eqe ? d.whiteStats->recordEqe(ControllerStats::RecordDelta, &v)
                 : d.whiteStats->recordNre(ControllerStats::RecordDelta, &v);
    // A failed read, or either record being invalid, is reported as a retrieval failure.
    if (rc != 0 || !countersRead(d)) {
        r->setResult("FAIL");
        r->setDetailText(tr("Failed to retrieve data"));
    } else if (v < 1) {
        r->setResult("PASS");
        r->setDetailText(eqe ? tr("No unexpected equalisation events")
                             : tr("No noise recovery events"));
    } else {
        r->setResult("FAIL");
        r->setDetailText(eqe ? tr("Unexpected sensor equalisations have occurred")
                             : tr("Noise recovery events occurring"));
        d.noteOnScreen(recommendation());
    }
    char line[80];
    // The details show the baseline record for equalisations and the initial record for
    // recoveries, not the delta that was judged.
    int type = eqe ? ControllerStats::RecordBaseline : ControllerStats::RecordInitial;
    if (d.whiteStats->formatRecord(type, line, sizeof line) == 0)
        r->setDetails(QString(eqe ? "\r\n\tBaseline:       " : "\r\n\tInitial values: ") + line);
    d.flushDetails(t.row);
    return true;
}

bool IntegKlvSteps::equalisationCount(K2IntegTests &d, const IntegTick &t)
{
    return counterTest(d, t, true);
}

bool IntegKlvSteps::noiseRecoveries(K2IntegTests &d, const IntegTick &t)
{
    return counterTest(d, t, false);
}
