// The MT families' integration tests: the controller's status words and
// configuration parameters against fixed limits.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errorreason.h"
#include "k2integsteps.h"
#include "kelctrl.h"
#include "testresultrow.h"

namespace
{

// What an end that cannot wait says is left switched.
Switched testModeSwitched()
{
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
    bool ok = false;
};

// Readings one state takes and a later one uses; they keep their last value
// from run to run.
Reading s_status3, s_status4, s_status5, s_status6, s_cellCount;
Reading s_status8, s_status9, s_status10, s_status11, s_status13, s_status14;
Reading s_status228, s_status249, s_config9Saved, s_config237, s_config238, s_config249;
int s_wiresX, s_wiresY;
// Noise Detection 2 measured in the test mode: the mode was read and set.
bool s_testModeMeasured = false;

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

QString tr(const char *text)
{
    return K2IntegTests::tr(text);
}

QString noiseAdvice()
{
    return tr("Increase air gap between sensor and display, improve grounding, ") +
           tr("run Basic Setup, increase Touch Threshold");
}

void failRead(TestResultRow *r)
{
    r->setResult("FAIL");
    r->setDetailText(tr("Failed to retrieve data"));
}
} // namespace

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

std::string IntegMtSteps::putBackTestMode(K2IntegTests &d)
{
    if (set_config_param(CONFIG_FTM_MODE, s_config9Saved.value) == 0) return {};
    const int err = errno;
    d.noteOnScreen(tr("The test mode could not be put back (configuration parameter 9)") + ": " +
                   QString::fromLocal8Bit(errorReason(err)));
    errno = err;
    return "the test mode could not be put back (configuration parameter 9)";
}

void K2IntegTests::noteOnScreen(const QString &line)
{
    // Once: a put back tried again at the end, or a second test that fails,
    // has nothing new to say.
    if (message_.contains(line)) return;
    if (!message_.isEmpty()) message_ += "\n";
    message_ += line;
    update();
}

bool IntegMtSteps::controllerThere(K2IntegTests &d, const IntegTick &t)
{
    // Only a check's judging tick can give a PASS.
    if (!t.row || t.count != t.entry->ticks) return true;
    const int family = get_device_family();
    int connected = 0;
    char list[1024] = {};
    QString lost;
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
    d.stopForLostController(lost, name);
    return false;
}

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

bool IntegMtSteps::sensorDetected(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (t.count == 1) force_equalization();
    if (t.remaining > 1)
        r->setDetailText(tr("Equalizing sensor") + QString(" .. (%1)").arg(t.remaining));
    else if (t.remaining == 1)
        r->setDetailText(tr("Equalizing sensor"));
    if (t.count != t.entry->ticks) return true;
    if (!readStatus(STATUS_CELL_COUNT, s_cellCount)) {
        failRead(r);
        return true;
    }
    if (s_cellCount.value == 0) {
        r->setResult("FAIL");
        r->setDetailText(tr("Check flexible cable connections between sensor and controller"));
        d.state_ = K2IntegTests::MtDone;
        return false;
    }
    r->setResult("PASS");
    r->setDetailText(tr("Sensor detected OK"));
    r->setDetails(QString("\r\n\tCell Count %1").arg(s_cellCount.value));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::fullSensor(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    // Every word is read, so that none keeps a value from before.
    bool ok = readStatus(STATUS_FIRST_COLUMN, s_status8);
    ok &= readStatus(STATUS_LAST_COLUMN, s_status9);
    ok &= readStatus(STATUS_FIRST_ROW, s_status10);
    ok &= readStatus(STATUS_LAST_ROW, s_status11);
    if (!ok) {
        failRead(r);
        return true;
    }
    s_wiresX = int(s_status9.value) - int(s_status8.value) + 1;
    s_wiresY = int(s_status11.value) - int(s_status10.value) + 1;
    int family = get_device_family();
    bool full = (family == FAMILY_200 && s_wiresX == 80 && s_wiresY == 48) ||
                (family == FAMILY_300 && s_wiresX == 160 && s_wiresY == 96);
    if (full) {
        r->setResult("PASS");
        r->setDetailText(QString("%1 x %2 ").arg(s_wiresX).arg(s_wiresY) + tr("wire sensor found"));
    } else {
        r->setResult("WARNING");
        r->setDetailText(tr("Reduced number of wires detected") +
                         QString(" (%1x%2)").arg(s_wiresX).arg(s_wiresY));
        r->setDetails("\r\n\t");
        d.flushDetails(t.row);
    }
    return true;
}

bool IntegMtSteps::sensorIntegrity(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!s_cellCount.ok || !s_status8.ok || !s_status9.ok || !s_status10.ok || !s_status11.ok) {
        failRead(r);
        return true;
    }
    if (long(s_wiresX) * s_wiresY == long(s_cellCount.value)) {
        r->setResult("PASS");
        r->setDetailText(tr("Sensor responding OK"));
    } else {
        r->setResult("FAIL");
        r->setDetailText(tr("Some parts of the sensor are not working. ") +
                         tr("Check flexible cable connections between sensor and controller"));
    }
    r->setDetails(QString("\r\n\t  X=%1-%2, Y=%3-%4")
                      .arg(s_status8.value)
                      .arg(s_status9.value)
                      .arg(s_status10.value)
                      .arg(s_status11.value));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::noiseDetection1(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (t.count == 1) {
        readStatus(STATUS_FLAGS, s_status13);
        readStatus(STATUS_FLAGS_2, s_status14);
        r->setDetailText(tr("Testing ... "));
    }
    if (t.count != 5) return true;
    bool ok = readStatus(STATUS_LIVE_ROWS, s_status4);
    ok &= readStatus(STATUS_LIVE_COLS, s_status5);
    if (!ok) {
        failRead(r);
        return true;
    }
    if (s_status4.value > 3 || s_status5.value > 3) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + tr("LiveRows:") + QString("%1 ").arg(s_status4.value) +
                  tr("LiveCols:") + QString("%1").arg(s_status5.value));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::noiseDetection2(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    switch (t.count) {
    case 1:
        r->setDetailText(tr("Testing ... "));
        break;
    case 2:
        readStatus(STATUS_FLAGS, s_status13);
        readStatus(STATUS_FLAGS_2, s_status14);
        // Without the mode it had, the mode could not be put back: no switch.
        s_testModeMeasured = false;
        if (readConfig(CONFIG_FTM_MODE, s_config9Saved))
            s_testModeMeasured = d.switch_.turn(
                testModeSwitched(), [] { return set_config_param(CONFIG_FTM_MODE, 1) == 0; },
                {[&d] { return putBackTestMode(d); }});
        break;
    case 3:
        readConfig(CONFIG_FTM_OFF_MAX, s_config249);
        break;
    case 4:
        readStatus(STATUS_FTM_ON_MAX, s_status228);
        readConfig(CONFIG_FTM_ON_THRESHOLD, s_config238);
        readStatus(STATUS_FTM_OFF_MAX, s_status249);
        readConfig(CONFIG_FTM_OFF_THRESHOLD, s_config237);
        if (!d.switch_.putBack(testModeSwitched())) d.restoreFailed_ = true;
        break;
    case 5:
        if (!s_testModeMeasured || !s_status228.ok || !s_config238.ok) {
            failRead(r);
            break;
        }
        if (s_status228.value < s_config238.value) {
            r->setResult("PASS");
            r->setDetailText(tr("Detected noise levels are OK"));
        } else {
            r->setResult("FAIL");
            r->setDetailText(tr("Increase air gap between sensor and display, ") +
                             tr("improve grounding, run Basic Setup"));
        }
        r->setDetails("\r\n\t" +
                      QString("FTM OnMax:%1 OnT:%2").arg(s_status228.value).arg(s_config238.value));
        if (d.showDetails) {
            r->appendDetails("\t" + QString("FTMode %1 StatOr:%2")
                                        .arg(s_config9Saved.value)
                                        .arg(s_status13.value, 0, 16));
            r->flushDetails();
        }
        break;
    default:
        break;
    }
    return true;
}

bool IntegMtSteps::noiseDetection3(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!s_testModeMeasured || !s_status249.ok || !s_config249.ok || !s_config237.ok) {
        failRead(r);
        return true;
    }
    u16 off = std::max(s_status249.value, s_config249.value);
    if (s_config237.value < off) {
        r->setResult("FAIL");
        r->setDetailText(tr("Increase air gap between sensor and display, improve grounding, ") +
                         tr("run Basic Setup"));
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + QString("FTM OffMax %1 OffT %2").arg(off).arg(s_config237.value));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::noiseRejection(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!readStatus(STATUS_NR_RESAMPLE_COUNT, s_status3) || !s_cellCount.ok) {
        failRead(r);
        return true;
    }
    int limit = s_cellCount.value / 20;
    if (s_status3.value > limit) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + QString("NR #ReSmp %1, Limit %2").arg(s_status3.value).arg(limit));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::frameRate(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (!readStatus(STATUS_FRAME_RATE, s_status6)) {
        failRead(r);
        return true;
    }
    if (s_status6.value < K2IntegTests::frameRateLimit(get_device_family())) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Frame rate is OK"));
    }
    r->setDetails("\r\n\t" + QString("FR %1").arg(s_status6.value));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::controllerFaults(K2IntegTests &, const IntegTick &t)
{
    TestResultRow *r = t.row;
    // The flags as Noise Detection 2 read them.
    if (!s_status13.ok || !s_status14.ok) {
        failRead(r);
        return true;
    }
    if (s_status13.value & 8) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("No controller faults found"));
    }
    // Only for the report.
    r->setDetails("\r\n\t" + QString("Flags:%1:%2").arg(s_status13.value).arg(s_status14.value));
    return true;
}
