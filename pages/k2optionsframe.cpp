/*
 * Builds the controller options page and turns its buttons into controller calls. The three
 * dialogs are members created with the page, and their APIResult signals are forwarded from the
 * constructor before any widget exists. Everything else is built lazily: readValues buffers its
 * results in read_ until buildWidgets replays them. The touch controls write straight to the
 * controller with no result banner, while calibration, factory defaults, equalization and the file
 * actions report progress and outcome through APIResult. Calibrate, Save and Load all run through
 * runGuardedAction with one shared press-guard stamp.
 */
#include "k2optionsframe.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "biglabeledslider.h"
#include "familyprofile.h"
#include "kelctrl.h"

namespace
{

const char *const kBoxStyle =
    " QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; padding: 1px; "
    "}  QGroupBox { border-style: inset; border: 1px solid lightgray; border-radius: 4px;}";
// Upper end of the touch slider off KLV100, and the clamp for touch counts read from those
// controllers.
constexpr int kMtMaxTouches = 40;

QGroupBox *groupBox(const QString &title, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    // Every group box gets the same inset, rounded light-gray border, with its title in the
    // top-left margin.
    box->setStyleSheet(kBoxStyle);
    return box;
}

QPushButton *actionButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setMinimumSize(168, 47);
    return b;
}

// A row of widgets (or layouts) with stretches around and between them.
QHBoxLayout *centredRow(std::initializer_list<QObject *> items)
{
    // For {a, b} the row is stretch, a, stretch, b, stretch, so the items sit centred with equal
    // gaps; an object that is neither widget nor layout is skipped but still adds a stretch.
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QObject *item : items) {
        if (auto *w = qobject_cast<QWidget *>(item))
            row->addWidget(w);
        else if (auto *l = qobject_cast<QLayout *>(item))
            row->addLayout(l);
        row->addStretch();
    }
    return row;
}

} // namespace

K2OptionsFrame::K2OptionsFrame(QWidget *parent)
    : KelSettingsPage(parent), klv100_(familyProfile().kind == FamilyKind::Klv100)
{
    addSignalSource(&calDialog_);
    addSignalSource(&saveDialog_);
    addSignalSource(&loadDialog_);
    deferWidgets();
    // Runs now so the dialog results are forwarded from the start; the widget half returns early
    // because the widgets are deferred.
    K2OptionsFrame::connectSignals();
    // Stamps the guard shared by Calibrate, Save and Load when the page is created.
    lastActionTime().stamp();
}

void K2OptionsFrame::buildWidgets()
{
    touchBox_ = groupBox(tr("Touch Options"), this);
    calibrationBox_ = groupBox(tr("Calibration Options"), this);
    controllerBox_ = groupBox(tr("Controller Options"), this);
    filesBox_ = groupBox(tr("KLS Files"), this);

    deleteCal_ = actionButton(tr("&Delete Calibration"), calibrationBox_);
    calibrate_ = actionButton(tr("&Calibrate"), calibrationBox_);
    restore_ = actionButton(tr("&Restore Factory\nDefaults"), controllerBox_);
    equalize_ = actionButton(tr("&Force Equalization"), controllerBox_);
    save_ = actionButton(tr("&Save Configuration"), filesBox_);
    load_ = actionButton(tr("&Load Configuration"), filesBox_);

    hintR_ = createHintLabel("r", this);
    hintV_ = createHintLabel("v", this);
    hintF_ = createHintLabel("f", this);
    hintD_ = createHintLabel("d", this);

    const QKeySequence right(Qt::Key_Right), left(Qt::Key_Left);
    // KLV100 offers only 1 or 2 touches, which map to single and dual mode; other families go up
    // to 40. Right and Left are the step keys, and the page step is 5.
    touches_ = new BigLabeledSlider(tr("Number of Touches"), 1, klv100_ ? 2 : kMtMaxTouches, 5, "+",
                                    "-", &right, &left, nullptr, this);
    touches_->setSignalLevelVisible(false);

    QVBoxLayout *modes = nullptr;
    // The mode boxes exist only on KLV100; on other families mouseMode_ and pointClick_ stay null.
    if (klv100_) {
        mouseMode_ = new QCheckBox("&Mouse Mode", touchBox_);
        mouseMode_->setLayoutDirection(Qt::RightToLeft);
        pointClick_ = new QCheckBox("&Point Click Mode", touchBox_);
        pointClick_->setLayoutDirection(Qt::RightToLeft);
        modes = new QVBoxLayout;
        modes->addWidget(mouseMode_);
        modes->addWidget(pointClick_);
    }
    // Replays the buffered reads. read_.mouse and read_.pointClick are only ever set on KLV100, so
    // the mode boxes dereferenced here exist whenever their flag is set.
    if (read_.touches) {
        touches_->setValue(read_.touchCount);
        touches_->setControlsEnabled(read_.touchesEnabled);
    }
    if (read_.mouse) mouseMode_->setChecked(read_.mouseMode);
    if (read_.pointClick) pointClick_->setChecked(read_.pointClickMode);

    // On KLV100 the slider and the mode column share one centred row.
    touchBox_->setLayout(modes ? centredRow({touches_, modes}) : centredRow({touches_}));
    calibrationBox_->setLayout(centredRow({calibrate_, deleteCal_}));
    controllerBox_->setLayout(centredRow({restore_, equalize_}));
    filesBox_->setLayout(centredRow({save_, load_}));

    // Stretches go above, between and below the group boxes, so spare height is spread evenly.
    auto *column = new QVBoxLayout(this);
    column->addStretch();
    for (QGroupBox *box : {touchBox_, calibrationBox_, controllerBox_, filesBox_}) {
        column->addWidget(box);
        column->addStretch();
    }
}

void K2OptionsFrame::reReadValues()
{
    KelSettingsPage::reReadValues();
}

void K2OptionsFrame::showAltOverlay()
{
    ensureWidgets();
    // Maps the Restore button's top-left corner into page coordinates; the hint sits 5 px in from
    // its left and ends 5 px above its bottom. For a button at (20, 300) of height 47, bottom is
    // 342 and the hint is placed at (25, 328), 10 by 15.
    const QPoint corner = restore_->mapTo(this, QPoint(0, 0));
    const int bottom = corner.y() + restore_->height() - 1 - 4;
    hintR_->setGeometry(corner.x() + 5, bottom - 15 + 1, 10, 15);
    hintR_->show();
    hintR_->raise();
    // hintV_ is shown at whatever geometry it already has; only hintR_ is placed here.
    hintV_->show();
    hintV_->raise();
    touches_->showAltOverlay();
}

void K2OptionsFrame::hideAltOverlay()
{
    // If the widgets were never built, showAltOverlay never ran, so there is nothing to hide.
    if (!widgetsBuilt()) return;
    hintD_->hide();
    hintR_->hide();
    hintV_->hide();
    touches_->hideAltOverlay();
}

void K2OptionsFrame::readValues()
{
    // KLV100 reports touches as a device mode. Mouse mode shows one touch with the slider locked;
    // single or dual shows the mode value itself as the count; any other mode, or a failed read,
    // leaves the controls as they are.
    if (klv100_) {
        u8 mode = 0;
        if (get_device_mode(&mode) == 0) {
            if (mode == DEVICE_MODE_MOUSE)
                showTouches(1, false, true);
            else if (mode == DEVICE_MODE_SINGLE || mode == DEVICE_MODE_DUAL)
                showTouches(mode, true, false);
        }
        bool on = false;
        // A failed read shows point click as off.
        showPointClick(get_point_click_state(&on) == 0 && on);
    } else {
        u16 count = 0;
        if (get_config_param(CONFIG_NUM_TOUCHES, &count) == 0) {
            // A count of 0 is shown as 1 and anything above 40 as 40, so 55 reads back as 40 on
            // the slider.
            if (count == 0) count = 1;
            if (count > kMtMaxTouches) count = kMtMaxTouches;
            showTouches(count, true, false);
        }
    }
}

void K2OptionsFrame::showTouches(int count, bool enabled, bool mouse)
{
    if (!widgetsBuilt()) {
        read_.touches = true;
        read_.touchCount = count;
        read_.touchesEnabled = enabled;
        // Recorded only on KLV100, so the replay never touches a mouse box that was not built.
        read_.mouse = klv100_;
        read_.mouseMode = mouse;
        return;
    }
    touches_->setValue(count);
    touches_->setControlsEnabled(enabled);
    // The box is null off KLV100.
    if (mouseMode_) mouseMode_->setChecked(mouse);
}

void K2OptionsFrame::showPointClick(bool on)
{
    if (!widgetsBuilt()) {
        read_.pointClick = true;
        read_.pointClickMode = on;
        return;
    }
    pointClick_->setChecked(on);
}

void K2OptionsFrame::connectSignals()
{
    // The single-argument APIResult overload is picked explicitly because the signal is
    // overloaded; each dialog's result is re-emitted as this page's own signal.
    const auto result = qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult);
    connect(&calDialog_, &CalibrationDialog::APIResult, this, result);
    connect(&saveDialog_, &ConfigSaveDialog::APIResult, this, result);
    connect(&loadDialog_, &ConfigLoadDialog::APIResult, this, result);
    // The dialog forwarding above is in place even before the widgets exist.
    if (!widgetsBuilt()) return;
    connect(restore_, &QPushButton::clicked, this, &K2OptionsFrame::restoreDefaults);
    connect(equalize_, &QPushButton::clicked, this, &K2OptionsFrame::forceEqualization);
    connect(calibrate_, &QPushButton::clicked, this, &K2OptionsFrame::execCaliDiag);
    connect(deleteCal_, &QPushButton::clicked, this, &K2OptionsFrame::deleteCalibration);
    connect(save_, &QPushButton::clicked, this, &K2OptionsFrame::startSaveConfig);
    connect(load_, &QPushButton::clicked, this, &K2OptionsFrame::startLoadConfig);
    if (klv100_) {
        connect(mouseMode_, &QCheckBox::clicked, this, &K2OptionsFrame::changeMouseMode);
        connect(pointClick_, &QCheckBox::clicked, this, &K2OptionsFrame::changePointClick);
    }
    connect(touches_, &BigLabeledSlider::valueChanged, this, &K2OptionsFrame::changeNumTouches);
}

void K2OptionsFrame::changeNumTouches()
{
    ensureWidgets();
    const int value = touches_->value();
    if (klv100_) {
        // In mouse mode the count is not written, so the reset to 1 in changeMouseMode writes
        // nothing when mouse mode is turned on.
        if (mouseMode_->isChecked()) return;
        // Only 1 and 2 map to a mode, and the KLV100 slider offers nothing else.
        if (value == 1)
            set_device_mode(DEVICE_MODE_SINGLE);
        else if (value == 2)
            set_device_mode(DEVICE_MODE_DUAL);
        return;
    }
    // The write result is not checked and nothing is reported.
    set_config_param(CONFIG_NUM_TOUCHES, u16(value));
    // Palm rejection gets in the way of more than ten touches: switch it off.
    if (value > 10) set_palm_reject_threshold(0);
}

void K2OptionsFrame::changeMouseMode()
{
    ensureWidgets();
    const bool mouse = mouseMode_->isChecked();
    // With mouse mode off this change writes single touch by itself.
    touches_->setValue(1);
    set_device_mode(mouse ? DEVICE_MODE_MOUSE : DEVICE_MODE_SINGLE);
    // Locking the slider in mouse mode keeps the count at the 1 set above.
    touches_->setControlsEnabled(!mouse);
}

void K2OptionsFrame::changePointClick()
{
    ensureWidgets();
    set_point_click_state(pointClick_->isChecked());
}

void K2OptionsFrame::restoreDefaults()
{
    QMessageBox box(QMessageBox::Warning, "Factory Defaults",
                    "Restore Controller to Factory Defaults?", QMessageBox::Yes | QMessageBox::No);
    removeCloseButton(box);
    // Anything but Yes cancels and hands activation back to the parent window.
    if (box.exec() != QMessageBox::Yes) {
        if (parentWidget()) QApplication::setActiveWindow(parentWidget());
        return;
    }
    // The callback refreshes this page and signals the other pages to re-read.
    restoreFactorySettings([this] {
        reReadValues();
        emit reReadRequired();
    });
}

void K2OptionsFrame::forceEqualization()
{
    // Emits progress first, then exactly one of failure or, after re-reading this page and asking
    // the others to re-read, success.
    emit APIResult(KelAPIResult::UpdateInProgress);
    if (force_equalization() != 0) {
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        return;
    }
    reReadValues();
    emit reReadRequired();
    emit APIResult(KelAPIResult::ControllerUpdated);
}

void K2OptionsFrame::deleteCalibration()
{
    ensureWidgets();
    // Clears the individual-calibration flag first; on success the file is moved at once, and
    // moveCalibrationFile reports a second result.
    if (set_use_individual_cal(false) == 0) {
        emit APIResult(KelAPIResult::CalibrationDeleted);
        moveCalibrationFile();
        return;
    }
    emit APIResult(KelAPIResult::CalibrationClearFailed);
    // Hold the failure on the banner before going on, without stopping the
    // event loop; the button waits too, so the hold cannot be stacked.
    deleteCal_->setEnabled(false);
    // After 2000 ms the file is moved anyway and the button comes back; the timer has this page as
    // its context, so the lambda does not run if the page is gone.
    QTimer::singleShot(kClearFailedHoldMs, Qt::PreciseTimer, this, [this] {
        moveCalibrationFile();
        deleteCal_->setEnabled(true);
    });
}

void K2OptionsFrame::moveCalibrationFile()
{
    // RootOperation is announced before the file call, then that call's own outcome is reported.
    emit APIResult(KelAPIResult::RootOperation);
    emit APIResult(delete_calibration_file() == 0 ? KelAPIResult::CalibrationDeleted
                                                  : KelAPIResult::CalibrationClearFailed);
}

void K2OptionsFrame::execCaliDiag()
{
    ensureWidgets();
    // Only the Calibrate button is passed to the guard here, while Save and Load pass both of
    // their buttons.
    runGuardedAction(lastActionTime(), {calibrate_}, [this] {
        emit APIResult(KelAPIResult::RootOperation);
        // exec blocks in a local event loop until the dialog closes.
        const int result = calDialog_.exec();
        // Only a run that stored its fit and switched it on counts as set.
        emit APIResult(result == 1 && calDialog_.calibrationSet()
                           ? KelAPIResult::CalibrationSet
                           : KelAPIResult::CalibrationSetFailed);
    });
}

void K2OptionsFrame::startSaveConfig()
{
    ensureWidgets();
    // Both file buttons are passed to the guard, as in startLoadConfig.
    runGuardedAction(lastActionTime(), {save_, load_}, [this] { saveDialog_.exec(); });
}

void K2OptionsFrame::startLoadConfig()
{
    ensureWidgets();
    runGuardedAction(lastActionTime(), {save_, load_}, [this] { loadDialog_.exec(); });
}
