/*
 * Builds a page with three sliders: sensor size from 1 to 3, shown as 22, 32 or 46 inches, and the
 * activation and deactivation touch thresholds from 1 to 250. Unlike the deferred pages, every
 * widget is built and connected in the constructor. A slider move only restarts a timer: the
 * threshold timer writes both thresholds in one call, and the size timer only reports progress and
 * success. The slider handlers keep deactivation at or below activation.
 */
#include "k2sizeandsenseframe.h"

#include <QBitmap>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include "biglabeledslider.h"
#include "kelctrl.h"

namespace
{

QLabel *smallerLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(font.pointSize() - 1);
    label->setFont(font);
    return label;
}

QLabel *maskedPicture(const char *resource)
{
    auto *label = new QLabel;
    const QPixmap picture(resource);
    label->setPixmap(picture);
    // A pixmap that failed to load gets no mask, so the label stays plain.
    if (!picture.isNull()) label->setMask(picture.mask());
    return label;
}

BigLabeledSlider *slider(const char *title, int maximum, int pageStep, const char *up,
                         const char *down, QWidget *extra, QWidget *parent)
{
    // The slider's step labels double as Alt shortcuts, so "h" becomes Alt+H.
    const QKeySequence upKey(QString("Alt+") + up), downKey(QString("Alt+") + down);
    return new BigLabeledSlider(title, 1, maximum, pageStep, up, down, &upKey, &downKey, extra,
                                parent);
}

} // namespace

K2SizeAndSenseFrame::K2SizeAndSenseFrame(QWidget *parent) : KelSettingsPage(parent)
{
    introLabel_ = smallerLabel("Select the sensor size");
    sliderHint_ = smallerLabel("Use the sliders below to configure the levels at which a touch "
                               "should be detected and released.");

    sizePicture_ = new QLabel;
    // Size runs from 1 to 3 with a page step of 1; Alt+H raises it and Alt+G lowers it.
    sizeSlider_ = slider("Sensor Diagonal", 3, 1, "h", "g", sizePicture_, this);
    sizeSlider_->setValueFormatter(&K2SizeAndSenseFrame::sensorSizeLabel);
    activationPicture_ = maskedPicture(":/images/touch_activatepng.png");
    activationSlider_ =
        slider("Activation Threshold Level", 250, 10, "j", "i", activationPicture_, this);
    deactivationPicture_ = maskedPicture(":/images/touch_deactivatepng.png");
    deactivationSlider_ =
        slider("Deactivation Threshold Level", 250, 10, "l", "k", deactivationPicture_, this);

    // Both thresholds share one timer, so moving either slider leads to a single combined write.
    thresholdTimer_ = createWriteTimer();
    // The controller keeps no size, so a re-read after a failed threshold
    // write leaves a size change waiting here as the user made it.
    sizeTimer_ = createWriteTimer(500, false);

    // The widgets already exist at this point, so every connection is made here.
    K2SizeAndSenseFrame::connectSignals();

    auto *layout = new QVBoxLayout;
    layout->addWidget(introLabel_);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addStretch();
    sizeRow->addWidget(sizeSlider_);
    sizeRow->addStretch();
    layout->addLayout(sizeRow);
    layout->addWidget(sliderHint_);
    auto *thresholds = new QVBoxLayout;
    thresholds->addWidget(activationSlider_);
    thresholds->addWidget(deactivationSlider_);
    auto *thresholdRow = new QHBoxLayout;
    thresholdRow->addStretch();
    thresholdRow->addLayout(thresholds);
    thresholdRow->addStretch();
    layout->addLayout(thresholdRow);
    setLayout(layout);
}

const char *K2SizeAndSenseFrame::sensorSizeLabel(int value)
{
    switch (value) {
    case 1:
        return "22\"";
    case 2:
        return "32\"";
    case 3:
        return "46\"";
    default:
        return "??\"";
    }
}

void K2SizeAndSenseFrame::reReadValues()
{
    KelSettingsPage::reReadValues();
}

void K2SizeAndSenseFrame::showAltOverlay()
{
    sizeSlider_->showAltOverlay();
    activationSlider_->showAltOverlay();
    deactivationSlider_->showAltOverlay();
}

void K2SizeAndSenseFrame::hideAltOverlay()
{
    sizeSlider_->hideAltOverlay();
    activationSlider_->hideAltOverlay();
    deactivationSlider_->hideAltOverlay();
}

void K2SizeAndSenseFrame::readValues()
{
    u16 lower = 0, upper = 0;
    // Lower goes to the deactivation slider and upper to activation; a failed read leaves that
    // slider as it was.
    if (readRetry([&lower] { return get_touch_threshold_lower(&lower); }))
        deactivationSlider_->setValue(lower);
    if (readRetry([&upper] { return get_touch_threshold_upper(&upper); }))
        activationSlider_->setValue(upper);
}

void K2SizeAndSenseFrame::connectSignals()
{
    // Loads the size picture before any slider has moved.
    reloadSizePicture();
    connect(sizeSlider_, &BigLabeledSlider::valueChanged, this,
            &K2SizeAndSenseFrame::sizeValueChange);
    connect(activationSlider_, &BigLabeledSlider::valueChanged, this,
            &K2SizeAndSenseFrame::actValueChange);
    connect(deactivationSlider_, &BigLabeledSlider::valueChanged, this,
            &K2SizeAndSenseFrame::deactValueChange);
    connect(thresholdTimer_, &QTimer::timeout, this, &K2SizeAndSenseFrame::changeThresholds);
    connect(sizeTimer_, &QTimer::timeout, this, &K2SizeAndSenseFrame::changeSize);
}

void K2SizeAndSenseFrame::reloadSizePicture()
{
    // The bundle holds no sensor picture, so this stays empty.
    sizePicture_->setPixmap(QPixmap(":/images/sensor.png"));
}

void K2SizeAndSenseFrame::sizeValueChange(int)
{
    reloadSizePicture();
    sizeTimer_->start();
}

void K2SizeAndSenseFrame::actValueChange(int value)
{
    // Keeps lower at or below upper: dropping activation to 80 while deactivation is 100 moves
    // deactivation to 80.
    if (deactivationSlider_->value() > value) deactivationSlider_->setValue(value);
    // start() restarts a running timer, so a drag ends in one write once it settles.
    thresholdTimer_->start();
}

void K2SizeAndSenseFrame::deactValueChange(int value)
{
    // The mirror rule: raising deactivation to 120 above an activation of 100 lifts activation to
    // 120.
    if (activationSlider_->value() < value) activationSlider_->setValue(value);
    thresholdTimer_->start();
}

void K2SizeAndSenseFrame::pollForTouch()
{
    SingleTouchData record{};
    get_single_touch_data(reinterpret_cast<u8 *>(&record));
}

void K2SizeAndSenseFrame::changeThresholds()
{
    // Slider values stop at 250, so the byte mask keeps them intact.
    const u8 lower = u8(deactivationSlider_->value() & 0xFF);
    const u8 upper = u8(activationSlider_->value() & 0xFF);
    // thresholdsChanged is emitted only after the combined write succeeds.
    if (writeToController([=] { return set_touch_thresholds(lower, upper); }))
        emit thresholdsChanged();
}

void K2SizeAndSenseFrame::changeSize()
{
    // The size is only reported: the controller has nowhere to keep it.
    emit APIResult(KelAPIResult::UpdateInProgress);
    emit APIResult(KelAPIResult::ControllerUpdated);
}
