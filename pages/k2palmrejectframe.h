// The MT families' "Palm Rejection" tab: the palm-rejection threshold with a
// live signal level (maximum palm size).
#pragma once

#include "kelmtslidersettingspage.h"

// Title text of the palm slider: "off" for 0, "*%d*" above the slider's end.
const char *palmThresholdLabel(int value);

class K2PalmRejectFrame : public KelMtSliderSettingsPage
{
    Q_OBJECT
public:
    explicit K2PalmRejectFrame(QWidget *parent = nullptr);

    // The suggested-settings text for `family`; `touchThreshold` is the
    // current touch threshold, or negative when it could not be read.
    static QString helpText(int family, int touchThreshold);

    static bool writePending;
    static int pollCount;

signals:
    // Declared for the tab widget's connections; this page never emits it.
    void thresholdsChanged();

private slots:
    void sampleTouch();
    void changeThresholds() override;
    void showHelp() override;

private:
    void readValues() override;
    void connectSignals() override;
};
