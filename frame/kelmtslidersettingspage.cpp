#include "kelmtslidersettingspage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "biglabeledslider.h"

void KelMtSliderSettingsPage::buildPage(const QString &introText, BigLabeledSlider *slider)
{
    intro_ = new QLabel(introText);
    intro_->setWordWrap(true);
    intro_->setMinimumWidth(500);

    slider_ = slider;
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

void KelMtSliderSettingsPage::showAltOverlay()
{
    slider_->showAltOverlay();
}

void KelMtSliderSettingsPage::hideAltOverlay()
{
    slider_->hideAltOverlay();
}

void KelMtSliderSettingsPage::connectSignals()
{
    connect(slider_, &BigLabeledSlider::valueChanged, this,
            &KelMtSliderSettingsPage::actValueChange);
    connect(writeTimer_, &QTimer::timeout, this, &KelMtSliderSettingsPage::changeThresholds);
    connect(helpButton_, &QPushButton::clicked, this, &KelMtSliderSettingsPage::showHelp);
}

void KelMtSliderSettingsPage::actValueChange(int)
{
    noteChange(writeTimer_);
}

void KelMtSliderSettingsPage::readSlider(int (*getter)(u16 *))
{
    if (writePending()) return;
    u16 value = 0;
    if (readRetry([&value, getter] { return getter(&value); }) && slider_->value() != value)
        slider_->setValue(value);
}

bool KelMtSliderSettingsPage::writeSlider(int (*correct)(int), int (*setter)(u16))
{
    return writePendingValue([this, correct, setter] {
        const int value = slider_->value();
        return setter(u16(correctOnSlider(slider_, value, correct(value))));
    });
}

void KelMtSliderSettingsPage::pollLevel(int (*level)(u16 *), const std::function<void()> &showWords)
{
    if (!beginPollTick()) return;
    u16 value = 0;
    if (level(&value) != 0) return;
    showWords();
    finishPollTick(slider_, value);
}

void KelMtSliderSettingsPage::showStatusWord(const QString &prefix)
{
    u16 status = 0;
    const bool ok = read_mt_u16_attr("status_active", &status) == 0;
    statusLabel()->setText(wordText(prefix, ok, status));
}

void KelMtSliderSettingsPage::showTouchCount()
{
    u16 count = 0;
    const bool ok = get_status_param(STATUS_ACTIVE_TOUCH_COUNT, &count) == 0;
    touchCountLabel()->setText(wordText("Active Touch Count", ok, count));
}
