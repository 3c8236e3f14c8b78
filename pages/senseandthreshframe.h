// The KLV100 family's "Sensitivity" tab: coarse sensitivity and the two touch
// thresholds, activation kept at or above deactivation, with the peak signal
// level of the statistics object while the page is shown.
#pragma once

#include "kelsettingspage.h"

class BigLabeledSlider;
class ControllerStats;
class QHideEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QTimer;

class SenseAndThreshFrame : public KelSettingsPage
{
    Q_OBJECT
public:
    explicit SenseAndThreshFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override;
    void hideAltOverlay() override;

    // Not owned; null: the signal bar stays at 0.
    void setControllerStats(ControllerStats *stats) { stats_ = stats; }

    // The suggested-settings text for a sensor of `wires` wires (twice the X
    // wires), or negative when the wire count could not be read.
    static QString helpText(int wires);

    BigLabeledSlider *sensitivitySlider() const { return built(sensitivity_); }
    BigLabeledSlider *activationSlider() const { return built(activation_); }
    BigLabeledSlider *deactivationSlider() const { return built(deactivation_); }
    QTimer *pollTimer() const { return pollTimer_; }
    QTimer *thresholdsTimer() const { return thresholdsTimer_; }
    QTimer *sensitivityTimer() const { return sensitivityTimer_; }
    QPushButton *helpButton() const { return built(helpButton_); }

signals:
    void thresholdsChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void senseValueChange();
    void actValueChange(int value);
    void deactValueChange(int value);
    void pollForTouch();
    void changeThresholds();
    void changeSense();
    void showHelp();

private:
    enum Slider { Sensitivity, Deactivation, Activation };

    void readValues() override;
    void connectSignals() override;
    void buildWidgets() override;
    // A value read onto its slider or, until it exists, kept for it.
    void showValue(int which, int value);

    int read_[3] = {-1, -1, -1}; // by Slider; -1 not read
    QLabel *intro_ = nullptr;
    QLabel *spacer_ = nullptr;
    BigLabeledSlider *sensitivity_ = nullptr;
    BigLabeledSlider *activation_ = nullptr;
    BigLabeledSlider *deactivation_ = nullptr;
    QPushButton *helpButton_ = nullptr;
    QTimer *pollTimer_;
    QTimer *thresholdsTimer_;
    QTimer *sensitivityTimer_;
    ControllerStats *stats_ = nullptr;
    // The thresholds the next write sends: as read until the user moves their
    // slider, since a value read from the controller may lie past a slider's
    // end and both are written together.
    int lower_ = 10, upper_ = 10;
};
