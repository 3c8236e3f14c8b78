// Built and tested but not shown: nothing constructs this tab; kept as part of the product.
// The KLV100 raw-mode page: the wire levels inside the page itself, in raw
// mode while the page is shown.
#pragma once

#include "controllerswitch.h"
#include "kelcontentframe.h"

class QHideEvent;
class QShowEvent;
class QTimer;
class WireLevelDisplay;
class WireLevelXLabels;
class WireLevelYLabels;

class TestTab : public KelContentFrame
{
    Q_OBJECT
public:
    explicit TestTab(QWidget *parent = nullptr);
    ~TestTab() override;

    void reReadValues() override;

    WireLevelDisplay *display() const { return display_; }
    WireLevelXLabels *xLabels() const { return xLabels_; }
    WireLevelYLabels *yLabels() const { return yLabels_; }
    bool isPolling() const;
    bool isWaitingToEnter() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void pollRawData();
    void enterRawMode();

private:
    void readThresholds();
    void connectTimers();

    WireLevelDisplay *display_;
    WireLevelXLabels *xLabels_;
    WireLevelYLabels *yLabels_;
    QTimer *pollTimer_;
    QTimer *entryTimer_;
    // Raw mode may be on from the entry attempt until a good exit, so that
    // destruction switches it off too. The page is no procedure's run: no
    // signal waits for it, and its failures are its own results.
    ControllerSwitch switch_{ControllerSwitch::Failures::ToOwner};
};
