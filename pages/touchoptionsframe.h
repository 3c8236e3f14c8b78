// Built and tested but not shown: nothing constructs this page; kept as part of the product.
// The KLV100 family's touch-options page: single or dual touch, each a radio
// button with its picture, a factory-defaults restore and a calibration run.
#pragma once

#include <memory>

#include "kelsettingspage.h"

class CalibrationDialog;
class QLabel;
class QPushButton;
class QRadioButton;
class RadioButtonImage;

class TouchOptionsFrame : public KelSettingsPage
{
    Q_OBJECT
public:
    explicit TouchOptionsFrame(QWidget *parent = nullptr);
    ~TouchOptionsFrame() override;

    void showAltOverlay() override;
    void hideAltOverlay() override;

    QRadioButton *singleTouchButton() const { return single_; }
    QRadioButton *dualTouchButton() const { return dual_; }
    RadioButtonImage *singleTouchPicture() const { return singlePicture_; }
    RadioButtonImage *dualTouchPicture() const { return dualPicture_; }
    QPushButton *restoreButton() const { return restore_; }
    QPushButton *calibrateButton() const { return calibrate_; }
    CalibrationDialog *calibrationDialog() const { return calibration_.get(); }
    // "r", "v", "d".
    QLabel *hintLabel(int i) const { return hints_[i]; }

signals:
    void reReadRequired();

private slots:
    void restoreDefaults();
    void setSingleTouch(bool valid);
    void setDualTouch(bool valid);
    void execCaliDiag();

private:
    void readValues() override;
    void connectSignals() override;
    void enableDual(bool on);

    std::unique_ptr<CalibrationDialog> calibration_; // without a parent
    QRadioButton *single_;
    RadioButtonImage *singlePicture_;
    QRadioButton *dual_;
    RadioButtonImage *dualPicture_;
    QPushButton *restore_;
    QPushButton *calibrate_;
    QLabel *hints_[3];
};
