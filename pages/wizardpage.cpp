#include "wizardpage.h"

#include <QLayout>
#include <QVBoxLayout>

#include "detectflexicontent.h"
#include "kelctrl.h"
#include "senseandthreshframe.h"
#include "wizardcontent.h"

namespace
{

// What entering the wizard writes: medium glass, thresholds 19 and 21.
constexpr u8 kStartSensitivity = 2;
constexpr u8 kStartLowerThreshold = 19;
constexpr u8 kStartUpperThreshold = 21;

} // namespace

WizardPage::WizardPage(QWidget *parent) : KelConfigPage(parent)
{
    start_ = new WizardStartContent(this);
    // No statistics object: the step's signal bar stays idle.
    sense_ = new SenseAndThreshFrame(this);
    detect_ = new DetectFlexiContent(this);
    calibration_ = new WizardCalibrationContent(this);
    end_ = new WizardEndContent(this);
    pages_[0] = start_;
    pages_[1] = sense_;
    pages_[2] = detect_;
    pages_[3] = calibration_;
    pages_[4] = end_;

    updateStep();

    connect(start_, &WizardStartContent::startClicked, this, &WizardPage::enterWizard);
    connect(start_, &WizardStartContent::returnClicked, this, &WizardPage::exitWizard);
    connect(end_, &WizardEndContent::returnClicked, this, &WizardPage::exitWizard);
    connect(detect_, &DetectFlexiContent::enablePrevNextButtons, this,
            &WizardPage::enablePrevNextButtons);
    for (KelContentFrame *page : pages_) {
        connect(page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult), this,
                qOverload<KelAPIResult::ResultState>(&WizardPage::APIResult));
        connect(page, qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                this, qOverload<QString, KelAPIResult::ResultState>(&WizardPage::APIResult));
    }
}

// A step still showing hides as QWidget's destructor closes it and reports
// the touch input it restores; by then this page can no longer relay.
WizardPage::~WizardPage()
{
    for (KelContentFrame *page : pages_)
        disconnect(page, nullptr, this, nullptr);
}

void WizardPage::enterWizard()
{
    emit enableWizardMode(true);
    emit APIResult(KelAPIResult::UpdateInProgress);
    if (set_controller_sensitivity(kStartSensitivity) != 0 ||
        set_touch_thresholds(kStartLowerThreshold, kStartUpperThreshold) != 0) {
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
    } else {
        emit APIResult("Reset sensitivity and threshold defaults", KelAPIResult::ControllerUpdated);
    }
    for (KelContentFrame *page : pages_)
        page->reReadValues();
    setStep(1);
}

void WizardPage::exitWizard()
{
    emit enableWizardMode(false);
}

void WizardPage::setStep(int s)
{
    if (s == step_) return;
    step_ = qBound(0, s, StepCount - 1);
    updateStep();
}

void WizardPage::updateStep()
{
    if (step_ == 0 || step_ == 4) {
        emit showPrevNextButtons(false);
    } else {
        emit showPrevNextButtons(true);
        // The detection step says for itself when "next" may be used.
        if (step_ != 2) emit enablePrevNextButtons(true, true);
    }
    for (int i = 0; i < StepCount; ++i)
        pages_[i]->setVisible(i == step_);
    content = pages_[step_];
    delete layout();
    setLayout(createLayout());
    update();
}

void WizardPage::showEvent(QShowEvent *event)
{
    KelConfigPage::showEvent(event);
    if (step_ >= 1 && step_ <= 3) {
        emit showPrevNextButtons(true);
        // Shown again, the detection step starts collecting and has already
        // said "previous only"; both here would let "next" skip the corners.
        if (step_ != 2) emit enablePrevNextButtons(true, true);
    } else {
        emit showPrevNextButtons(false);
    }
}

void WizardPage::hideEvent(QHideEvent *event)
{
    KelConfigPage::hideEvent(event);
    emit showPrevNextButtons(false);
}

void WizardPage::showAltOverlay()
{
    if (step_ != 2) pages_[step_]->showAltOverlay();
}

void WizardPage::hideAltOverlay()
{
    if (step_ != 2) pages_[step_]->hideAltOverlay();
}

void WizardPage::clickReturnButtons()
{
    start_->clickReturn();
    end_->clickReturn();
}
