#include "k2setupsensdialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "controllerstats.h"
#include "processstate.h"

namespace
{

const int kTargetOrder[6] = {3, 8, 0, 2, 4, 6};

bool fits16(long v)
{
    return v >= 0 && v <= 0xFFFF;
}

// Per state, for the MT families and for the KLV100 family: its length in
// ticks and the state that follows it. The MT RestoreDefaults on the 300
// family and the end of the fifth ReleaseTouch are decided in code.
struct FlowRow {
    int ticksMt, ticksKlv;
    int nextMt, nextKlv;
};
const FlowRow kFlow[] = {
    /* SaveSettings */ {60, 60, RestoreDefaults, RestoreDefaults},
    /* RestoreDefaults */ {40, 40, FirstTouchMeasureW, EqualizeSensor},
    /* FirstTouchMeasureW */ {40, 60, FirstTouchMeasureB, FirstTouchMeasureB},
    /* FirstTouchMeasureB */ {40, 60, EqualizeSensor, EqualizeSensor},
    /* EqualizeSensor */ {20, 40, GetTouch, GetTouch},
    /* GetNoiseProfile */ {60, 60, GetTouch, GetTouch},
    /* GetTouch */ {80, 10, ReleaseTouch, ReleaseTouch},
    /* ReleaseTouch */ {200, 200, GetTouch, GetTouch},
    /* Confirm */ {20, 20, Finished, Finished},
    /* Finished */ {12000, 12000, FailedNoTouch, FailedNoTouch},
    /* FailedNoTouch */ {80, 80, FailedNoRelease, FailedNoRelease},
    /* FailedNoRelease */ {200, 200, FailedCommsError, FailedCommsError},
    /* FailedCommsError */ {60, 60, RestoreSettings, RestoreSettings},
    /* RestoreSettings */ {60, 60, RestoreSettings, RestoreSettings},
    /* Tapscope */ {60, 60, ChangeSens100, ChangeSens100},
    /* ChangeSens100 */ {60, 60, NotfyChgSen100, NotfyChgSen100},
    /* NotfyChgSen100 */ {60, 20, NotfyChgSen100 + 1, EqualizeSensor},
};
static_assert(std::size(kFlow) == NotfyChgSen100 + 1);

} // namespace

const char *basicSetupStateName(int state)
{
    static const char *const names[] = {
        "SaveSettings",      "RestoreDefaults", "FirstTouchMeasureW", "FirstTouchMeasureB",
        "EqualizeSensor",    "GetNoiseProfile", "GetTouch",           "ReleaseTouch",
        "Confirm",           "Finished",        "Failed:NoTouch",     "Failed:NoRelease",
        "Failed:CommsError", "RestoreSettings", "Tapscope",           "ChangeSens(100)",
        "NotfyChgSen(100)",
    };
    if (state < 0 || state > NotfyChgSen100) return "Undefined State";
    return names[state];
}

constinit BasicSetupValues g_basicSetupValues;

K2SetupSensDialog::K2SetupSensDialog(QWidget *parent) : QDialog(parent)
{
    m_sleep = [](unsigned ms) { sleep_ms(ms); };
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &K2SetupSensDialog::tick);
    readWireCounts();
}

K2SetupSensDialog::~K2SetupSensDialog() = default;

void K2SetupSensDialog::readWireCounts()
{
    u8 w;
    // Held to the accumulators' size so a strange count cannot index past them.
    if (get_num_x_wires(&w) == 0) m_xWires = std::min<int>(w, SETUP_X_WIRES_MAX);
    if (get_num_y_wires(&w) == 0) m_yWires = std::min<int>(w, SETUP_Y_WIRES_MAX);
}

void K2SetupSensDialog::setControllerStats(ControllerStats *stats)
{
    readWireCounts();
    m_stats = stats;
}

void K2SetupSensDialog::reset()
{
    BasicSetupValues &v = g_basicSetupValues;
    v.noiseLevel = 50;
    m_firstTick = true;
    m_state = SaveSettings;
    m_ticksLeft = 1;
    m_touchCount = 0;
    m_targetIndex = 3;
    m_unmeasuredWindows = 0;
    m_weakestTouch = 2000;
    m_sensorSize = 0;
    v.coarseLevel = 1;
    v.swapAxes = v.flipX = v.flipY = false;
    m_timer->setInterval(m_tickInterval);
    m_timer->setSingleShot(false);
}

int K2SetupSensDialog::exec()
{
    reset();
    emit APIResult(KelAPIResult::UpdateInProgress);
    emit APIResult(KelAPIResult::ControllerUpdated);
    // The flags first: setting them re-creates the window, which would then
    // come back as a plain window instead of full screen.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Modal before it is shown: exec() finds it shown and would not make it so.
    setModal(true);
    activateWindow();
    showFullScreen();
    m_timer->start();
    update();
    QDialog::exec();
    bool finished = m_state == Finished;
    m_timer->stop();
    return finished ? 1 : 0;
}

int K2SetupSensDialog::execNoChecks()
{
    reset();
    m_ticksLeft = 60;
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Modal before it is shown: exec() finds it shown and would not make it so.
    setModal(true);
    activateWindow();
    showFullScreen();
    m_timer->start();
    return QDialog::exec();
}

void K2SetupSensDialog::pause(unsigned ms)
{
    if (m_sleep) m_sleep(ms);
}

u16 K2SetupSensDialog::status(u8 id)
{
    u16 v = 0;
    if (get_status_param(id, &v) != 0) return 0;
    return v;
}

u16 K2SetupSensDialog::config(u8 id, u16 fallback)
{
    u16 v = fallback;
    get_config_param(id, &v);
    return v;
}

// ---------------------------------------------------------------------------
// The tick
// ---------------------------------------------------------------------------

void K2SetupSensDialog::tick()
{
    BasicSetupValues &v = g_basicSetupValues;
    if (m_firstTick) {
        update();
        m_firstTick = false;
    }

    int sample = 0;
    if (m_state <= GetNoiseProfile) {
        update();
    } else if (m_stats) {
        m_stats->readRawFrame();
        sample = m_stats->peakValue();
    } else {
        sample = status(StatPeak);
    }

    if (m_state == GetTouch && sample != 0) {
        if (sample < v.touchThreshold) {
            ++v.belowCount;
        } else {
            ++v.aboveCount;
            accumulate(sample);
        }
    }
    if (m_state == ReleaseTouch && sample <= v.noiseLevel) ++v.belowCount;

    --m_ticksLeft;

    if (m_state == Finished) {
        if (touchPresent()) {
            pause(1000);
            accept();
            return;
        }
    } else if (m_ticksLeft <= 0 || (m_state == GetTouch && v.aboveCount > 30) ||
               (m_state == ReleaseTouch && v.belowCount > 4)) {
        changeState();
    }

    if (m_state == Finished) {
        if (m_ticksLeft % 2 == 1) update();
    } else if (m_ticksLeft % 10 == 1) {
        update();
    }
}

void K2SetupSensDialog::accumulate(int sample)
{
    BasicSetupValues &v = g_basicSetupValues;
    int xi, yi;
    if (m_stats) {
        xi = m_stats->peakXIndex();
        yi = m_stats->peakYIndex();
    } else {
        int x = status(StatTouchX);
        int y = status(StatTouchY);
        // Without a wire count the position cannot be mapped to a wire.
        if (m_xWires <= 0 || m_yWires <= 0) return;
        xi = x / (4096 / m_xWires);
        yi = y / (4096 / m_yWires);
    }
    // Positions near the top of the range map past the last wire (the right
    // and bottom targets of a 16:9 screen on 160 wires): they count on the
    // last wire, which is where the finger is.
    if (m_xWires <= 0 || m_yWires <= 0) return;
    xi = std::clamp(xi, 0, m_xWires - 1);
    yi = std::clamp(yi, 0, m_yWires - 1);
    v.sumX[xi] += sample;
    ++v.countX[xi];
    v.minX[xi] = std::min(v.minX[xi], sample);
    v.sumY[yi] += sample;
    ++v.countY[yi];
    v.minY[yi] = std::min(v.minY[yi], sample);
}

void K2SetupSensDialog::clearAccumulators()
{
    BasicSetupValues &v = g_basicSetupValues;
    v.aboveCount = v.belowCount = 0;
    for (int i = 0; i < m_xWires && i < SETUP_X_WIRES_MAX; ++i) {
        v.sumX[i] = v.countX[i] = 0;
        v.minX[i] = 2000;
    }
    for (int i = 0; i < m_yWires && i < SETUP_Y_WIRES_MAX; ++i) {
        v.sumY[i] = v.countY[i] = 0;
        v.minY[i] = 2000;
    }
}

bool K2SetupSensDialog::touchPresent()
{
    if (m_stats) {
        SingleTouchData t{};
        if (get_single_touch_data(reinterpret_cast<u8 *>(&t)) != 0) return false;
        return t.status == 7;
    }
    u16 n = 0;
    if (get_status_param(StatActiveTouches, &n) != 0) return false;
    return n != 0;
}

u16 K2SetupSensDialog::readOffMax()
{
    u16 v = status(StatFtmOffMax);
    for (int i = 0; i < 3 && v > 300; ++i) {
        pause(50);
        v = status(StatFtmOffMax);
    }
    return v;
}

void K2SetupSensDialog::stopOnFailure()
{
    if (m_state == FailedNoTouch || m_state == FailedNoRelease || m_state == FailedCommsError) {
        m_timer->stop();
        update();
    }
}

void K2SetupSensDialog::changeState()
{
    BasicSetupValues &v = g_basicSetupValues;
    switch (m_state) {
    case Finished:
        return;
    case GetTouch: {
        int before = m_state;
        bool accepted = evaluateGetTouch();
        if (!accepted) {
            if (m_state != before) stopOnFailure();
            return;
        }
        break;
    }
    case ReleaseTouch:
        v.attemptCount = 0;
        if (v.belowCount <= 3) {
            m_state = FailedNoRelease;
            update();
            stopOnFailure();
            return;
        }
        break;
    case FirstTouchMeasureW:
        m_offMaxWhite = readOffMax();
        pause(50);
        m_ftmOnThreshold = config(CfgFtmOn, m_ftmOnThreshold);
        m_ftmOffThreshold = config(CfgFtmOff, m_ftmOffThreshold);
        break;
    case FirstTouchMeasureB: {
        m_offMaxBlack = readOffMax();
        m_offMaxWhite = std::max(m_offMaxWhite, m_offMaxBlack);
        m_ftmOnMax = status(StatFtmOnMax);
        set_config_param(CfgFtmMode, m_savedFtmMode);
        // A measurement so high that the new threshold would not fit in 16
        // bits (it would wrap to a small, far too sensitive one) keeps the
        // current threshold.
        const long on = long(m_ftmOnMax) + 10;
        if (fits16(on) && u16(on) > m_ftmOnThreshold) {
            v.newFtmOn = u16(on);
            set_config_param(CfgFtmOn, v.newFtmOn);
        } else {
            v.newFtmOn = m_ftmOnThreshold;
        }
        const long off = long(1.4f * float(m_offMaxWhite));
        if (fits16(off) && u16(off) > m_ftmOffThreshold) {
            v.newFtmOff = u16(off);
            set_config_param(CfgFtmOff, v.newFtmOff);
        } else {
            v.newFtmOff = m_ftmOffThreshold;
        }
        break;
    }
    case EqualizeSensor:
        if (!m_stats) {
            status(StatPeak2);
            status(StatPeak);
            sensorSizeFromStatus();
        }
        break;
    default:
        break;
    }

    int next = nextState(m_state);
    m_state = next;
    m_ticksLeft = stateTicks(next);
    enterState(next);
    m_targetIndex = kTargetOrder[std::clamp(m_touchCount, 0, 5)];
    stopOnFailure();
}

void K2SetupSensDialog::enterState(int state)
{
    BasicSetupValues &v = g_basicSetupValues;
    switch (state) {
    case RestoreDefaults:
        if (m_stats) {
            get_device_mode(&m_savedDeviceMode);
            restoreSettings();
            set_controller_sensitivity(v.coarseLevel);
            v.aboveCount = v.belowCount = 0;
        } else {
            v.savedTouchCount = config(CfgTouchCount, v.savedTouchCount);
            v.newFtmOn = v.newFtmOff = 0;
            restoreSettings();
            m_savedFtmMode = config(CfgFtmMode, m_savedFtmMode);
            set_config_param(CfgFtmMode, 1);
        }
        break;
    case EqualizeSensor:
        if (m_stats) {
            set_controller_sensitivity(v.coarseLevel);
            set_touch_thresholds(10, 100);
            v.touchThreshold = 50;
            set_config_param(CfgParam13, 0);
            v.aboveCount = v.belowCount = 0;
            force_equalization();
        } else {
            set_touch_threshold_upper(999);
        }
        clearAccumulators();
        v.attemptCount = 0;
        break;
    case GetTouch:
        ++m_touchCount;
        clearAccumulators();
        break;
    case ReleaseTouch:
        clearAccumulators();
        v.aboveCount = v.belowCount = 0;
        break;
    case Finished:
        writeResults();
        break;
    case NotfyChgSen100:
        if (m_stats) m_touchCount = 0;
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// The family's flow
// ---------------------------------------------------------------------------

int K2SetupSensDialog::nextState(int state)
{
    BasicSetupValues &v = g_basicSetupValues;
    if (state == EqualizeSensor) {
        // The touches start from the family's threshold and noise floor.
        m_retryCount = 0;
        if (m_stats) {
            v.touchThreshold = 50;
            v.noiseLevel = 10;
        } else {
            v.noiseLevel = 50;
            v.touchThreshold = 120;
            v.palmThreshold = 0;
            sensorSizeFromStatus();
        }
    }
    if (state == ReleaseTouch && m_touchCount > 4) {
        analyseTouches();
        return Finished;
    }
    if (state < 0 || state >= int(std::size(kFlow))) return state + 1;
    return m_stats ? kFlow[state].nextKlv : kFlow[state].nextMt;
}

int K2SetupSensDialog::stateTicks(int state) const
{
    if (state < 0 || state >= int(std::size(kFlow))) return 60;
    if (m_stats) return kFlow[state].ticksKlv;
    if (state == RestoreDefaults && get_device_family() == FAMILY_300) return 240;
    return kFlow[state].ticksMt;
}

// ---------------------------------------------------------------------------
// Keys and screen
// ---------------------------------------------------------------------------

QRect K2SetupSensDialog::textRectFromUnit() const
{
    return QRect(QPoint(7 * m_unit, m_unit), QPoint(width() - 7 * m_unit, height() / 3 - m_unit));
}

void K2SetupSensDialog::keyPressEvent(QKeyEvent *event)
{
    if (m_state == Finished) {
        accept();
        return;
    }
    if (m_state == FailedNoTouch || m_state == FailedNoRelease || m_state == FailedCommsError ||
        event->key() == Qt::Key_Escape) {
        restoreSettings();
        reject();
    }
}

void K2SetupSensDialog::keyReleaseEvent(QKeyEvent *) {}

QString K2SetupSensDialog::stateText() const
{
    switch (m_state) {
    case RestoreDefaults:
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
    case EqualizeSensor: {
        QString s = tr("Setting factory defaults") + "\n" + tr("and equalizing sensor");
        if (m_state == RestoreDefaults && get_device_family() == FAMILY_300)
            s += QString(" (%1)").arg(m_ticksLeft / 20 + 4);
        return s + "\n\n" + tr("DO NOT TOUCH THE SENSOR") + "\n" + "\n";
    }
    case GetTouch:
        if (m_touchCount <= 1)
            return (tr("Place your finger on target ") + QString(" %1 \n") +
                    tr("and do not remove it") + "\n\n" + tr("Only one finger should be in") +
                    "\n" + tr("contact with the sensor") + "\n")
                       .arg(1) +
                   "\n";
        return (tr("Move a finger along the arrow to") + " \n" +
                tr("target %1 and hold it on the number") + "\n\n" +
                tr("Only one finger should be in ") + "\n" + tr("contact with the sensor") + "\n")
                   .arg(m_touchCount) +
               "\n";
    case ReleaseTouch:
        return QString("REMOVE FINGER FROM SENSOR\n") + "\n";
    case Finished:
        return tr("Basic Setup Complete") + "\n\n" + tr("Controller has been updated") + "\n\n" +
               tr("Press") + " \"ESC\" " + tr("key or touch and hold to exit");
    case FailedNoTouch:
        return tr("ERROR. Unable to detect touch") + "\n" + tr("Please see Integration Manual") +
               "\n" + tr("Press any key to exit") + "\n";
    case FailedNoRelease:
        return tr("ERROR. Unable to confirm finger removal") + "\n" + tr("Press any key to exit") +
               "\n";
    case ChangeSens100:
    case NotfyChgSen100:
        return tr("TOUCH SEQUENCE RESTART") + "\n" + tr("Changing coarse sensitivity") + "\n\n" +
               tr("DO NOT TOUCH THE SENSOR") + "\n" + "\n";
    default:
        return QString();
    }
}

QString K2SetupSensDialog::infoText()
{
    if (m_state != GetTouch || !m_stats) return QString();
    BasicSetupValues &v = g_basicSetupValues;
    m_stats->peakValue();
    return QString("\nCoarse Sensitivity: %1  Activation Threshold: %2  Deactivation Threshold: "
                   "%3\n")
        .arg(v.coarseLevel)
        .arg(int(v.touchThreshold) - 4)
        .arg(int(v.touchThreshold) - 6);
}

void K2SetupSensDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_state == FirstTouchMeasureB ? Qt::black : Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (m_state == SaveSettings) return;

    int w = width(), h = height();
    m_unit = std::min(w, h) / 30;
    targetPosition(w, h, m_unit, m_targetIndex);
    if (m_state == GetTouch) drawTarget(p);

    m_textRect = QRect(QPoint(7 * m_unit, m_unit), QPoint(w - 7 * m_unit, h / 3 - m_unit));
    m_infoRect =
        QRect(QPoint(7 * m_unit, h / 3 - m_unit + 1), QPoint(w - 7 * m_unit, h / 3 - m_unit + 40));

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(m_textRect);
    QFont f = font();
    f.setPointSize(std::max(1, std::min(w, h) / 75));
    setFont(f);
    p.setFont(f);

    QColor colour = Qt::darkBlue;
    switch (m_state) {
    case RestoreDefaults:
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
    case EqualizeSensor:
    case ReleaseTouch:
    case ChangeSens100:
    case NotfyChgSen100:
        colour = Qt::red;
        break;
    default:
        break;
    }
    p.setPen(colour);
    p.drawText(m_textRect, Qt::AlignCenter | Qt::TextWordWrap, stateText());
    p.setPen(Qt::red);
    p.drawText(m_infoRect, Qt::AlignCenter | Qt::TextWordWrap, infoText());
}

void K2SetupSensDialog::drawTarget(QPainter &p)
{
    const int x = m_targetX, y = m_targetY;
    const int r = m_unit - 1;
    const int cx = width() / 2, cy = height() / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(Qt::blue, Qt::SolidPattern));
    p.drawEllipse(QPoint(x, y), r, r);

    if (y != cy) {
        int dx = x - cx, dy = y - cy;
        QPoint tip(x - dx / 25, y - dy / 25);
        QPoint tail(cx + dx * 85 / 100, cy + dy * 85 / 100);
        double angle = (dx != 0 ? std::atan(double(dy) / double(dx)) : M_PI / 2) + M_PI;
        if (tip.x() < tail.x()) angle += M_PI;
        int s = std::max(std::abs(dx / 25), std::abs(dy / 25)) / 2;
        QPolygon head;
        head << QPoint(int(tip.x() + s * std::cos(angle + M_PI / 7)),
                       int(tip.y() + s * std::sin(angle + M_PI / 7)))
             << QPoint(int(tip.x() + s * std::cos(angle - M_PI / 7)),
                       int(tip.y() + s * std::sin(angle - M_PI / 7)))
             << tip << tip;
        p.setPen(QPen(Qt::blue, r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(tail, QPoint(x, y));
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(tail, tip);
        p.drawEllipse(QRect(tail - QPoint(r / 8, r / 8), QSize(r / 4, r / 4)));
        p.drawPolygon(head);
    }

    QFont f = p.font();
    f.setPointSize(18);
    f.setWeight(QFont::DemiBold); // Qt 4's weight 63
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(QPoint(x - 10, y - 10), QPoint(x + 10, y + 10)), Qt::AlignCenter,
               QString::number(m_touchCount));
    p.restore();
}

// ---------------------------------------------------------------------------
// SETUP verb
// ---------------------------------------------------------------------------

int runSetupVerb(const QStringList &)
{
    K2SetupSensDialog dialog(nullptr);
    dialog.setControllerStats(g_controllerStats);
    if (g_stayOnTop) dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.exec();
    return 0;
}
