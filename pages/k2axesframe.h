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

    QPushButton *swapButton() const { return built(swapButton_); }
    QPushButton *invertXButton() const { return built(invertXButton_); }
    QPushButton *invertYButton() const { return built(invertYButton_); }
    QCheckBox *swapBox() const { return built(swapBox_); }
    QCheckBox *invertXBox() const { return built(invertXBox_); }
    QCheckBox *invertYBox() const { return built(invertYBox_); }

protected:
    bool event(QEvent *event) override;

private slots:
    void controlYXaxis();
    void crossCouple();
    void swapXYaxes();

private:
    enum Axis { InvertX, InvertY, Swap };

    void readValues() override;
    void connectSignals() override;
    void buildWidgets() override;
    // A value read onto its button and box or, until they exist, kept for them.
    void showAxis(int which, bool on);

    int read_[3] = {-1, -1, -1}; // by Axis; -1 not read
    QPushButton *swapButton_ = nullptr;
    QPushButton *invertXButton_ = nullptr;
    QPushButton *invertYButton_ = nullptr;
    QCheckBox *swapBox_ = nullptr;
    QCheckBox *invertXBox_ = nullptr;
    QCheckBox *invertYBox_ = nullptr;
    QLabel *swapLabel_ = nullptr;
    QLabel *invertXLabel_ = nullptr;
    QLabel *invertYLabel_ = nullptr;
};
