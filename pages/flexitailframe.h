// Built and tested but not shown: nothing constructs this page; kept as part of the product.
// The KLV100 family's flexible-tail page: where the sensor's tail leaves the
// glass, as four picture radio buttons, and the X and Y inversion as two
// picture check boxes; each change is written at once. Alt+T/B/L/R pick a
// side and Alt+X/Y toggle an inversion, from anywhere in the application.
#pragma once

#include <memory>

#include "kelsettingspage.h"

class CustCheckBox;
class CustRadioButton;
class CustRadioButtonManager;
class QLabel;

class FlexiTailFrame : public KelSettingsPage
{
    Q_OBJECT
public:
    explicit FlexiTailFrame(QWidget *parent = nullptr);
    ~FlexiTailFrame() override;

    void showAltOverlay() override;
    void hideAltOverlay() override;

    CustRadioButtonManager *positionManager() const { return manager_.get(); }
    CustRadioButton *topButton() const { return top_; }
    CustRadioButton *bottomButton() const { return bottom_; }
    CustRadioButton *leftButton() const { return left_; }
    CustRadioButton *rightButton() const { return right_; }
    CustCheckBox *invertXBox() const { return invertX_; }
    CustCheckBox *invertYBox() const { return invertY_; }
    // "^", "v", "<", ">", "x", "y".
    QLabel *hintLabel(int i) const { return hints_[i]; }

protected:
    bool event(QEvent *event) override;

private slots:
    void flexiPosChange(int nowSelected);
    void invXaxis(int state);
    void invYaxis(int state);

private:
    void readValues() override;
    void connectSignals() override;

    std::unique_ptr<CustRadioButtonManager> manager_;
    CustRadioButton *top_;
    CustRadioButton *bottom_;
    CustRadioButton *left_;
    CustRadioButton *right_;
    CustCheckBox *invertX_;
    CustCheckBox *invertY_;
    QLabel *hints_[6];
};
