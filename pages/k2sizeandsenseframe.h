// Built and tested but not shown: nothing constructs this page; kept as part of the product.
// Sensor size and the two touch thresholds (activation above deactivation).
#pragma once

#include "kelsettingspage.h"

class BigLabeledSlider;
class QLabel;
class QTimer;

class K2SizeAndSenseFrame : public KelSettingsPage
{
    Q_OBJECT
public:
    explicit K2SizeAndSenseFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override;
    void hideAltOverlay() override;

    // "22\"", "32\"", "46\"" for sizes 1-3, "??\"" otherwise.
    static const char *sensorSizeLabel(int value);

    BigLabeledSlider *sizeSlider() const { return sizeSlider_; }
    BigLabeledSlider *activationSlider() const { return activationSlider_; }
    BigLabeledSlider *deactivationSlider() const { return deactivationSlider_; }
    QTimer *thresholdTimer() const { return thresholdTimer_; }
    QTimer *sizeTimer() const { return sizeTimer_; }

signals:
    void thresholdsChanged();

private slots:
    void sizeValueChange(int value);
    void actValueChange(int value);
    void deactValueChange(int value);
    void pollForTouch();
    void changeThresholds();
    void changeSize();

private:
    void readValues() override;
    void connectSignals() override;
    void reloadSizePicture();

    QLabel *introLabel_;
    QLabel *sliderHint_;
    QLabel *sizePicture_;
    BigLabeledSlider *sizeSlider_;
    QLabel *activationPicture_;
    BigLabeledSlider *activationSlider_;
    QLabel *deactivationPicture_;
    BigLabeledSlider *deactivationSlider_;
    QTimer *thresholdTimer_;
    QTimer *sizeTimer_;
};
