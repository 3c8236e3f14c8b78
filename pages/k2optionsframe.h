// The "Controller Options" tab of every family: the number of touches (and
// the KLV100 mouse and point-click modes), calibration, factory defaults and
// forced equalization, and the controller-state files. Reads once per
// re-read; the touch controls write at once and report nothing.
#pragma once

#include "calibrationdialog.h"
#include "configloaddialog.h"
#include "configsavedialog.h"
#include "kelsettingspage.h"
#include "processstate.h"

class BigLabeledSlider;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class K2OptionsFrame : public KelSettingsPage
{
    Q_OBJECT
public:
    explicit K2OptionsFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override;
    void hideAltOverlay() override;

    // The stamp Calibrate, Save and Load share with each other.
    static PressGuard &lastActionTime() { return ::lastActionTime; }

    // How long Delete Calibration waits after a failed clear before it
    // moves the file away (the window keeps running meanwhile).
    static constexpr int kClearFailedHoldMs = 2000;

    bool isKlv100() const { return klv100_; }
    BigLabeledSlider *touchesSlider() const { return built(touches_); }
    QCheckBox *mouseModeBox() const { return built(mouseMode_); }
    QCheckBox *pointClickBox() const { return built(pointClick_); }
    QPushButton *deleteCalibrationButton() const { return built(deleteCal_); }
    QPushButton *calibrateButton() const { return built(calibrate_); }
    QPushButton *restoreButton() const { return built(restore_); }
    QPushButton *equalizeButton() const { return built(equalize_); }
    QPushButton *saveButton() const { return built(save_); }
    QPushButton *loadButton() const { return built(load_); }
    QGroupBox *touchBox() const { return built(touchBox_); }
    QGroupBox *calibrationBox() const { return built(calibrationBox_); }
    QGroupBox *controllerBox() const { return built(controllerBox_); }
    QGroupBox *filesBox() const { return built(filesBox_); }
    QLabel *restoreHint() const { return built(hintR_); }
    QLabel *hintV() const { return built(hintV_); }
    QLabel *hintF() const { return built(hintF_); }
    QLabel *hintD() const { return built(hintD_); }
    CalibrationDialog *calibrationDialog() { return &calDialog_; }
    ConfigSaveDialog *saveDialog() { return &saveDialog_; }
    ConfigLoadDialog *loadDialog() { return &loadDialog_; }

signals:
    void reReadRequired();

private slots:
    void restoreDefaults();
    void forceEqualization();
    void deleteCalibration();
    void startSaveConfig();
    void execCaliDiag();
    void startLoadConfig();
    void changeMouseMode();
    void changePointClick();
    void changeNumTouches();

private:
    void readValues() override;
    void connectSignals() override;
    void buildWidgets() override;
    // What a read shows, on the controls or, until they exist, kept for them.
    void showTouches(int count, bool enabled, bool mouse);
    void showPointClick(bool on);
    void moveCalibrationFile();

    struct Read {
        bool touches = false, mouse = false, pointClick = false;
        int touchCount = 1;
        bool touchesEnabled = true, mouseMode = false, pointClickMode = false;
    } read_;

    // Destroyed in reverse: load, save, then calibration dialog.
    CalibrationDialog calDialog_{nullptr};
    ConfigSaveDialog saveDialog_{nullptr};
    ConfigLoadDialog loadDialog_{nullptr};

    bool klv100_;
    QGroupBox *touchBox_ = nullptr;
    QGroupBox *calibrationBox_ = nullptr;
    QGroupBox *controllerBox_ = nullptr;
    QGroupBox *filesBox_ = nullptr;
    QPushButton *deleteCal_ = nullptr;
    QPushButton *calibrate_ = nullptr;
    QPushButton *restore_ = nullptr;
    QPushButton *equalize_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *load_ = nullptr;
    QLabel *hintR_ = nullptr;
    QLabel *hintV_ = nullptr;
    QLabel *hintF_ = nullptr;
    QLabel *hintD_ = nullptr;
    BigLabeledSlider *touches_ = nullptr;
    QCheckBox *mouseMode_ = nullptr;
    QCheckBox *pointClick_ = nullptr;
};
