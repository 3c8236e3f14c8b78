// The MT families' integration tests: the controller's status words and
// configuration parameters against fixed limits.
#include <algorithm>

#include "k2integsteps.h"
#include "kelctrl.h"
#include "proceduresignalguard.h"
#include "testresultrow.h"

namespace
{
// Readings one state takes and a later one uses; they keep their last value
// from run to run.
u16 s_status3, s_status4, s_status5, s_status6, s_cellCount;
u16 s_status8, s_status9, s_status10, s_status11, s_status13, s_status14;
u16 s_status228, s_status249, s_config9Saved, s_config237, s_config238, s_config249;
int s_wiresX, s_wiresY;

QString tr(const char *text)
{
    return K2IntegTests::tr(text);
}

QString noiseAdvice()
{
    return tr("Increase air gap between sensor and display, improve grounding, ") +
           tr("run Basic Setup, increase Touch Threshold");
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

void K2IntegTests::restoreTestMode()
{
    if (!testModeSet_) return;
    if (set_config_param(CONFIG_FTM_MODE, s_config9Saved) != 0) {
        restoreFailed_ = true;
        reportRestoreFailure("the test mode could not be put back (configuration parameter 9)");
    }
    testModeSet_ = false;
    clearSwitched(Switched::IntegTestMode);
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
    get_status_param(STATUS_CELL_COUNT, &s_cellCount);
    if (s_cellCount == 0) {
        r->setResult("FAIL");
        r->setDetailText(tr("Check flexible cable connections between sensor and controller"));
        d.state_ = K2IntegTests::MtDone;
        return false;
    }
    r->setResult("PASS");
    r->setDetailText(tr("Sensor detected OK"));
    r->setDetails(QString("\r\n\tCell Count %1").arg(s_cellCount));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::fullSensor(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    get_status_param(STATUS_FIRST_COLUMN, &s_status8);
    get_status_param(STATUS_LAST_COLUMN, &s_status9);
    get_status_param(STATUS_FIRST_ROW, &s_status10);
    get_status_param(STATUS_LAST_ROW, &s_status11);
    s_wiresX = int(s_status9) - int(s_status8) + 1;
    s_wiresY = int(s_status11) - int(s_status10) + 1;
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
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::noiseDetection1(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (t.count == 1) {
        get_status_param(STATUS_FLAGS, &s_status13);
        get_status_param(STATUS_FLAGS_2, &s_status14);
        r->setDetailText(tr("Testing ... "));
    }
    if (t.count != 5) return true;
    get_status_param(STATUS_LIVE_ROWS, &s_status4);
    get_status_param(STATUS_LIVE_COLS, &s_status5);
    if (s_status4 > 3 || s_status5 > 3) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + tr("LiveRows:") + QString("%1 ").arg(s_status4) + tr("LiveCols:") +
                  QString("%1").arg(s_status5));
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
        get_status_param(STATUS_FLAGS, &s_status13);
        get_status_param(STATUS_FLAGS_2, &s_status14);
        get_config_param(CONFIG_FTM_MODE, &s_config9Saved);
        set_config_param(CONFIG_FTM_MODE, 1);
        d.testModeSet_ = true;
        noteSwitched(Switched::IntegTestMode);
        break;
    case 3:
        get_config_param(CONFIG_FTM_OFF_MAX, &s_config249);
        break;
    case 4:
        get_status_param(STATUS_FTM_ON_MAX, &s_status228);
        get_config_param(CONFIG_FTM_ON_THRESHOLD, &s_config238);
        get_status_param(STATUS_FTM_OFF_MAX, &s_status249);
        get_config_param(CONFIG_FTM_OFF_THRESHOLD, &s_config237);
        d.restoreTestMode();
        break;
    case 5:
        if (s_status228 < s_config238) {
            r->setResult("PASS");
            r->setDetailText(tr("Detected noise levels are OK"));
        } else {
            r->setResult("FAIL");
            r->setDetailText(tr("Increase air gap between sensor and display, ") +
                             tr("improve grounding, run Basic Setup"));
        }
        r->setDetails("\r\n\t" + QString("FTM OnMax:%1 OnT:%2").arg(s_status228).arg(s_config238));
        if (d.showDetails) {
            r->appendDetails(
                "\t" + QString("FTMode %1 StatOr:%2").arg(s_config9Saved).arg(s_status13, 0, 16));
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
    u16 off = std::max(s_status249, s_config249);
    if (s_config237 < off) {
        r->setResult("FAIL");
        r->setDetailText(tr("Increase air gap between sensor and display, improve grounding, ") +
                         tr("run Basic Setup"));
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + QString("FTM OffMax %1 OffT %2").arg(off).arg(s_config237));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::noiseRejection(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    get_status_param(STATUS_NR_RESAMPLE_COUNT, &s_status3);
    int limit = s_cellCount / 20;
    if (s_status3 > limit) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Detected noise levels are OK"));
    }
    r->setDetails("\r\n\t" + QString("NR #ReSmp %1, Limit %2").arg(s_status3).arg(limit));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::frameRate(K2IntegTests &d, const IntegTick &t)
{
    TestResultRow *r = t.row;
    get_status_param(STATUS_FRAME_RATE, &s_status6);
    if (s_status6 < K2IntegTests::frameRateLimit(get_device_family())) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("Frame rate is OK"));
    }
    r->setDetails("\r\n\t" + QString("FR %1").arg(s_status6));
    d.flushDetails(t.row);
    return true;
}

bool IntegMtSteps::controllerFaults(K2IntegTests &, const IntegTick &t)
{
    TestResultRow *r = t.row;
    if (s_status13 & 8) {
        r->setResult("FAIL");
        r->setDetailText(noiseAdvice());
    } else {
        r->setResult("PASS");
        r->setDetailText(tr("No controller faults found"));
    }
    // Only for the report.
    r->setDetails("\r\n\t" + QString("Flags:%1:%2").arg(s_status13).arg(s_status14));
    return true;
}
