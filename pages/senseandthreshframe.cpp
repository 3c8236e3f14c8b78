/*
 * Implements the sensitivity page: sliders for coarse sensitivity and the activation and
 * deactivation thresholds, built lazily through deferWidgets and ensureWidgets. Values read from
 * the controller before the sliders exist are parked in read_ and applied when buildWidgets runs.
 * A slider move restarts a write timer, and the write to the controller happens on its timeout.
 * The two threshold sliders push each other so that activation never falls below deactivation, and
 * both thresholds are written together from lower_ and upper_. While the page is shown, a 250 ms
 * timer feeds the statistics object's peak level to the activation slider, and a help button shows
 * suggested settings chosen by wire count.
 */
#include "senseandthreshframe.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "biglabeledslider.h"
#include "kelctrl.h"

namespace
{

// Only the first count entries of sizes and of each row are read. In the two-size tables the third
// slot is left zero.
struct SizeTable {
    int count;
    int sizes[3];
    int sensitivity[3][3]; // per thickness 4, 8, 12 mm, per size
    int activation[3][3];
};

// helpText picks kSmall for up to 32 wires, kMedium for 33 to 64 and kLarge for 65 to 128.
const SizeTable kSmall = {2, {7, 17}, {{2, 2}, {2, 2}, {3, 3}}, {{26, 26}, {17, 18}, {25, 30}}};
const SizeTable kMedium = {
    3, {22, 32, 46}, {{2, 2, 2}, {3, 3, 3}, {3, 3, 3}}, {{22, 23, 22}, {35, 35, 33}, {27, 29, 30}}};
const SizeTable kLarge = {2, {42, 55}, {{2, 2}, {3, 3}, {3, 3}}, {{18, 18}, {23, 27}, {18, 24}}};

const char *const kThickness[3] = {"4mm", "8mm", "12mm"};

// Builds a header row of sizes, each printed with an inch mark, then one row per thickness taking
// values[thickness][size].
QString sectionHtml(const SizeTable &t, const char *header, const int (&values)[3][3])
{
    QString html =
        QString("<tr><th align=\"left\">%1</th></tr><tr><th align=\"right\"></th>").arg(header);
    for (int i = 0; i < t.count; ++i)
        html += QString("<th> %1 \"</th>").arg(t.sizes[i]);
    html += "</tr>";
    for (int r = 0; r < 3; ++r) {
        html += QString("<tr><th>%1</th>").arg(kThickness[r]);
        for (int i = 0; i < t.count; ++i)
            html += QString("<td align=\"right\">%1</td>").arg(values[r][i]);
        html += "</tr>";
    }
    return html;
}

QString tableHtml(const SizeTable &t)
{
    // Both sections share one table, with an empty row between them.
    return "<br><table align=\"center\" cellpadding=\"8\">" +
           sectionHtml(t, "Coarse Sensitivity", t.sensitivity) + "<tr></tr>" +
           sectionHtml(t, "Activation Threshold", t.activation) + "</table>";
}

} // namespace

SenseAndThreshFrame::SenseAndThreshFrame(QWidget *parent) : KelSettingsPage(parent)
{
    // Started in showEvent and stopped in hideEvent, so polling only runs while the page is
    // visible.
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(250);
    thresholdsTimer_ = createWriteTimer();
    sensitivityTimer_ = createWriteTimer();
    // At this point connectSignals hooks up the three timers; the slider and button connections
    // are skipped while the widgets are deferred.
    deferWidgets();
    SenseAndThreshFrame::connectSignals();
    stats_ = nullptr;
}

void SenseAndThreshFrame::buildWidgets()
{
    intro_ = new QLabel("This page provides a manual override for the touch sensitivity, to "
                        "cater for\r\nsystems where the Basic Setup has not achieved the "
                        "required operation.");
    intro_->setWordWrap(true);
    intro_->setMinimumWidth(460);
    // The intro text and the spacer share a font one point below the default.
    QFont small = intro_->font();
    small.setPointSize(small.pointSize() - 1);
    intro_->setFont(small);
    spacer_ = new QLabel;
    spacer_->setWordWrap(true);
    spacer_->setFont(small);

    const QKeySequence senseUp("Alt+h"), senseDown("Alt+g");
    const QKeySequence actUp("Alt+j"), actDown("Alt+i");
    const QKeySequence deactUp("Alt+l"), deactDown("Alt+k");
    sensitivity_ = new BigLabeledSlider("Coarse Sensitivity", 1, 4, 1, "h", "g", &senseUp,
                                        &senseDown, nullptr, this);
    // Only the activation slider shows a signal level, and pollForTouch fills it.
    sensitivity_->setSignalLevelVisible(false);
    activation_ = new BigLabeledSlider("Activation Threshold", 10, 100, 10, "j", "i", &actUp,
                                       &actDown, nullptr, this);
    activation_->setSignalLevelVisible(true);
    deactivation_ = new BigLabeledSlider("Deactivation Threshold", 10, 100, 10, "l", "k", &deactUp,
                                         &deactDown, nullptr, this);
    deactivation_->setSignalLevelVisible(false);

    helpButton_ = new QPushButton(tr("&Suggested\nSettings"), this);
    // Applies values read before the widgets existed; -1 marks a value that was never read.
    for (int i = 0; i < 3; ++i)
        if (read_[i] >= 0) showValue(i, read_[i]);

    auto *column = new QVBoxLayout;
    column->addWidget(intro_, 0, Qt::AlignHCenter);
    column->addStretch();
    column->addWidget(sensitivity_, 0, Qt::AlignHCenter);
    column->addStretch();
    column->addWidget(spacer_);
    column->addStretch();
    column->addWidget(activation_, 0, Qt::AlignHCenter);
    column->addWidget(deactivation_, 0, Qt::AlignHCenter);
    column->addStretch();
    auto *row = new QHBoxLayout;
    row->addLayout(column);
    helpButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(helpButton_, 0, Qt::AlignBottom);
    setLayout(row);
}

void SenseAndThreshFrame::reReadValues()
{
    KelSettingsPage::reReadValues();
}

void SenseAndThreshFrame::showAltOverlay()
{
    ensureWidgets();
    sensitivity_->showAltOverlay();
    activation_->showAltOverlay();
    deactivation_->showAltOverlay();
}

void SenseAndThreshFrame::hideAltOverlay()
{
    // Hiding does not build the deferred widgets; showing does, through ensureWidgets.
    if (!widgetsBuilt()) return;
    sensitivity_->hideAltOverlay();
    activation_->hideAltOverlay();
    deactivation_->hideAltOverlay();
}

void SenseAndThreshFrame::readValues()
{
    u8 sense = 0;
    // Each value is shown only when its read succeeds, and a failed read leaves the slider as it
    // was.
    if (readRetry([&sense] { return get_controller_sensitivity(&sense); }))
        showValue(Sensitivity, sense);
    u16 lower = 0;
    if (readRetry([&lower] { return get_touch_threshold_lower(&lower); })) {
        showValue(Deactivation, lower);
        lower_ = lower;
    }
    u16 upper = 0;
    if (readRetry([&upper] { return get_touch_threshold_upper(&upper); })) {
        showValue(Activation, upper);
        upper_ = upper;
    }
}

void SenseAndThreshFrame::showValue(int which, int value)
{
    if (!widgetsBuilt()) {
        read_[which] = value;
        return;
    }
    // The array order must match the Slider enum (Sensitivity 0, Deactivation 1, Activation 2), or
    // read values land on the wrong slider.
    BigLabeledSlider *const sliders[3] = {sensitivity_, deactivation_, activation_};
    sliders[which]->setValue(value);
}

void SenseAndThreshFrame::connectSignals()
{
    connect(pollTimer_, &QTimer::timeout, this, &SenseAndThreshFrame::pollForTouch);
    connect(thresholdsTimer_, &QTimer::timeout, this, &SenseAndThreshFrame::changeThresholds);
    connect(sensitivityTimer_, &QTimer::timeout, this, &SenseAndThreshFrame::changeSense);
    if (!widgetsBuilt()) return;
    connect(sensitivity_, &BigLabeledSlider::valueChanged, this,
            &SenseAndThreshFrame::senseValueChange);
    connect(activation_, &BigLabeledSlider::valueChanged, this,
            &SenseAndThreshFrame::actValueChange);
    connect(deactivation_, &BigLabeledSlider::valueChanged, this,
            &SenseAndThreshFrame::deactValueChange);
    connect(helpButton_, &QPushButton::clicked, this, &SenseAndThreshFrame::showHelp);
}

void SenseAndThreshFrame::showEvent(QShowEvent *event)
{
    pollTimer_->start();
    KelSettingsPage::showEvent(event);
}

void SenseAndThreshFrame::hideEvent(QHideEvent *event)
{
    pollTimer_->stop();
    KelSettingsPage::hideEvent(event);
}

void SenseAndThreshFrame::senseValueChange()
{
    // Each move restarts the timer, so quick moves end in a single write of the final value.
    sensitivityTimer_->start();
}

void SenseAndThreshFrame::actValueChange(int value)
{
    ensureWidgets();
    upper_ = value;
    // Example: deactivation is at 40 and activation is dragged to 30, so deactivation is set to
    // 30. If that change comes back through deactValueChange, activation is no longer below it, so
    // the two handlers do not loop.
    if (value < deactivation_->value()) deactivation_->setValue(value);
    thresholdsTimer_->start();
}

void SenseAndThreshFrame::deactValueChange(int value)
{
    ensureWidgets();
    lower_ = value;
    if (activation_->value() < value) activation_->setValue(value);
    thresholdsTimer_->start();
}

void SenseAndThreshFrame::changeSense()
{
    ensureWidgets();
    const int value = sensitivity_->value();
    writeToController([value] { return set_controller_sensitivity(u8(value)); });
}

void SenseAndThreshFrame::changeThresholds()
{
    // Copies are captured so the write sends the thresholds as they stood when the timer fired.
    const int lower = lower_, upper = upper_;
    // thresholdsChanged is emitted only when the write reports success.
    if (writeToController([lower, upper] { return set_touch_thresholds(u8(lower), u8(upper)); }))
        emit thresholdsChanged();
}

void SenseAndThreshFrame::pollForTouch()
{
    // With no statistics object attached, the level is never updated.
    if (!stats_) return;
    // A failed read may leave the frame half parsed: keep the last level.
    if (stats_->readRawFrame() != 0) return;
    // The bar ignores values past its end, so a strong touch shows it full.
    const int level = stats_->peakValue();
    ensureWidgets();
    // Example: a peak of 140 is shown as 100, the top of the activation slider's range.
    activation_->setSignalLevel(level > 100 ? 100 : level);
}

QString SenseAndThreshFrame::helpText(int wires)
{
    // A count that could not be read appears as "?" in the text.
    const QString count = wires < 0 ? QString("?") : QString::number(wires);
    QString text = "<p>" +
                   tr("The table below provides a guide to possible Coarse Sensitivity and "
                      "Activation Threshold ") +
                   tr("settings for various") + "<br>" + " " + count + " " +
                   tr("wire glass sensors") + "</p><p>" +
                   tr("NOTE:  These values are only a guide and may need to be ") +
                   tr("optimised to obtain best performance.") + "</p>";
    // The bounds are inclusive: 32 wires gives the small table, 33 to 64 the medium one, 65 to 128
    // the large one, and 129 or a negative count gives the error line.
    if (wires < 0 || wires > 128) return text + "<b>Wire Count ERROR</b>";
    if (wires <= 32) return text + tableHtml(kSmall);
    if (wires <= 64) return text + tableHtml(kMedium);
    return text + tableHtml(kLarge);
}

void SenseAndThreshFrame::showHelp()
{
    ensureWidgets();
    u8 x = 0;
    // The full count: 2 x 200 wires must not wrap into a small sensor's table.
    const int wires = get_num_x_wires(&x) == 0 ? 2 * int(x) : -1;
    showHelpBox(helpText(wires));
}
