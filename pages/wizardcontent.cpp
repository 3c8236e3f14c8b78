/*
 * Builds the wizard's start, calibration and closing steps. Each constructor stacks word-wrapped
 * text and horizontally centred buttons in a vertical layout with 20-pixel margins, and turns
 * button clicks into the class's own signals. It also makes hint labels that showAltOverlay places
 * over the buttons and hideAltOverlay hides. The start and calibration buttons get window-wide Alt
 * shortcuts. The calibration step owns a CalibrationDialog child that its button runs and whose
 * result it passes on.
 */
#include "wizardcontent.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "calibrationdialog.h"

namespace
{

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// The shortcut sits on the page's parent so the whole window hears it. The
// steps share that parent, so it clicks only while its own step is shown:
// from another step "Start Wizard" would reset the settings just made.
void addShortcut(const char *key, QWidget *page, QPushButton *button)
{
    QWidget *owner = page->parentWidget() ? page->parentWidget() : page;
    auto *shortcut = new QShortcut(QKeySequence(key), owner);
    // Qt::WindowShortcut fires whenever the owner's window is active, whatever widget has the
    // focus.
    shortcut->setContext(Qt::WindowShortcut);
    // button is the context object, so the connection ends when the button is deleted.
    QObject::connect(shortcut, &QShortcut::activated, button, [button] {
        if (button->isVisible()) button->animateClick();
    });
}

// The hint over a button: from its left edge + 5, 20 to 6 pixels above its
// bottom edge.
void placeHint(QLabel *hint, int left, int bottom, int width)
{
    // A QRect from two corners includes both, so the hint is width pixels wide and 15 high. With
    // width 12 and a button at left 100, bottom 200, it spans x 105 to 116 and y 180 to 194.
    hint->setGeometry(QRect(QPoint(left + 5, bottom - 20), QPoint(left + 4 + width, bottom - 6)));
    hint->show();
    hint->raise();
}

QHBoxLayout *centred(QWidget *w)
{
    auto *row = new QHBoxLayout;
    // Equal stretches on both sides keep the widget centred in its row.
    row->addStretch();
    row->addWidget(w);
    row->addStretch();
    return row;
}

} // namespace

WizardStartContent::WizardStartContent(QWidget *parent) : KelContentFrame(parent)
{
    QLabel *first = wrapped("The wizard will guide you through a few steps to help you get the "
                            "best configuration for your touch screen.",
                            this);
    QLabel *second = wrapped("Press the \"Start\" button to proceed.", this);
    start_ = new QPushButton("Start Wizard", this);
    start_->setMinimumSize(300, 80);
    // Alt+W clicks Start only while this step is visible, as addShortcut checks.
    addShortcut("Alt+w", this, start_);
    // Forwarded as startClicked; this step changes no settings itself.
    connect(start_, &QPushButton::clicked, this, &WizardStartContent::startClicked);
    return_ = new QPushButton("Return to Manual Mode", this);
    return_->setMinimumSize(300, 50);
    connect(return_, &QPushButton::clicked, this, &WizardStartContent::returnClicked);
    QLabel *warning = wrapped("WARNING! Starting this wizard will erase all current settings in "
                              "the controller and replace them with settings decided by the "
                              "wizard.",
                              this);
    startHint_ = createHintLabel("w", this);
    returnHint_ = createHintLabel("m", this);

    // The two buttons share one column, so the stretches around it move them together.
    auto *buttons = new QVBoxLayout;
    buttons->addLayout(centred(start_));
    buttons->addLayout(centred(return_));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(first);
    // The three stretches share the spare height, keeping the buttons between the text and the
    // warning.
    layout->addStretch();
    layout->addWidget(second);
    layout->addStretch();
    layout->addLayout(buttons);
    layout->addStretch();
    layout->addWidget(warning);
}

void WizardStartContent::showAltOverlay()
{
    // Both take their left edge from the Start button.
    placeHint(startHint_, start_->geometry().left(), start_->geometry().bottom(), 12);
    placeHint(returnHint_, start_->geometry().left(), return_->geometry().bottom(), 12);
}

void WizardStartContent::hideAltOverlay()
{
    // Hiding is enough; showAltOverlay works out the geometry again each time.
    startHint_->hide();
    returnHint_->hide();
}

void WizardStartContent::clickReturn()
{
    // Goes through a normal click, so returnClicked is emitted as when the user presses it.
    return_->animateClick();
}

WizardCalibrationContent::WizardCalibrationContent(QWidget *parent) : KelContentFrame(parent)
{
    QLabel *text = wrapped("This will launch the full screen calibration widget."
                           " Click the \"Calibrate\" button to begin and follow the on screen "
                           "instructions.",
                           this);
    calibrate_ = new QPushButton("Calibrate", this);
    calibrate_->setMinimumSize(300, 80);
    addShortcut("Alt+v", this, calibrate_);
    // A child of this step, so it is deleted with the step.
    dialog_ = new CalibrationDialog(this);
    // The click runs the modal calibration; clicked's bool argument is dropped because exec takes
    // none.
    connect(calibrate_, &QPushButton::clicked, dialog_, &CalibrationDialog::exec);
    // qOverload picks the one-argument APIResult, so the dialog's result is re-emitted from this
    // step.
    connect(dialog_, &CalibrationDialog::APIResult, this,
            qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    hint_ = createHintLabel("c", this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(text);
    layout->addStretch();
    layout->addLayout(centred(calibrate_));
    layout->addStretch();
}

void WizardCalibrationContent::showAltOverlay()
{
    placeHint(hint_, calibrate_->geometry().left(), calibrate_->geometry().bottom(), 12);
}

void WizardCalibrationContent::hideAltOverlay()
{
    hint_->hide();
}

WizardEndContent::WizardEndContent(QWidget *parent) : KelContentFrame(parent)
{
    QLabel *text = wrapped(
        "You have successfully completed the setup wizard."
        " You can now either close this program or switch to manual configuration mode in order "
        "to review the settings that have been chosen and manually adjust them."
        " You can always return to the wizard by selecting \"Wizard\" from the tabs at the top.",
        this);
    return_ = new QPushButton("Enter Manual\nMode", this);
    return_->setMinimumSize(300, 80);
    // Forwarded as returnClicked; WizardPage connects it to exitWizard.
    connect(return_, &QPushButton::clicked, this, &WizardEndContent::returnClicked);
    hint_ = createHintLabel("m", this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(text);
    layout->addStretch();
    layout->addLayout(centred(return_));
    layout->addStretch();
}

void WizardEndContent::showAltOverlay()
{
    placeHint(hint_, return_->geometry().left(), return_->geometry().bottom(), 15);
}

void WizardEndContent::hideAltOverlay()
{
    hint_->hide();
}

void WizardEndContent::clickReturn()
{
    return_->animateClick();
}
