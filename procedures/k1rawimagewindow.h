// The KLV100 raw sensor view: wire levels and thresholds, maximised, modal.
#pragma once

#include <array>

#include "rawviewdialog.h"

class QLabel;
class QPaintEvent;
class WireLevelDisplay;
class WireLevelXLabels;
class WireLevelYLabels;

class K1_RawImageWindow : public RawViewDialog
{
    Q_OBJECT
public:
    explicit K1_RawImageWindow(QWidget *parent);

    // The child widgets built in the constructor and owned by this window.
    WireLevelDisplay *display() const { return display_; }
    WireLevelXLabels *xLabels() const { return xLabels_; }
    WireLevelYLabels *yLabels() const { return yLabels_; }

protected:
    void prepareRun() override;
    QString runTitle() const override;
    void shownForRun() override;
    bool enterRawMode(ControllerSwitch &sw) override;
    void poll() override;
    void showSwitchFailure() override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    // Does nothing when showRawFrame fails. Otherwise it re-reads the thresholds on the first good
    // poll and on every 40th, counted across all windows.
    void pollRawData();
    void readThresholds();
    void dumpToFile();

private:
    // The five widgets that prepareRun shows and showSwitchFailure hides.
    std::array<QWidget *, 5> sensorWidgets() const;

    WireLevelDisplay *display_;
    WireLevelXLabels *xLabels_;
    WireLevelYLabels *yLabels_;
    QLabel *xCaption_;
    QLabel *yCaption_;
};
