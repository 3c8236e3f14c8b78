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
    BigLabeledSlider *touchesSlider() const { return touches_; }
    QCheckBox *mouseModeBox() const { return mouseMode_; }
    QCheckBox *pointClickBox() const { return pointClick_; }
    QPushButton *deleteCalibrationButton() const { return deleteCal_; }
    QPushButton *calibrateButton() const { return calibrate_; }
    QPushButton *restoreButton() const { return restore_; }
    QPushButton *equalizeButton() const { return equalize_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *loadButton() const { return load_; }
    QGroupBox *touchBox() const { return touchBox_; }
    QGroupBox *calibrationBox() const { return calibrationBox_; }
    QGroupBox *controllerBox() const { return controllerBox_; }
    QGroupBox *filesBox() const { return filesBox_; }
    QLabel *restoreHint() const { return hintR_; }
    QLabel *hintV() const { return hintV_; }
    QLabel *hintF() const { return hintF_; }
    QLabel *hintD() const { return hintD_; }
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
    void moveCalibrationFile();

    // Destroyed in reverse: load, save, then calibration dialog.
    CalibrationDialog calDialog_{nullptr};
    ConfigSaveDialog saveDialog_{nullptr};
    ConfigLoadDialog loadDialog_{nullptr};

    bool klv100_;
    QGroupBox *touchBox_;
    QGroupBox *calibrationBox_;
    QGroupBox *controllerBox_;
    QGroupBox *filesBox_;
    QPushButton *deleteCal_;
    QPushButton *calibrate_;
    QPushButton *restore_;
    QPushButton *equalize_;
    QPushButton *save_;
    QPushButton *load_;
    QLabel *hintR_;
    QLabel *hintV_;
    QLabel *hintF_;
    QLabel *hintD_;
    BigLabeledSlider *touches_;
    QCheckBox *mouseMode_ = nullptr;
    QCheckBox *pointClick_ = nullptr;
};
