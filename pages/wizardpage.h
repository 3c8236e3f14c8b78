// Built and tested but not shown: nothing constructs the wizard; kept as part of the product.
// The KLV100 setup wizard: start, sensitivity, flexible-tail detection,
// calibration and a closing step, one at a time. Its container is told by
// signals when to offer previous/next buttons and when the wizard mode is on.
#pragma once

#include <QString>

#include "kelapiresult.h"
#include "kelcontentframe.h"

class DetectFlexiContent;
class QHideEvent;
class QShowEvent;
class SenseAndThreshFrame;
class WizardCalibrationContent;
class WizardEndContent;
class WizardStartContent;

class WizardPage : public KelConfigPage
{
    Q_OBJECT
public:
    enum { StepCount = 5 };

    explicit WizardPage(QWidget *parent = nullptr);
    ~WizardPage() override;

    int currentStep() const { return step_; }
    // Clamped to 0..4; the current step again does nothing.
    void setStep(int s);
    void updateStep();

    void showAltOverlay();
    void hideAltOverlay();
    // The return buttons of the start and the closing page, in that order.
    void clickReturnButtons();

    KelContentFrame *stepPage(int s) const { return pages_[s]; }
    WizardStartContent *startContent() const { return start_; }
    SenseAndThreshFrame *senseContent() const { return sense_; }
    DetectFlexiContent *detectContent() const { return detect_; }
    WizardCalibrationContent *calibrationContent() const { return calibration_; }
    WizardEndContent *endContent() const { return end_; }

signals:
    void showPrevNextButtons(bool show);
    void enablePrevNextButtons(bool prev, bool next);
    void enableWizardMode(bool enable);
    void APIResult(KelAPIResult::ResultState state);
    void APIResult(QString message, KelAPIResult::ResultState state);

public slots:
    void enterWizard();
    void exitWizard();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int step_ = 0;
    WizardStartContent *start_;
    SenseAndThreshFrame *sense_;
    DetectFlexiContent *detect_;
    WizardCalibrationContent *calibration_;
    WizardEndContent *end_;
    KelContentFrame *pages_[StepCount];
};
