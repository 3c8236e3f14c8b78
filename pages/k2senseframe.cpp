#include "k2senseframe.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "biglabeledslider.h"
#include "kelctrl.h"

bool K2SenseFrame::writePending = false;
int K2SenseFrame::pollCount = 0;

namespace
{

// Smallest threshold the controller is given.
constexpr int kMinThreshold = 25;

struct SenseTable {
    int sizes[4];
    int thin[4];  // 4mm
    int thick[4]; // 8mm
};

const SenseTable kTable200 = {{22, 32, 46, 55}, {225, 200, 200, 160}, {100, 125, 125, 90}};
const SenseTable kTable300 = {{55, 65, 72, 84}, {225, 200, 200, 140}, {140, 125, 120, 100}};

QString tableHtml(const SenseTable &t)
{
    QString html = "<br><table align=\"center\" cellpadding=\"3\"><tr><th align=\"right\"></th>";
    for (int s : t.sizes)
        html += QString("<th>%1\"</th>").arg(s);
    html += "</tr><tr><th align=\"left\"></th><th></th><th></th><th></th><th></th></tr>";
    auto row = [&html](const char *head, const int *values) {
        html += QString("<tr><th>%1</th>").arg(head);
        for (int i = 0; i < 4; ++i)
            html += QString("<td align=\"right\">%1</td>").arg(values[i]);
        html += "</tr>";
    };
    row("4mm", t.thin);
    row("8mm", t.thick);
    return html + "</table>";
}

} // namespace

K2SenseFrame::K2SenseFrame(QWidget *parent)
    : KelMtSettingsPage(writePending, pollCount, "Controller Status: ----", parent)
{
    intro_ = new QLabel(tr("This page provides a manual override for the touch sensitivity, to "
                           "cater for ") +
                        tr("systems where the Basic Setup has not achieved the required "
                           "operation.\n\n"));
    intro_->setWordWrap(true);
    intro_->setMinimumWidth(500);

    const QKeySequence up("Right"), down("Left");
    slider_ = new BigLabeledSlider(tr("Touch Threshold"), 1, 500, 25, "+", "-", &up, &down, nullptr,
                                   this);
    slider_->setSignalLevelVisible(true);

    writeTimer_ = createWriteTimer();
    helpButton_ = new QPushButton(tr("&Suggested\nSettings"), this);

    readValues();
    connectSignals();

    auto *layout = new QVBoxLayout;
    layout->addStretch();
    layout->addWidget(intro_, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addWidget(slider_, 0, Qt::AlignHCenter);
    layout->addStretch();
    auto *helpRow = new QHBoxLayout;
    helpRow->setContentsMargins(0, 0, 20, 0);
    helpRow->addStretch();
    helpRow->addWidget(helpButton_);
    layout->addLayout(helpRow);
    layout->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(touchCountLabel(), 0, Qt::AlignLeft);
    bottom->addStretch();
    bottom->addWidget(statusLabel(), 0, Qt::AlignRight);
    layout->addLayout(bottom);
    setLayout(layout);

    startPoll();
}

void K2SenseFrame::reReadValues()
{
    KelMtSettingsPage::reReadValues();
}

void K2SenseFrame::showAltOverlay()
{
    slider_->showAltOverlay();
}

void K2SenseFrame::hideAltOverlay()
{
    slider_->hideAltOverlay();
}

void K2SenseFrame::readValues()
{
    if (writePending) return;
    u16 value = 0;
    if (readRetry([&value] { return get_touch_threshold_upper(&value); }) &&
        slider_->value() != value)
        slider_->setValue(value);
}

void K2SenseFrame::connectSignals()
{
    connect(slider_, &BigLabeledSlider::valueChanged, this, &K2SenseFrame::actValueChange);
    connect(pollTimer(), &QTimer::timeout, this, &K2SenseFrame::pollForTouch);
    connect(writeTimer_, &QTimer::timeout, this, &K2SenseFrame::changeThresholds);
    connect(helpButton_, &QPushButton::clicked, this, &K2SenseFrame::showHelp);
}

void K2SenseFrame::actValueChange(int)
{
    noteChange(writeTimer_);
}

void K2SenseFrame::changeThresholds()
{
    const bool ok = writePendingValue([this] {
        int value = slider_->value();
        value = correctOnSlider(slider_, writeTimer_, value,
                                value < kMinThreshold ? kMinThreshold : value);
        return set_touch_threshold_upper(u16(value));
    });
    if (ok) emit thresholdsChanged();
}

void K2SenseFrame::pollForTouch()
{
    if (!beginPollTick()) return;
    u16 level = 0;
    if (get_max_pressure(&level) != 0) return;
    if (statusLabel()->isVisible()) {
        u16 status = 0;
        const bool ok = read_mt_u16_attr("status_active", &status) == 0;
        statusLabel()->setText(wordText("Controller status", ok, status));
    }
    if (touchCountLabel()->isVisible()) {
        u16 count = 0;
        const bool ok = get_status_param(2, &count) == 0;
        touchCountLabel()->setText(wordText("Active Touch Count", ok, count));
    }
    finishPollTick(slider_, level);
}

QString K2SenseFrame::helpText(int family)
{
    QString text = "<p>" + tr("The table below provides a guide to possible Touch Threshold ") +
                   tr("settings for various glass sensor thickness (in mm) and sizes ") +
                   tr("(diagonal size in inches).") + "</p><p>" +
                   tr("NOTE:  These values are only a guide and may need to be ") +
                   tr("optimised to obtain best performance.") + "</p>";
    if (family == FAMILY_200)
        text += tableHtml(kTable200);
    else if (family == FAMILY_300)
        text += tableHtml(kTable300);
    return text;
}

void K2SenseFrame::showHelp()
{
    showHelpBox(helpText(get_device_family()));
}
