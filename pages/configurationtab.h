// The "Manual Setup" tab widget: the settings pages of the family found at
// start-up, their results and change signals passed on as its own, the
// re-read fanned out to every settings page, and the enabled state of the
// information bar's Previous/Next buttons for the current tab.
#pragma once

#include <QTabWidget>

#include <array>

#include "kelapiresult.h"

class ControllerStats;
class K2AxesFrame;
class K2OptionsFrame;
class K2PalmRejectFrame;
class K2SenseFrame;
class K2TestSensorFrame;
class KelContentFrame;
class QHideEvent;
class QShowEvent;
class SenseAndThreshFrame;

class ConfigurationTab : public QTabWidget
{
    Q_OBJECT
public:
    explicit ConfigurationTab(QWidget *parent = nullptr);

    // Not owned; null for the MT families. Handed on to the KLV100
    // sensitivity page when there is one.
    void setControllerStats(ControllerStats *stats);
    ControllerStats *controllerStats() const { return stats_; }

    // The hint labels of the settings page in the current tab.
    void showAltOverlay();
    void hideAltOverlay();

    // Null when the family has no such page.
    SenseAndThreshFrame *senseAndThreshFrame() const { return senseAndThresh_; }
    K2SenseFrame *senseFrame() const { return sense_; }
    K2PalmRejectFrame *palmRejectFrame() const { return palmReject_; }
    K2AxesFrame *axesFrame() const { return axes_; }
    K2OptionsFrame *optionsFrame() const { return options_; }
    K2TestSensorFrame *testSensorFrame() const { return testSensor_; }

signals:
    void reReadRequired();
    void thresholdsChanged();
    void APIResult(KelAPIResult::ResultState state);
    void showPrevNextButtons(bool show);
    void enablePrevNextButtons(bool prev, bool next);

public slots:
    void reReadValues();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void indexChange(int index);

private:
    void createPages(bool klv100);
    void addTabs();
    void connectRelays();
    // The settings pages, null where the family has none, in the order they
    // are re-read.
    std::array<KelContentFrame *, 5> settingsPages() const;

    SenseAndThreshFrame *senseAndThresh_ = nullptr;
    K2SenseFrame *sense_ = nullptr;
    K2PalmRejectFrame *palmReject_ = nullptr;
    K2AxesFrame *axes_ = nullptr;
    K2OptionsFrame *options_ = nullptr;
    K2TestSensorFrame *testSensor_ = nullptr;
    ControllerStats *stats_ = nullptr;
};
