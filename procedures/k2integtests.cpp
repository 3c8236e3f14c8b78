#include "k2integtests.h"

#include "controllerstats.h"
#include "familyprep.h"
#include "kelctrl.h"
#include "sysinfodisplay.h"
#include "testresultrow.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QThread>

#include <cstdio>

namespace
{
IntegTimings g_defaultTimings;

// Shared by every dialog: the texts of the panel and the report.
QString integTitle;
QString integFooter;
QString integControllerId = QStringLiteral("000000000000000000000000");

// Readings one state takes and a later one uses; they keep their last value
// from run to run.
u16 s_status3, s_status4, s_status5, s_status6, s_cellCount;
u16 s_status8, s_status9, s_status10, s_status11, s_status13, s_status14;
u16 s_status228, s_status249, s_config9Saved, s_config237, s_config238, s_config249;
int s_wiresX, s_wiresY;
bool fiftyPercentFailed = false;

QString recommendation()
{
    return K2IntegTests::tr("Recommendations: Increase air gap between sensor and display, improve "
                            "grounding,\nrun Basic Setup, increase Touch Threshold and/or reduce "
                            "Coarse Sensitivity");
}

QString noiseAdvice()
{
    return K2IntegTests::tr("Increase air gap between sensor and display, improve grounding, ") +
           K2IntegTests::tr("run Basic Setup, increase Touch Threshold");
}

QString fixed2(double v)
{
    return QString("%1").arg(v, 5, 'f', 2);
}

std::map<int, IntegStateDescriptor> makeTable(const std::initializer_list<IntegStateDescriptor> &l)
{
    std::map<int, IntegStateDescriptor> m;
    for (const IntegStateDescriptor &d : l)
        m[d.id] = d;
    return m;
}
} // namespace

const std::map<int, IntegStateDescriptor> &K2IntegTests::mtDescriptors()
{
    static const std::map<int, IntegStateDescriptor> t = makeTable({
        {tr("InitDelay"), 0, 1, false},
        {tr("Sensor Detected"), 1, 3, true},
        {tr("Full Sensor"), 2, 1, true},
        {tr("Sensor Integrity"), 3, 1, true},
        {"pause1", 4, 1, false},
        {tr("Noise Detection 1"), 5, 5, true},
        {tr("Noise Detection 2"), 6, 5, true},
        {tr("Noise Detection 3"), 7, 1, true},
        {tr("Noise Rejection"), 8, 1, true},
        {"pause2", 9, 1, false},
        {tr("Frame Rate"), 10, 1, true},
        {tr("Controller Faults"), 11, 1, true},
        {"done", 12, 0, false},
    });
    return t;
}

const std::map<int, IntegStateDescriptor> &K2IntegTests::klvDescriptors()
{
    static const std::map<int, IntegStateDescriptor> t = makeTable({
        {tr("Initialise"), 13, 3, false},
        {tr("Capture Data W"), 14, 20, false},
        {tr("Capture Data B"), 15, 20, false},
        {tr("Capture Data Test"), 16, 1, true},
        {"pause1", 17, 1, false},
        {tr("70% Threshold"), 18, 1, true},
        {tr("50% Threshold"), 19, 1, true},
        {tr("30% Threshold"), 20, 1, true},
        {"pause2", 21, 1, false},
        {tr("Signal Mean Test"), 22, 1, true},
        {tr("Signal Activity"), 23, 1, true},
        {"pause3", 24, 1, false},
        {tr("Noise Counters"), 25, 1, true},
        {tr("Equalisation Count"), 26, 1, true},
        {tr("Noise Recoveries"), 27, 1, true},
        {"done", 28, 0, false},
    });
    return t;
}

void K2IntegTests::setDefaultTimings(const IntegTimings &t)
{
    g_defaultTimings = t;
}

IntegTimings K2IntegTests::defaultTimings()
{
    return g_defaultTimings;
}

K2IntegTests::K2IntegTests(QWidget *parent) : QDialog(parent), timings_(g_defaultTimings)
{
    stepTimer = new QTimer(this);
    connect(stepTimer, &QTimer::timeout, this, &K2IntegTests::changeState);
    collectTimer.setInterval(timings_.collectMs);
    collectTimer.setSingleShot(false);
    connect(&collectTimer, &QTimer::timeout, this, &K2IntegTests::collectNewRawData);
}

K2IntegTests::~K2IntegTests()
{
    collectTimer.stop();
    clearRun();
    delete blackStats;
}

void K2IntegTests::setTimings(const IntegTimings &t)
{
    timings_ = t;
    collectTimer.setInterval(t.collectMs);
}

void K2IntegTests::setShowDetails(bool on)
{
    showDetails = on;
}

void K2IntegTests::setControllerStats(ControllerStats *stats)
{
    whiteStats = stats;
    if (stats) {
        delete blackStats;
        blackStats = new ControllerStats;
    }
    message_.clear();
}

void K2IntegTests::setVersions(const QString &versions)
{
    int bar = versions.indexOf('|');
    if (bar >= 0) {
        appVersion_ = versions.left(bar);
        int second = versions.indexOf('|', bar + 1);
        libraryVersion_ = versions.mid(bar + 1, second < 0 ? -1 : second - bar - 1);
    } else {
        appVersion_ = versions;
        libraryVersion_ = tr("Unknown");
    }
}

QString K2IntegTests::title() const
{
    return integTitle;
}

QString K2IntegTests::footer() const
{
    return integFooter;
}

QString K2IntegTests::controllerId()
{
    return integControllerId;
}

TestResultRow *K2IntegTests::row(int id) const
{
    auto it = runMap.find(id);
    return it == runMap.end() ? nullptr : it->second.row;
}

int K2IntegTests::frameRateLimit(int family)
{
    if (family == 100 || family == 200) return 200;
    if (family == 300) return 150;
    return 50;
}

QRect K2IntegTests::panelCorners(int w, int h, int m)
{
    return QRect(QPoint(m, m), QPoint(w - m, h - m));
}

void K2IntegTests::clearRun()
{
    // Borrowed rows (the capture states) are deleted once, through their owner.
    for (auto &[id, e] : runMap)
        if (e.hasRow) delete e.row;
    runMap.clear();
}

void K2IntegTests::prepareRun()
{
    integTitle = tr("Integration Tests in progress... * DO NOT TOUCH THE SENSOR *");
    integFooter.clear();
    integControllerId = QStringLiteral("000000000000000000000000");
    captureBlack = false;
    state_ = whiteStats ? KlvFirst : MtFirst;
    offered_ = false;
    clearRun();

    const auto &table = whiteStats ? klvDescriptors() : mtDescriptors();
    const int end = whiteStats ? KlvDone : MtDone;
    for (const auto &[id, d] : table) {
        if (id >= end) break;
        IntegRunEntry e;
        e.id = id;
        e.ticks = d.ticks;
        e.hasRow = d.hasRow;
        if (d.hasRow) {
            e.row = new TestResultRow(d.name, this);
            e.row->setResult("...");
            e.row->setDetailText(":::");
        }
        runMap[id] = e;
    }
    if (whiteStats) {
        TestResultRow *shared = runMap[16].row;
        for (int id : {13, 14, 15})
            runMap[id].row = shared;
    }
    if (!whiteStats && get_device_family() == 300) runMap[1].ticks += 10;
    message_.clear();
}

int K2IntegTests::exec()
{
    prepareRun();
    // The flags first: setting them re-creates the window, which would then
    // come back as a plain window instead of full screen.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Modal before it is shown: exec() finds it shown and would not make it so.
    setModal(true);
    activateWindow();
    showFullScreen();
    update();
    stepTimer->setInterval(timings_.stepMs);
    stepTimer->start();
    QDialog::exec();
    stepTimer->stop();
    stopCollecting();
    restoreTestMode();
    if (state_ == MtDone || state_ == KlvDone) {
        offered_ = true;
        offerClipboardCopy();
    }
    return 1;
}

void K2IntegTests::collectNewRawData()
{
    if (!whiteStats) return;
    if (captureBlack)
        blackStats->collectRawFrame();
    else
        whiteStats->collectRawFrame();
}

void K2IntegTests::stopCollecting()
{
    collectTimer.stop();
    // Raw mode starts in the first state, before the collector runs.
    if (whiteStats && whiteStats->rawMode()) whiteStats->setRawMode(false);
}

void K2IntegTests::restoreTestMode()
{
    if (!testModeSet_) return;
    set_config_param(9, s_config9Saved);
    testModeSet_ = false;
}

void K2IntegTests::changeState()
{
    auto it = runMap.find(state_);
    IntegRunEntry *e = it == runMap.end() ? nullptr : &it->second;
    int remaining = 0;
    if (e) {
        ++e->count;
        remaining = e->ticks - e->count;
    }
    const int ran = state_;
    const int count = e ? e->count : 0;

    if (ran == MtDone || ran == KlvDone) {
        endState();
        emit tickDone(ran, count);
        return;
    }
    if (ran == 4 || ran == 9 || ran == 17 || ran == 21 || ran == 24) {
        if (collectTimer.isActive()) {
            collectTimer.stop();
            if (whiteStats) whiteStats->setRawMode(false);
        }
    } else if (whiteStats) {
        klvState(e, remaining);
    } else if (!mtState(e, remaining)) {
        emit tickDone(ran, count);
        return;
    }
    if (e && e->count == e->ticks) {
        ++state_;
        auto next = runMap.find(state_);
        if (next != runMap.end()) next->second.count = 0;
    }
    update();
    emit tickDone(ran, count);
}

bool K2IntegTests::mtState(IntegRunEntry *e, int remaining)
{
    TestResultRow *r = e ? e->row : nullptr;
    const int n = e ? e->count : 0;
    auto flush = [&] {
        if (showDetails) r->flushDetails();
    };
    switch (state_) {
    case 0: {
        QString id;
        for (u8 p = 17; p <= 22; ++p) {
            // A word that cannot be read shows as zeros.
            u16 v = 0;
            get_status_param(p, &v);
            v = u16((v >> 8) | (v << 8));
            id += QString::asprintf("%04X ", v);
        }
        integControllerId = id;
        break;
    }
    case 1:
        if (n == 1) force_equalization();
        if (remaining > 1)
            r->setDetailText(tr("Equalizing sensor") + QString(" .. (%1)").arg(remaining));
        else if (remaining == 1)
            r->setDetailText(tr("Equalizing sensor"));
        if (n == e->ticks) {
            get_status_param(7, &s_cellCount);
            if (s_cellCount == 0) {
                r->setResult("FAIL");
                r->setDetailText(
                    tr("Check flexible cable connections between sensor and controller"));
                state_ = MtDone;
                return false;
            }
            r->setResult("PASS");
            r->setDetailText(tr("Sensor detected OK"));
            r->setDetails(QString("\r\n\tCell Count %1").arg(s_cellCount));
            flush();
        }
        break;
    case 2: {
        get_status_param(8, &s_status8);
        get_status_param(9, &s_status9);
        get_status_param(10, &s_status10);
        get_status_param(11, &s_status11);
        s_wiresX = int(s_status9) - int(s_status8) + 1;
        s_wiresY = int(s_status11) - int(s_status10) + 1;
        int family = get_device_family();
        bool full = (family == 200 && s_wiresX == 80 && s_wiresY == 48) ||
                    (family == 300 && s_wiresX == 160 && s_wiresY == 96);
        if (full) {
            r->setResult("PASS");
            r->setDetailText(QString("%1 x %2 ").arg(s_wiresX).arg(s_wiresY) +
                             tr("wire sensor found"));
        } else {
            r->setResult("WARNING");
            r->setDetailText(tr("Reduced number of wires detected") +
                             QString(" (%1x%2)").arg(s_wiresX).arg(s_wiresY));
            r->setDetails("\r\n\t");
            flush();
        }
        break;
    }
    case 3:
        if (long(s_wiresX) * s_wiresY == long(s_cellCount)) {
            r->setResult("PASS");
            r->setDetailText(tr("Sensor responding OK"));
        } else {
            r->setResult("FAIL");
            r->setDetailText(tr("Some parts of the sensor are not working. ") +
                             tr("Check flexible cable connections between sensor and controller"));
        }
        r->setDetails(QString("\r\n\t  X=%1-%2, Y=%3-%4")
                          .arg(s_status8)
                          .arg(s_status9)
                          .arg(s_status10)
                          .arg(s_status11));
        flush();
        break;
    case 5:
        if (n == 1) {
            get_status_param(13, &s_status13);
            get_status_param(14, &s_status14);
            r->setDetailText(tr("Testing ... "));
        }
        if (n == 5) {
            get_status_param(4, &s_status4);
            get_status_param(5, &s_status5);
            if (s_status4 > 3 || s_status5 > 3) {
                r->setResult("FAIL");
                r->setDetailText(noiseAdvice());
            } else {
                r->setResult("PASS");
                r->setDetailText(tr("Detected noise levels are OK"));
            }
            r->setDetails("\r\n\t" + tr("LiveRows:") + QString("%1 ").arg(s_status4) +
                          tr("LiveCols:") + QString("%1").arg(s_status5));
            flush();
        }
        break;
    case 6:
        if (n == 1) r->setDetailText(tr("Testing ... "));
        if (n == 2) {
            get_status_param(13, &s_status13);
            get_status_param(14, &s_status14);
            get_config_param(9, &s_config9Saved);
            set_config_param(9, 1);
            testModeSet_ = true;
        }
        if (n == 3) get_config_param(249, &s_config249);
        if (n == 4) {
            get_status_param(228, &s_status228);
            get_config_param(238, &s_config238);
            get_status_param(249, &s_status249);
            get_config_param(237, &s_config237);
            restoreTestMode();
        }
        if (n == 5) {
            if (s_status228 < s_config238) {
                r->setResult("PASS");
                r->setDetailText(tr("Detected noise levels are OK"));
            } else {
                r->setResult("FAIL");
                r->setDetailText(tr("Increase air gap between sensor and display, ") +
                                 tr("improve grounding, run Basic Setup"));
            }
            r->setDetails("\r\n\t" +
                          QString("FTM OnMax:%1 OnT:%2").arg(s_status228).arg(s_config238));
            if (showDetails) {
                r->appendDetails(
                    "\t" +
                    QString("FTMode %1 StatOr:%2").arg(s_config9Saved).arg(s_status13, 0, 16));
                r->flushDetails();
            }
        }
        break;
    case 7: {
        u16 off = std::max(s_status249, s_config249);
        if (s_config237 < off) {
            r->setResult("FAIL");
            r->setDetailText(
                tr("Increase air gap between sensor and display, improve grounding, ") +
                tr("run Basic Setup"));
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("Detected noise levels are OK"));
        }
        r->setDetails("\r\n\t" + QString("FTM OffMax %1 OffT %2").arg(off).arg(s_config237));
        flush();
        break;
    }
    case 8: {
        get_status_param(3, &s_status3);
        int limit = s_cellCount / 20;
        if (s_status3 > limit) {
            r->setResult("FAIL");
            r->setDetailText(noiseAdvice());
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("Detected noise levels are OK"));
        }
        r->setDetails("\r\n\t" + QString("NR #ReSmp %1, Limit %2").arg(s_status3).arg(limit));
        flush();
        break;
    }
    case 10:
        get_status_param(6, &s_status6);
        if (s_status6 < frameRateLimit(get_device_family())) {
            r->setResult("FAIL");
            r->setDetailText(noiseAdvice());
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("Frame rate is OK"));
        }
        r->setDetails("\r\n\t" + QString("FR %1").arg(s_status6));
        flush();
        break;
    case 11:
        if (s_status13 & 8) {
            r->setResult("FAIL");
            r->setDetailText(noiseAdvice());
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("No controller faults found"));
        }
        // Only for the report.
        r->setDetails("\r\n\t" + QString("Flags:%1:%2").arg(s_status13).arg(s_status14));
        break;
    default:
        break;
    }
    return true;
}

bool K2IntegTests::noFrames() const
{
    return whiteStats->frameCount() == 0 || blackStats->frameCount() == 0;
}

bool K2IntegTests::countersRead() const
{
    // A noise report that could not be read leaves its record marked
    // invalid (seconds 0) and its counters stale.
    const NoiseRecord *base = whiteStats->record(ControllerStats::RecordBaseline);
    const NoiseRecord *delta = whiteStats->record(ControllerStats::RecordDelta);
    return base && delta && base->seconds != 0 && delta->seconds != 0;
}

void K2IntegTests::failNoFrames(TestResultRow *r)
{
    r->setResult("FAIL");
    r->setDetailText(tr("No raw sensor data retrieved"));
}

void K2IntegTests::judgeThreshold(TestResultRow *r, int pct, int white, int black, bool *failed)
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
    const bool over = white + black != 0;
    if (noFrames()) {
        failNoFrames(r);
    } else if (over) {
        // Above 30 % alone is a warning unless 50 % failed too.
        r->setResult(pct != 30 || fiftyPercentFailed ? "FAIL" : "WARNING");
        r->setDetailText(found);
        if (pct != 30) message_ = recommendation();
    } else {
        r->setResult("PASS");
        r->setDetailText(clean);
    }
    if (failed) *failed = over || noFrames();
    r->setDetails("\r\n\t" + screenText(white, whiteStats->frameCount()) + " " +
                  screenText(black, blackStats->frameCount()));
    if (showDetails) r->flushDetails();
}

void K2IntegTests::klvState(IntegRunEntry *e, int remaining)
{
    TestResultRow *r = e ? e->row : nullptr;
    auto flush = [&] {
        if (showDetails) r->flushDetails();
    };
    char line[80];
    switch (state_) {
    case 13:
        force_equalization();
        captureBlack = false;
        if (remaining <= 1)
            r->setDetailText(tr("Equalizing Sensor") + " ... ");
        else
            r->setDetailText(tr("Equalizing Sensor") + QString(" ... (%1)").arg(remaining));
        integControllerId = QString::fromLatin1(whiteStats->uniqueId());
        whiteStats->captureRecord(ControllerStats::RecordBaseline);
        blackStats->clearFrames();
        whiteStats->setRawMode(true);
        break;
    case 14:
        collectTimer.start(timings_.collectMs);
        r->setDetailText(tr("Storing raw sensor data from white screen") +
                         QString(" ... (%1)").arg(remaining));
        break;
    case 15:
        captureBlack = true;
        r->setDetailText(tr("Storing raw sensor data from black screen") +
                         QString(" ... (%1)").arg(remaining));
        break;
    case 16: {
        captureBlack = false;
        collectTimer.stop();
        whiteStats->setRawMode(false);
        const int w = whiteStats->frameCount(), b = blackStats->frameCount();
        r->setDetailText(tr("%1 seconds raw data retrieved").arg(40));
        if (noFrames())
            failNoFrames(r);
        else
            r->setResult("PASS");
        r->setDetails("\r\n\t" + QString("%1 & %2 frames received.").arg(w).arg(b));
        flush();
        break;
    }
    case 18:
        judgeThreshold(r, 70, whiteStats->over70Count(), blackStats->over70Count(), nullptr);
        break;
    case 19:
        judgeThreshold(r, 50, whiteStats->over50Count(), blackStats->over50Count(),
                       &fiftyPercentFailed);
        break;
    case 20:
        judgeThreshold(r, 30, whiteStats->over30Count(), blackStats->over30Count(), nullptr);
        break;
    case 22: {
        double wx = whiteStats->meanX(), wy = whiteStats->meanY();
        double bx = blackStats->meanX(), by = blackStats->meanY();
        if (noFrames()) {
            failNoFrames(r);
        } else if ((wx + bx) * 0.5 > 5.0 || (wy + by) * 0.5 > 5.0) {
            r->setResult("FAIL");
            r->setDetailText(tr("Average values are high"));
            message_ = recommendation();
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("Sensor is quiet"));
        }
        r->setDetails("\r\n\t" + QString("Means:      %1 & %2\tMeans: %3 & %4")
                                     .arg(fixed2(wx), fixed2(wy), fixed2(bx), fixed2(by)));
        flush();
        break;
    }
    case 23: {
        whiteStats->computeStdDev();
        blackStats->computeStdDev();
        double wx = whiteStats->stdDevX(), wy = whiteStats->stdDevY();
        double bx = blackStats->stdDevX(), by = blackStats->stdDevY();
        if (noFrames()) {
            failNoFrames(r);
        } else if (wx > 2.5 || wy > 2.5 || bx > 2.5 || by > 2.5) {
            r->setResult("FAIL");
            r->setDetailText(tr("Signal activity too high"));
            message_ = recommendation();
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("Signal activity OK"));
        }
        r->setDetails("\r\n\t" + QString("Deviations: %1 & %2\tDeviations:  %3 & %4")
                                     .arg(fixed2(wx), fixed2(wy), fixed2(bx), fixed2(by)));
        flush();
        break;
    }
    case 25: {
        whiteStats->captureRecord(ControllerStats::RecordDelta);
        int sum = 0;
        bool readFailed = !countersRead();
        for (int i = 0; i < 8 && !readFailed; ++i) {
            int v = 0;
            if (whiteStats->recordNae(ControllerStats::RecordDelta, i, &v) != 0) {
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
            message_ = recommendation();
        } else {
            r->setResult("PASS");
            r->setDetailText(tr("No noise detection events"));
        }
        if (whiteStats->formatRecord(ControllerStats::RecordDelta, line, sizeof line) == 0)
            r->setDetails(QString("\r\n\tDelta:          ") + line);
        flush();
        break;
    }
    case 26:
    case 27: {
        const bool eqe = state_ == 26;
        int v = 0;
        int rc = eqe ? whiteStats->recordEqe(ControllerStats::RecordDelta, &v)
                     : whiteStats->recordNre(ControllerStats::RecordDelta, &v);
        if (rc != 0 || !countersRead()) {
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
            message_ = recommendation();
        }
        int type = eqe ? ControllerStats::RecordBaseline : ControllerStats::RecordInitial;
        if (whiteStats->formatRecord(type, line, sizeof line) == 0)
            r->setDetails(QString(eqe ? "\r\n\tBaseline:       " : "\r\n\tInitial values: ") +
                          line);
        flush();
        break;
    }
    default:
        break;
    }
}

bool K2IntegTests::endState()
{
    integTitle = tr("Integration Tests Complete");
    stepTimer->setInterval(state_ == MtDone ? timings_.mtEndMs : timings_.klvEndMs);
    integFooter = tr("Tests completed, press \"ESC\" key or touch and hold to exit");
    bool touched = false;
    if (state_ == MtDone) {
        u16 touches = 0;
        get_status_param(2, &touches);
        touched = touches != 0;
    } else {
        SingleTouchData t{};
        touched = get_single_touch_data(reinterpret_cast<u8 *>(&t)) == 0 && (t.status & 7) == 7;
    }
    if (touched) {
        stepTimer->stop();
        QThread::msleep(timings_.touchWaitMs);
        accept();
    }
    update();
    return touched;
}

void K2IntegTests::keyPressEvent(QKeyEvent *event)
{
    if (state_ == MtDone) {
        stepTimer->stop();
        accept();
    }
    if (event->key() == Qt::Key_Escape) {
        stepTimer->stop();
        stopCollecting();
        restoreTestMode();
        reject();
    }
}

void K2IntegTests::keyReleaseEvent(QKeyEvent *) {}

void K2IntegTests::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    bool black = state_ == 15;
    if (state_ == 6) {
        auto it = runMap.find(6);
        black = it != runMap.end() && it->second.count == 3;
    }
    p.fillRect(rect(), black ? Qt::black : Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);

    if (panelMargin == 0) {
        panelMargin = std::min((H - 540) / 2, (W - 740) / 2);
        panelRect = panelCorners(W, H, panelMargin);
    }
    const int m = panelMargin;
    p.setPen(Qt::gray);
    p.drawRect(panelRect);

    const int align = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap;
    // Qt 4's weight 63 is Qt 6's DemiBold.
    QFont f = p.font();
    f.setWeight(QFont::DemiBold);

    titleRect = QRect(QPoint(m, m), QPoint(W - m - 1, m + 50));
    f.setPointSize(14);
    p.setFont(f);
    p.setPen(integTitle.contains("complete", Qt::CaseInsensitive) ? Qt::darkGreen : Qt::red);
    p.drawText(titleRect, align, integTitle);

    int x = m + 20, y = m + 70;
    bool placed = false;
    for (auto &[id, e] : runMap) {
        if (e.row && e.hasRow) {
            e.row->moveTo(x, y);
            y += 35;
            placed = true;
        } else if (placed) {
            y += 15;
        }
    }

    if (!message_.isEmpty()) {
        messageRect = QRect(QPoint(m + 20, y + 20), QPoint(W - m - 1, y + 60));
        p.setPen(Qt::red);
        f.setPointSize(10);
        p.setFont(f);
        p.drawText(messageRect, align, message_);
    }
    if (!integFooter.isEmpty()) {
        footerRect = QRect(QPoint(m, m + 490), QPoint(W - m - 1, m + 540));
        p.setPen(Qt::blue);
        f.setPointSize(12);
        p.setFont(f);
        p.drawText(footerRect, align, integFooter);
    }
}

void K2IntegTests::offerClipboardCopy()
{
    QMessageBox box(QMessageBox::Question, tr("Integration Tests"),
                    tr("Would you like to copy the results to the clipboard ?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setWindowFlags(box.windowFlags() & ~Qt::WindowCloseButtonHint);
    box.setModal(true);
    if (box.exec() != QMessageBox::Ok) return;
    const QString report = buildReport();
    QApplication::clipboard()->setText(report, QClipboard::Clipboard);
    if (reportToStdout_) {
        const QByteArray bytes = report.toUtf8();
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        fflush(stdout);
    }
}

QString K2IntegTests::buildReport() const
{
    QString out =
        tr("Results of the Kelvane Touchscreen Controller Integration Tests") + "\r\n\r\n";
    if (!appVersion_.isEmpty()) {
        out += tr("Kelset Version") + ": " + appVersion_ + "\r\n";
        out += tr("Library Version") + ": " + libraryVersion_ + "\r\n";
    }
    char buf[100] = {};
    // Each getter fills the buffer anew; a failed one leaves "0000" in it.
    auto fetch = [&buf](int (*fn)(char *, u8), u8 len) {
        fn(buf, len);
        return QString::fromLatin1(buf);
    };
    QString hw = fetch(get_hardware_version, 60);
    if (hw == "100") {
        if (get_version_data(buf, 60) == 0) {
            hw = QString::fromLatin1(buf);
        } else {
            u8 x = 0;
            get_num_x_wires(&x);
            hw = QString("KLV100-U-OFF-%1").arg(2 * int(x));
        }
    }
    out += tr("Hardware") + ": " + hw + "\r\n";
    out += tr("Firmware") + ": " + fetch(get_firmware_version, 99) + "\r\n";
    out += tr("Bootloader") + ": " + fetch(get_bootloader_version, 99) + "\r\n";
    QString cust = fetch(get_customization_version, 99);
    if (cust != "1") out += tr("Customization") + ": " + cust + "\r\n";
    out += tr("ControllerID") + ": " + integControllerId + "\r\n\r\n";

    const TestResultRow *last = nullptr;
    for (const auto &[id, e] : runMap) {
        if (e.row && e.row != last) {
            out += e.row->reportLine();
            last = e.row;
        } else {
            out += "\r\n";
        }
    }
    if (!message_.isEmpty()) out += "\r\n\r\n\r\n" + message_ + "\r\n";
    return out;
}

int runSensorTestVerb(const QStringList &)
{
    K2IntegTests dialog;
    if (g_controllerStats) dialog.setControllerStats(g_controllerStats);
    dialog.setVersions(versionsText());
    // On X11 the clipboard's content dies with the program, which ends at once.
    dialog.setReportToStdout(true);
    dialog.exec();
    return 0;
}
