// The MT families' "Palm Rejection" tab: the palm-rejection threshold with a
// live signal level (maximum palm size).
#pragma once

#include "kelsettingspage.h"

class BigLabeledSlider;
class QLabel;
class QPushButton;
class QTimer;

// Title text of the palm slider: "off" for 0, "*%d*" above the slider's end.
const char *palmThresholdLabel(int value);

class K2PalmRejectFrame : public KelMtSettingsPage
{
    Q_OBJECT
public:
    explicit K2PalmRejectFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override;
    void hideAltOverlay() override;

    // The suggested-settings text for `family`; `touchThreshold` is the
    // current touch threshold, or negative when it could not be read.
    static QString helpText(int family, int touchThreshold);

    static bool writePending;
    static int pollCount;

    BigLabeledSlider *slider() const { return slider_; }
    QTimer *writeTimer() const { return writeTimer_; }
    QPushButton *helpButton() const { return helpButton_; }

signals:
    // Declared for the tab widget's connections; this page never emits it.
    void thresholdsChanged();

private slots:
    void actValueChange(int value);
    void sampleTouch();
    void changeThresholds();
    void showHelp();

private:
    void readValues() override;
    void connectSignals() override;

    QLabel *intro_;
    BigLabeledSlider *slider_;
    QTimer *writeTimer_;
    QPushButton *helpButton_;
};
