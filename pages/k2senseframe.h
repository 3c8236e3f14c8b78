// The MT families' "Sensitivity" tab: the touch threshold with a live
// signal level (maximum pressure).
#pragma once

#include "kelmtslidersettingspage.h"

class K2SenseFrame : public KelMtSliderSettingsPage
{
    Q_OBJECT
public:
    explicit K2SenseFrame(QWidget *parent = nullptr);

    // The suggested-settings text with the table of `family` (none for others).
    static QString helpText(int family);

    // Process-wide for the class: a change waiting for its write, the poll ticks.
    static bool writePending;
    static int pollCount;

signals:
    void thresholdsChanged();

private slots:
    void pollForTouch();
    void changeThresholds() override;
    void showHelp() override;

private:
    void readValues() override;
    void connectSignals() override;
};
