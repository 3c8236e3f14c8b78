// Built and tested but not shown: only WizardPage, which nothing constructs, makes these steps.
// The KLV100 setup wizard's own small steps: the start page, the calibration
// page and the closing page.
#pragma once

#include "kelcontentframe.h"

class CalibrationDialog;
class QLabel;
class QPushButton;

class WizardStartContent : public KelContentFrame
{
    Q_OBJECT
public:
    explicit WizardStartContent(QWidget *parent = nullptr);

    void showAltOverlay() override;
    void hideAltOverlay() override;
    // Presses "Return to Manual Mode" for 100 ms, then clicks it.
    void clickReturn();

    QPushButton *startButton() const { return start_; }
    QPushButton *returnButton() const { return return_; }
    QLabel *startHint() const { return startHint_; }
    QLabel *returnHint() const { return returnHint_; }

signals:
    void startClicked();
    void returnClicked();

private:
    QPushButton *start_;
    QPushButton *return_;
    QLabel *startHint_;
    QLabel *returnHint_;
};

class WizardCalibrationContent : public KelContentFrame
{
    Q_OBJECT
public:
    explicit WizardCalibrationContent(QWidget *parent = nullptr);

    void showAltOverlay() override;
    void hideAltOverlay() override;

    QPushButton *calibrateButton() const { return calibrate_; }
    CalibrationDialog *calibrationDialog() const { return dialog_; }
    QLabel *calibrateHint() const { return hint_; }

private:
    QPushButton *calibrate_;
    CalibrationDialog *dialog_;
    QLabel *hint_;
};

class WizardEndContent : public KelContentFrame
{
    Q_OBJECT
public:
    explicit WizardEndContent(QWidget *parent = nullptr);

    void showAltOverlay() override;
    void hideAltOverlay() override;
    // Presses "Enter Manual Mode" for 100 ms, then clicks it.
    void clickReturn();

    QPushButton *returnButton() const { return return_; }
    QLabel *returnHint() const { return hint_; }

signals:
    void returnClicked();

private:
    QPushButton *return_;
    QLabel *hint_;
};
