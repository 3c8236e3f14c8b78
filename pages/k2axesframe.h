// The "Axis Options" tab of every family: swap X and Y, invert either axis.
// Each large button carries a small check box that mirrors it; either one
// writes the change at once.
#pragma once

#include "kelsettingspage.h"

class QCheckBox;
class QEvent;
class QLabel;
class QPushButton;

class K2AxesFrame : public KelSettingsPage
{
    Q_OBJECT
public:
    explicit K2AxesFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override;
    void hideAltOverlay() override;

    QPushButton *swapButton() const { return swapButton_; }
    QPushButton *invertXButton() const { return invertXButton_; }
    QPushButton *invertYButton() const { return invertYButton_; }
    QCheckBox *swapBox() const { return swapBox_; }
    QCheckBox *invertXBox() const { return invertXBox_; }
    QCheckBox *invertYBox() const { return invertYBox_; }

protected:
    bool event(QEvent *event) override;

private slots:
    void controlYXaxis();
    void crossCouple();
    void swapXYaxes();

private:
    void readValues() override;
    void connectSignals() override;

    QPushButton *swapButton_;
    QPushButton *invertXButton_;
    QPushButton *invertYButton_;
    QCheckBox *swapBox_;
    QCheckBox *invertXBox_;
    QCheckBox *invertYBox_;
    QLabel *swapLabel_;
    QLabel *invertXLabel_;
    QLabel *invertYLabel_;
};
