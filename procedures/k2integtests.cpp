/*
 * Drives the full-screen Integration Tests: prepareRun builds runMap from the MT or the KLV100
 * descriptor table, chosen by whether controller statistics were given, and a repeating step timer
 * calls changeState once per tick. changeState runs the current state's step from IntegMtSteps or
 * IntegKlvSteps, moves on once the state has had its ticks, and repaints. The title, footer and
 * controller ID are file-level strings shared by every dialog and reset at each run. exec shows
 * the dialog modally, then stops the timers, puts back any mode switch_ holds, and offers a report
 * built from the controller's version getters and each row's report line only when an end state
 * was reached.
 */
#include "k2integtests.h"

#include "k2integsteps.h"

#include "controllerstats.h"
#include "familyprofile.h"
#include "kelctrl.h"
#include "kelsettingspage.h"
#include "processstate.h"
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
// Copied into each new dialog by the constructor; changing it leaves existing dialogs alone.
IntegTimings g_defaultTimings;

// Shared by every dialog: the texts of the panel and the report.
QString integTitle;
QString integFooter;
QString integControllerId = QStringLiteral("000000000000000000000000");

// Keys each descriptor by its id; a repeated id keeps the last one.
std::map<int, IntegStateDescriptor> makeTable(const std::initializer_list<IntegStateDescriptor> &l)
{
    std::map<int, IntegStateDescriptor> m;
    for (const IntegStateDescriptor &d : l)
        m[d.id] = d;
    return m;
}
} // namespace

// Each entry is name, state id, ticks the state lasts, and whether it gets a result row. "done"
// has 0 ticks and is left out of runMap, so changeState runs endState there on every tick.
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

// The three capture states have no row of their own; prepareRun points them at Capture Data Test's
// row.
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

// stepTimer is a child of the dialog; collectTimer repeats every collectMs, feeding
// collectNewRawData while running, and this file only stops it.
K2IntegTests::K2IntegTests(QWidget *parent) : QDialog(parent), timings_(g_defaultTimings)
{
    stepTimer = new QTimer(this);
    connect(stepTimer, &QTimer::timeout, this, &K2IntegTests::changeState);
    collectTimer.setInterval(timings_.collectMs);
    collectTimer.setSingleShot(false);
    connect(&collectTimer, &QTimer::timeout, this, &K2IntegTests::collectNewRawData);
}

// Only blackStats is deleted here; whiteStats is not.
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

// A non-null pointer selects the KLV100 sequence and replaces blackStats with fresh statistics for
// the black capture; null leaves blackStats as it was.
void K2IntegTests::setControllerStats(ControllerStats *stats)
{
    whiteStats = stats;
    if (stats) {
        delete blackStats;
        blackStats = new ControllerStats;
    }
    message_.clear();
}

// Splits on '|': "2.1|5.0|x" gives 2.1 and 5.0, and "2.1|5.0" takes the rest through mid(-1);
// without a bar the whole text is the application version.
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

void K2IntegTests::setControllerId(const QString &id)
{
    integControllerId = id;
}

void K2IntegTests::flushDetails(TestResultRow *row) const
{
    if (showDetails) row->flushDetails();
}

// Null for an id not in this run and for a state without a row.
TestResultRow *K2IntegTests::row(int id) const
{
    auto it = runMap.find(id);
    return it == runMap.end() ? nullptr : it->second.row;
}

int K2IntegTests::frameRateLimit(int family)
{
    return familyProfile(family).frameRateLimit;
}

// For 1024 x 768 with margin 114 this gives (114,114) to (910,654).
QRect K2IntegTests::panelCorners(int w, int h, int m)
{
    return QRect(QPoint(m, m), QPoint(w - m, h - m));
}

// Capture states share a row with hasRow false, so only the owning entry deletes it.
void K2IntegTests::clearRun()
{
    // Borrowed rows (the capture states) are deleted once, through their owner.
    for (auto &[id, e] : runMap)
        if (e.hasRow) delete e.row;
    runMap.clear();
}

// Resets every per-run flag and string, since one dialog can run more than once.
void K2IntegTests::prepareRun()
{
    integTitle = tr("Integration Tests in progress... * DO NOT TOUCH THE SENSOR *");
    integFooter.clear();
    integControllerId = QStringLiteral("000000000000000000000000");
    captureBlack = false;
    state_ = whiteStats ? KlvFirst : MtFirst;
    offered_ = false;
    restoreFailed_ = false;
    lost_ = false;
    rawModeOn_ = false;
    clearRun();

    const auto &table = whiteStats ? klvDescriptors() : mtDescriptors();
    const int end = whiteStats ? KlvDone : MtDone;
    for (const auto &[id, d] : table) {
        // The map is ordered, so breaking at the done id leaves it and all later ids out.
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
        // States 13 to 15 report on Capture Data Test's row.
        TestResultRow *shared = runMap[16].row;
        for (int id : {13, 14, 15})
            runMap[id].row = shared;
    }
    // Some families need longer equalization; the extra ticks lengthen only Sensor Detected.
    if (!whiteStats) runMap[1].ticks += familyProfile().sensorDetectExtraTicks;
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
    // Until the modes are put back, a terminating signal ends the run as
    // Escape does; the program then ends without offering the report.
    switch_.start([this] { cancelRun(); });
    stepTimer->start();
    QDialog::exec();
    stepTimer->stop();
    collectTimer.stop();
    // Runs however the loop ended; after Escape, cancelRun has already called it, and noteOnScreen
    // keeps a repeated failure line from showing twice.
    putBackModes();
    switch_.end();
    // A lost controller also ends in MtDone, so its partial results are offered too.
    if (state_ == MtDone || state_ == KlvDone) {
        offered_ = true;
        offerClipboardCopy();
    }
    return 1;
}

// captureBlack chooses which statistics receive the frame.
void K2IntegTests::collectNewRawData()
{
    if (!whiteStats) return;
    if (captureBlack)
        blackStats->collectRawFrame();
    else
        whiteStats->collectRawFrame();
}

void K2IntegTests::putBackModes()
{
    if (!switch_.putBack()) restoreFailed_ = true;
}

// The count rises before the step runs, so a 5-tick state sees counts 1 to 5 with remaining 4 down
// to 0, and advances after count 5.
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
    // The pause states run no step: they only end a collection still running.
    if (ran == 4 || ran == 9 || ran == 17 || ran == 21 || ran == 24) {
        if (collectTimer.isActive()) IntegKlvSteps::endCollection(*this);
    } else {
        const auto &steps = whiteStats ? IntegKlvSteps::table() : IntegMtSteps::table();
        auto step = steps.find(ran);
        const IntegTick tick{e, e ? e->row : nullptr, count, remaining};
        // Only MT sequences probe for the controller; a lost one skips the step and the advance.
        if (!whiteStats && !IntegMtSteps::controllerThere(*this, tick)) {
            emit tickDone(ran, count);
            return;
        }
        if (step != steps.end() && !step->second(*this, tick)) {
            emit tickDone(ran, count);
            return;
        }
    }
    // Resetting the next entry's count lets a state entered again start at count 1.
    if (e && e->count == e->ticks) {
        ++state_;
        auto next = runMap.find(state_);
        if (next != runMap.end()) next->second.count = 0;
    }
    update();
    emit tickDone(ran, count);
}

// lost_ keeps endState from overwriting this title and footer.
void K2IntegTests::stopForLostController(const QString &lost, const QString &during)
{
    lost_ = true;
    integTitle = tr("Integration Tests Stopped");
    integFooter = tr("Press \"ESC\" key to exit");
    noteOnScreen(tr("%1 during %2: the tests after it were not run").arg(lost, during));
    state_ = MtDone;
}

// Runs every tick of an end state and shortens the tick to the family's poll. MT counts any active
// touch; KLV100 needs the three low status bits all set. A touch stops the timer, waits
// touchWaitMs, and accepts.
bool K2IntegTests::endState()
{
    if (!lost_) {
        integTitle = tr("Integration Tests Complete");
        integFooter = tr("Tests completed, press \"ESC\" key or touch and hold to exit");
    }
    stepTimer->setInterval(state_ == MtDone ? timings_.mtEndMs : timings_.klvEndMs);
    bool touched = false;
    if (state_ == MtDone) {
        u16 touches = 0;
        get_status_param(STATUS_ACTIVE_TOUCH_COUNT, &touches);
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

// In MtDone any key closes the dialog; Escape cancels in any state.
void K2IntegTests::keyPressEvent(QKeyEvent *event)
{
    if (state_ == MtDone) {
        stepTimer->stop();
        accept();
    }
    if (event->key() == Qt::Key_Escape) cancelRun();
}

void K2IntegTests::cancelRun()
{
    stepTimer->stop();
    collectTimer.stop();
    putBackModes();
    reject();
}

void K2IntegTests::keyReleaseEvent(QKeyEvent *) {}

void K2IntegTests::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int W = width(), H = height();
    // Black during the black capture and on Noise Detection 2's third tick, white otherwise.
    bool black = state_ == 15;
    if (state_ == 6) {
        auto it = runMap.find(6);
        black = it != runMap.end() && it->second.count == 3;
    }
    p.fillRect(rect(), black ? Qt::black : Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);

    if (panelMargin == 0) {
        // Computed once, centring a 740 x 540 panel: 1024 x 768 gives min(114, 142) = 114.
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

    // Rows keep the panel's 20-pixel inset on the right as on the left.
    int x = m + 20, y = m + 70;
    const int rowWidth = panelRect.right() - 20 - x + 1;
    bool placed = false;
    for (auto &[id, e] : runMap) {
        if (e.row && e.hasRow) {
            e.row->moveTo(x, y);
            e.row->fitWidth(rowWidth);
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

// Cancel is the default, so Enter declines the copy.
void K2IntegTests::offerClipboardCopy()
{
    QMessageBox box(QMessageBox::Question, tr("Integration Tests"),
                    tr("Would you like to copy the results to the clipboard ?"),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    removeCloseButton(box);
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
    // "100" is replaced by the version data, or else by a name from the X wire count: 32 wires
    // give KLV100-U-OFF-64.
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
    // A customization version of "1" is left out of the report.
    if (cust != "1") out += tr("Customization") + ": " + cust + "\r\n";
    out += tr("ControllerID") + ": " + integControllerId + "\r\n\r\n";

    const TestResultRow *last = nullptr;
    // A shared capture row is reported once; later entries on it and rowless entries add a blank
    // line.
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

// A non-null g_controllerStats selects KLV100; otherwise the MT sequence runs.
int runSensorTestVerb(const QStringList &)
{
    K2IntegTests dialog;
    if (g_controllerStats) dialog.setControllerStats(g_controllerStats);
    dialog.setVersions(versionsText());
    // On X11 the clipboard's content dies with the program, which ends at once.
    dialog.setReportToStdout(true);
    dialog.exec();
    return dialog.restoreFailed() ? -1 : 0;
}
