/*
 * Builds the shared slider page on first need and moves values between its slider and the library
 * calls each subclass passes in. Until the widgets exist, a value read from the controller is kept
 * in clampedValue_ and titleValue_ and handed to the slider when buildWidgets() runs. shownValue()
 * and showValue() hide that difference from the read path. Each slider move restarts the write
 * timer, and reads are skipped while a write is pending.
 */
#include "kelmtslidersettingspage.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "biglabeledslider.h"

void KelMtSliderSettingsPage::setUpPage(const QString &introText, const SliderSpec &slider)
{
    introText_ = introText;
    spec_ = slider;
    // Before any read, shownValue() reports the minimum.
    clampedValue_ = titleValue_ = slider.minimum;
    deferWidgets();
    writeTimer_ = createWriteTimer();
    // The read comes before connectSignals(), the same order reReadValues() keeps.
    readValues();
    connectSignals();
    startPoll();
}

void KelMtSliderSettingsPage::buildWidgets()
{
    // Right raises the value, Left lowers it.
    const QKeySequence up("Right"), down("Left");
    slider_ = new BigLabeledSlider(spec_.title, spec_.minimum, spec_.maximum, spec_.pageStep, "+",
                                   "-", &up, &down, nullptr, this);
    if (spec_.formatter) slider_->setValueFormatter(spec_.formatter);

    intro_ = new QLabel(introText_);
    intro_->setWordWrap(true);
    intro_->setMinimumWidth(500);
    slider_->setSignalLevelVisible(true);
    helpButton_ = new QPushButton(tr("&Suggested\nSettings"), this);
    // The value as read, not the clamped copy, goes to the slider. Nothing is set if no read has
    // succeeded yet.
    if (valueRead_) slider_->setValue(titleValue_);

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
}

int KelMtSliderSettingsPage::shownValue() const
{
    return slider_ ? slider_->value() : clampedValue_;
}

void KelMtSliderSettingsPage::showValue(int value)
{
    if (slider_) {
        slider_->setValue(value);
        return;
    }
    // With a range of 0 to 100 and a read of 130, shownValue() reports 100 while the slider is
    // later given 130.
    clampedValue_ = qBound(spec_.minimum, value, spec_.maximum);
    titleValue_ = value;
    valueRead_ = true;
}

void KelMtSliderSettingsPage::showAltOverlay()
{
    ensureWidgets();
    slider_->showAltOverlay();
}

void KelMtSliderSettingsPage::hideAltOverlay()
{
    if (slider_) slider_->hideAltOverlay();
}

void KelMtSliderSettingsPage::connectSignals()
{
    connect(writeTimer_, &QTimer::timeout, this, &KelMtSliderSettingsPage::changeThresholds);
    // Before the widgets exist only the write timer is connected. ensureWidgets() disconnects,
    // builds and calls this again, which adds the slider and help button.
    if (!slider_) return;
    connect(slider_, &BigLabeledSlider::valueChanged, this,
            &KelMtSliderSettingsPage::actValueChange);
    connect(helpButton_, &QPushButton::clicked, this, &KelMtSliderSettingsPage::showHelp);
}

void KelMtSliderSettingsPage::actValueChange(int)
{
    ensureWidgets();
    // Each move restarts the quiet time, so only the last value of a burst of moves is written.
    noteChange(writeTimer_);
}

void KelMtSliderSettingsPage::readSlider(int (*getter)(u16 *))
{
    // Skipped while a write is pending, so the controller's older value cannot replace the slider
    // value that is about to be written.
    if (writePending()) return;
    u16 value = 0;
    // A failed read, or one equal to what is shown, leaves the page as it is.
    if (readRetry([&value, getter] { return getter(&value); }) && shownValue() != value)
        showValue(value);
}

bool KelMtSliderSettingsPage::writeSlider(int (*correct)(int), int (*setter)(u16))
{
    return writePendingValue([this, correct, setter] {
        // The timer that leads here is only started from actValueChange(), after ensureWidgets(),
        // so slider_ exists.
        const int value = slider_->value();
        // If correct() turns 37 into 40, the slider moves to 40 and 40 is written.
        return setter(u16(correctOnSlider(slider_, value, correct(value))));
    });
}

void KelMtSliderSettingsPage::pollLevel(int (*level)(u16 *), const std::function<void()> &showWords)
{
    if (!beginPollTick()) return;
    u16 value = 0;
    // A failed level read skips the words, the level bar and the poll count for this tick.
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
