/*
 * Implements three framed panels. NoiseLevelFrame shows the highest X and Y wire level as text.
 * NoiseLevelIndicator reduces each pair of wire-level vectors to one population standard
 * deviation, averages that over a ring of up to 20 recent figures, and paints the mean as a bar
 * that shades from green through yellow to red. NoiseSuppFrame pairs a noise-reduction slider with
 * a checkbox that enables its controls, and passes both changes on as signals. The indicator's
 * static helpers do all the arithmetic, so paintEvent only reads value_.
 */
#include "noisepanels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "biglabeledslider.h"

namespace
{

// The peak is printed two characters wide: levels {3, 41, 7} give "X:41", and {7} gives "X: 7".
QString peakText(char axis, const QVector<int> &levels)
{
    // No levels, no peak: a dash rather than a made-up 0.
    if (levels.isEmpty()) return QString("%1:--").arg(axis);
    return QString::asprintf("%c:%2d", axis, *std::max_element(levels.begin(), levels.end()));
}

} // namespace

NoiseLevelFrame::NoiseLevelFrame(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    // Placeholder text until the first setWireLevels call.
    xLabel_ = new QLabel("X:00");
    yLabel_ = new QLabel("Y:00");

    auto *layout = new QVBoxLayout;
    layout->addStretch();
    layout->addWidget(new QLabel("<b>Peak Wire Values:</b>"));
    auto *levels = new QHBoxLayout;
    levels->setContentsMargins(0, 0, 0, 0);
    levels->addWidget(xLabel_);
    levels->addWidget(yLabel_);
    layout->addLayout(levels);
    layout->addWidget(new QLabel("The red line represents the Activation Threshold.\n"
                                 "The blue line represents the Deactivation Threshold."));
    setLayout(layout);
}

// Each call replaces both labels, and an empty vector shows a dash for that axis.
void NoiseLevelFrame::setWireLevels(const QVector<int> xWires, const QVector<int> yWires)
{
    xLabel_->setText(peakText('X', xWires));
    yLabel_->setText(peakText('Y', yWires));
}

NoiseLevelIndicator::NoiseLevelIndicator(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    // paintEvent takes its margin from this height: 54 / 10 gives 5 px on every side.
    setFixedSize(220, 54);
    setBackgroundRole(QPalette::Button);
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
}

// e maps value onto 0..510. From 0 to 255 red rises while green stays full (green to yellow); from
// 256 up, green falls (yellow to red). With redLevel 5.5, value 2.75 gives e = 255 and yellow
// (255,255,0). Value 4 gives e = 371 and (255,139,0).
QColor NoiseLevelIndicator::colourFor(double value, double redLevel)
{
    if (value >= redLevel) return QColor(255, 0, 0);
    // NaN and negative figures are no noise at all, never a garbage colour.
    if (!(value > 0)) return QColor(0, 255, 0);
    const long e = std::lround(value * 510 / redLevel);
    // value is below redLevel here, so e is at most 510 and 510 - e is not negative.
    if (e >= 256) return QColor(255, int(std::max(0L, 510 - e)), 0);
    return QColor(int(e), 255, 0);
}

// The bar scales linearly and is clamped to fullWidth. Value 2.5 of 10 on 210 px gives
// lround(52.5) = 53.
int NoiseLevelIndicator::barWidth(double value, int fullWidth, double fullScale)
{
    if (!(value > 0)) return 0;
    if (value >= fullScale) return fullWidth;
    return int(std::lround(value * fullWidth / fullScale));
}

bool NoiseLevelIndicator::noiseFigure(const QVector<int> &xWires, const QVector<int> &yWires,
                                      double *figure)
{
    // Both axes are pooled into one mean and one deviation, not one per axis.
    const int n = int(xWires.size() + yWires.size());
    if (n == 0) return false;
    double sum = 0;
    for (int v : xWires)
        sum += v;
    for (int v : yWires)
        sum += v;
    const double mean = sum / n;
    double squares = 0;
    for (int v : xWires)
        squares += (v - mean) * (v - mean);
    for (int v : yWires)
        squares += (v - mean) * (v - mean);
    *figure = std::sqrt(squares / n);
    return true;
}

void NoiseLevelIndicator::setValue(double level)
{
    value_ = level;
    update();
}

void NoiseLevelIndicator::setWireLevels(const QVector<int> xWires, const QVector<int> yWires)
{
    double figure = 0;
    // Nothing measured: the history and the shown mean stay as they were.
    if (!noiseFigure(xWires, yWires, &figure)) return;
    // The ring grows to historyLength_ entries, then overwrites the oldest at ringPosition_ and
    // advances it modulo 20. The shown value is the mean of every stored entry.
    if (history_.size() < historyLength_) {
        history_.append(figure);
    } else {
        history_[ringPosition_] = figure;
        ringPosition_ = (ringPosition_ + 1) % historyLength_;
    }
    double sum = 0;
    for (double f : history_)
        sum += f;
    value_ = sum / history_.size();
    update();
}

void NoiseLevelIndicator::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setPen(Qt::NoPen);
        painter.fillRect(rect(), Qt::white);
        // At the fixed 220x54 size, m = 5, the bar runs at most 210 px and is 44 px high.
        const int m = height() / 10;
        const int fullWidth = width() - 2 * m;
        painter.setBrush(colourFor(value_, redLevel_));
        painter.drawRect(m, m, barWidth(value_, fullWidth, fullScale_), height() - 2 * m);
        painter.setPen(Qt::black);
        painter.drawText(rect(), Qt::AlignCenter,
                         "Not valid during touch\n" + QString::number(value_, 'f', 2));
    }
    QFrame::paintEvent(event);
}

NoiseSuppFrame::NoiseSuppFrame(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    const QKeySequence up("Alt+l"), down("Alt+k");
    slider_ =
        new BigLabeledSlider("Noise Reduction", 1, 20, 12, "l", "k", &up, &down, nullptr, this);
    checkBox_ = new QCheckBox(tr("&Custom Noise Reduction"), this);

    connect(slider_, &BigLabeledSlider::valueChanged, this, &NoiseSuppFrame::sliderValueChange);
    connect(checkBox_, &QCheckBox::stateChanged, this, &NoiseSuppFrame::checkBoxCustomStateChange);

    auto *column = new QVBoxLayout;
    column->addStretch();
    column->addWidget(checkBox_, 0, Qt::AlignHCenter);
    column->addStretch();
    auto *layout = new QVBoxLayout;
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(column);
    layout->addWidget(slider_);
    setLayout(layout);

    emit valueChange(slider_->value());
    // Calling the slot directly matches the slider's enabled controls to the checkbox's initial
    // state.
    checkBoxCustomStateChange(checkBox_->isChecked() ? 1 : 0);
}

bool NoiseSuppFrame::isCustom() const
{
    return checkBox_->isChecked();
}

int NoiseSuppFrame::value() const
{
    return slider_->value();
}

void NoiseSuppFrame::setCustomState(int state)
{
    // setChecked only emits stateChanged when the state actually changes, so the controls are also
    // set here to stay in line when the box already had that state.
    checkBox_->setChecked(state != 0);
    slider_->setControlsEnabled(state != 0);
}

void NoiseSuppFrame::setValue(int level)
{
    slider_->setValue(level);
}

void NoiseSuppFrame::sliderValueChange(int level)
{
    emit valueChange(level);
}

// customState is Qt's check state: 0 when unchecked, 2 when checked. It is forwarded unchanged.
void NoiseSuppFrame::checkBoxCustomStateChange(int customState)
{
    slider_->setControlsEnabled(customState != 0);
    emit customStateChange(customState);
}
