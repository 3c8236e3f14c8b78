#include "wireleveldisplay.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "kelctrl.h"

namespace
{

const QColor kBarColour(255, 128, 0);

// Centre of wire i of n in a span of `span` logical units; the same rule for
// the bars and the strips, so the labels line up with the bars.
int wirePosition(float span, int n, int i)
{
    float slot = span / float(2 * n + 1);
    return int(std::lround(slot * (2 * i + 1.5f)));
}

int maximum(const QVector<int> &v)
{
    int m = 0;
    for (int x : v)
        m = std::max(m, x);
    return m;
}

void fillWhite(QPainter &p, QWidget *w)
{
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(w->rect());
    p.setBrush(Qt::NoBrush);
}

int labelFontSize(int n)
{
    return n < 20 ? 60 : n < 40 ? 50 : 30;
}

void drawLabels(QPainter &p, const QVector<int> &levels, int depth, bool across)
{
    QFont font = p.font();
    font.setPointSize(labelFontSize(int(levels.size())));
    p.setFont(font);
    for (const WireLabel &l : wireLabels(levels, depth, across)) {
        p.setPen(l.number ? QColor(Qt::black) : kBarColour);
        p.save();
        p.translate(l.at);
        if (across) p.rotate(270);
        p.drawText(QRect(-200, -200, 400, 400), Qt::AlignCenter, l.text);
        p.restore();
    }
}

} // namespace

WireLevelDisplay::WireLevelDisplay(QWidget *parent) : QFrame(parent), parent_(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Button);
    setMinimumSize(450, 300);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
}

void WireLevelDisplay::setLevels(QVector<int> x, QVector<int> y)
{
    xLevels_ = std::move(x);
    yLevels_ = std::move(y);
    update();
}

void WireLevelDisplay::setThresholds(int activation, int deactivation)
{
    activation_ = activation;
    deactivation_ = deactivation;
    update();
}

void WireLevelDisplay::resetAverages()
{
    std::fill(std::begin(xRing_), std::end(xRing_), 0);
    std::fill(std::begin(yRing_), std::end(yRing_), 0);
    ringIndex_ = 0;
    xSum_ = ySum_ = 0;
}

void WireLevelDisplay::paintEvent(QPaintEvent *event)
{
    {
        QPainter p(this);
        fillWhite(p, this);
        p.scale(width() / 255.0, height() / 255.0);

        // X bars hang from the top edge, Y bars grow from the left edge.
        for (int axis = 0; axis < 2; ++axis) {
            const QVector<int> &levels = axis == 0 ? xLevels_ : yLevels_;
            int n = int(levels.size());
            float slot = 255.0f / float(2 * n + 1);
            p.setPen(QPen(kBarColour, std::min<long>(std::lround(slot), 2)));
            for (int i = 0; i < n; ++i) {
                if (levels[i] <= 0) continue;
                int pos = wirePosition(255.0f, n, i);
                if (axis == 0)
                    p.drawLine(pos, 0, pos, levels[i]);
                else
                    p.drawLine(0, pos, levels[i], pos);
            }
        }
        xMax_ = maximum(xLevels_);
        yMax_ = maximum(yLevels_);

        xSum_ += xMax_ - xRing_[ringIndex_];
        ySum_ += yMax_ - yRing_[ringIndex_];
        xRing_[ringIndex_] = xMax_;
        yRing_[ringIndex_] = yMax_;
        ringIndex_ = (ringIndex_ + 1) % kRing;

        if (activation_ < xMax_ && activation_ < yMax_) {
            touched_ = true;
            released_ = false;
        }
        if (xMax_ < deactivation_ || yMax_ < deactivation_) {
            released_ = true;
            touched_ = false;
        }

        QPen red(Qt::red), blue(Qt::blue);
        if (activation_ + deactivation_ > 0) {
            red.setStyle(touched_ ? Qt::DotLine : Qt::SolidLine);
            blue.setStyle(touched_ ? Qt::SolidLine : Qt::DotLine);
            for (auto [pen, t] : {std::pair{red, activation_}, std::pair{blue, deactivation_}}) {
                p.setPen(pen);
                p.drawLine(0, t, 255, t);
                p.drawLine(t, 0, t, 255);
            }
        }

        QFont font = p.font();
        font.setPointSizeF(3.4);
        font.setWeight(QFont::Light);
        p.setFont(font);
        blue.setStyle(Qt::SolidLine);
        p.setPen(blue);
        p.drawText(
            103, 228,
            QString("The red line represents the Activation Threshold (%1)").arg(activation_));
        p.drawText(
            103, 236,
            QString("The blue line represents the Deactivation Threshold (%1)").arg(deactivation_));
        p.drawText(
            103, 244,
            QString::asprintf("X signal maximum = %03d; Y signal maximum = %03d", xMax_, yMax_));
        p.drawText(103, 252,
                   QString::asprintf("X-Max average = %03d;  Y-Max average = %03d", xAverage(),
                                     yAverage()));
        blue.setColor(Qt::black);
        p.setPen(blue);
        p.drawRect(QRect(QPoint(100, 220), QPoint(254, 254)));
    }
    QFrame::paintEvent(event);
}

int wireLabelDepth(int pixels, int n)
{
    int depth = 10 * pixels;
    return n < 40 ? depth : depth / 2;
}

QVector<WireLabel> wireLabels(const QVector<int> &levels, int depth, bool across)
{
    QVector<WireLabel> out;
    int n = int(levels.size());
    int step = n < 18 ? 1 : 4;
    double numberAt = std::trunc(0.2 * depth), levelAt = std::trunc(0.7 * depth);
    auto point = [across](int pos, double d) { return across ? QPointF(pos, d) : QPointF(d, pos); };
    for (int i = 0; i < n; ++i) {
        int pos = wirePosition(2580.0f, n, i);
        if ((i + 1) % step == 0) out.append({point(pos, numberAt), QString::number(i + 1), true});
        out.append({point(pos, levelAt), QString::number(levels[i]), false});
    }
    return out;
}

WireLevelXLabels::WireLevelXLabels(QWidget *parent) : QFrame(parent), parent_(parent)
{
    setMinimumSize(450, 30);
}

void WireLevelXLabels::setLevels(QVector<int> levels)
{
    levels_ = std::move(levels);
    update();
}

void WireLevelXLabels::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillWhite(p, this);
    int depth = wireLabelDepth(height(), int(levels_.size()));
    if (depth <= 0 || width() <= 0) return;
    p.scale(width() / 2580.0, height() / double(depth));
    drawLabels(p, levels_, depth, true);
}

WireLevelYLabels::WireLevelYLabels(QWidget *parent) : QFrame(parent), parent_(parent)
{
    setMinimumSize(30, 270);
}

void WireLevelYLabels::setLevels(QVector<int> levels)
{
    levels_ = std::move(levels);
    update();
}

void WireLevelYLabels::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    fillWhite(p, this);
    int depth = wireLabelDepth(width(), int(levels_.size()));
    if (depth <= 0 || height() <= 0) return;
    p.scale(width() / double(depth), height() / 2580.0);
    drawLabels(p, levels_, depth, false);
}

namespace
{

QVector<int> frameLevels(const u8 *v, int count)
{
    QVector<int> out;
    count = std::clamp(count, 0, int(RAW_FRAME_AXIS_MAX));
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(v[i]);
    return out;
}

} // namespace

bool showRawFrame(WireLevelDisplay *display, WireLevelXLabels *xLabels, WireLevelYLabels *yLabels)
{
    RawFrame frame;
    if (get_raw_data(reinterpret_cast<u8 *>(&frame)) != 0) return false;
    QVector<int> x = frameLevels(frame.x, frame.xCount);
    QVector<int> y = frameLevels(frame.y, frame.yCount);
    display->setLevels(x, y);
    xLabels->setLevels(x);
    yLabels->setLevels(y);
    return true;
}

bool readWireThresholds(WireLevelDisplay *display)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        u16 activation = 0, deactivation = 0;
        if (get_touch_threshold_upper(&activation) == 0 &&
            get_touch_threshold_lower(&deactivation) == 0) {
            display->setThresholds(activation, deactivation);
            return true;
        }
    }
    return false;
}
