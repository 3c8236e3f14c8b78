// The MT families' "Sensitivity" tab: the touch threshold with a live
// signal level (maximum pressure).
#pragma once

#include "kelsettingspage.h"

class BigLabeledSlider;
class QLabel;
class QPushButton;
class QTimer;

class K2SenseFrame : public KelMtSettingsPage
{
    Q_OBJECT
public:
    explicit K2SenseFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override;
    void hideAltOverlay() override;

    // The suggested-settings text with the table of `family` (none for others).
    static QString helpText(int family);

    // Process-wide for the class: a change waiting for its write, the poll ticks.
    static bool writePending;
    static int pollCount;

    BigLabeledSlider *slider() const { return slider_; }
    QTimer *writeTimer() const { return writeTimer_; }
    QPushButton *helpButton() const { return helpButton_; }
    QLabel *introLabel() const { return intro_; }

signals:
    void thresholdsChanged();

private slots:
    void actValueChange(int value);
    void pollForTouch();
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
