/*
 * Implements the touch-mode page. Two pictured radio buttons choose single or dual touch and write
 * that mode to the controller when checked. A restore button resets the controller to factory
 * settings after a confirmation, and a calibrate button runs a modal CalibrationDialog that the
 * page owns. Reading the page checks the current mode and enables the dual button only when the
 * driver reports multitouch. A last-calibration timestamp shared through CalibrationDialog drops
 * Calibrate presses that arrive within 100 ms of a calibration starting or ending.
 */
#include "touchoptionsframe.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "calibrationdialog.h"
#include "imagewidgets.h"
#include "kelctrl.h"

namespace
{

// A press within this long of the last calibration's start or end is
// taken as the queued second half of a double click.
constexpr qint64 kCalibrateGuardMs = 100;

// The corners are inclusive, so the rectangle is exactly w by h: (5, 10, 10, 15) ends at right 14
// and bottom 24.
QRect hintRect(int x, int y, int w, int h)
{
    return QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1));
}

// The picture above, the button centred below it.
QVBoxLayout *touchColumn(QWidget *picture, QWidget *button)
{
    auto *column = new QVBoxLayout;
    column->addWidget(picture);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(button);
    buttonRow->addStretch();
    column->addLayout(buttonRow);
    column->addStretch();
    return column;
}

} // namespace

TouchOptionsFrame::TouchOptionsFrame(QWidget *parent)
    : KelSettingsPage(parent), calibration_(std::make_unique<CalibrationDialog>())
{
    single_ = new QRadioButton(tr("Single &Touch"), this);
    singlePicture_ = new RadioButtonImage(":/images/single_touch.png", single_, this);
    dual_ = new QRadioButton(tr("&Dual Touch"), this);
    dualPicture_ = new RadioButtonImage(":/images/dual_touch.png", dual_, this);
    restore_ = new QPushButton(tr("&Restore Defaults"), this);
    restore_->setMinimumSize(168, 47);
    calibrate_ = new QPushButton(tr("&Calibrate"), this);
    calibrate_->setMinimumSize(168, 47);
    // showAltOverlay places the first two hints over the buttons, and hideAltOverlay hides all
    // three.
    const char *const hintTexts[] = {"r", "v", "d"};
    for (int i = 0; i < 3; ++i)
        hints_[i] = createHintLabel(hintTexts[i], this);
    addSignalSource(calibration_.get());

    TouchOptionsFrame::connectSignals();

    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addLayout(touchColumn(singlePicture_, single_));
    row->addStretch();
    row->addLayout(touchColumn(dualPicture_, dual_));
    row->addStretch();

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(restore_);
    buttonRow->addStretch();
    buttonRow->addWidget(calibrate_);
    buttonRow->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    layout->addLayout(buttonRow);
    layout->addStretch();

    // Starting the shared stamp here also drops a Calibrate press within 100 ms of this page being
    // built.
    CalibrationDialog::lastCalibrationTime().start();
}

TouchOptionsFrame::~TouchOptionsFrame() = default;

void TouchOptionsFrame::connectSignals()
{
    connect(single_, &QRadioButton::toggled, this, &TouchOptionsFrame::setSingleTouch);
    connect(dual_, &QRadioButton::toggled, this, &TouchOptionsFrame::setDualTouch);
    connect(restore_, &QPushButton::clicked, this, &TouchOptionsFrame::restoreDefaults);
    connect(calibrate_, &QPushButton::clicked, this, &TouchOptionsFrame::execCaliDiag);
    connect(calibration_.get(), &CalibrationDialog::APIResult, this,
            qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
}

void TouchOptionsFrame::setSingleTouch(bool valid)
{
    if (!valid) return; // the other button being switched off
    writeToController([] { return set_device_mode(DEVICE_MODE_SINGLE); });
}

void TouchOptionsFrame::setDualTouch(bool valid)
{
    // As with single touch, only the button being checked writes the mode.
    if (!valid) return;
    writeToController([] { return set_device_mode(DEVICE_MODE_DUAL); });
}

void TouchOptionsFrame::enableDual(bool on)
{
    // Single touch stays available whatever the driver reports.
    single_->setEnabled(true);
    singlePicture_->setEnabled(true);
    dual_->setEnabled(on);
    dualPicture_->setEnabled(on);
}

void TouchOptionsFrame::readValues()
{
    u8 mode = 0;
    bool read = false;
    // Up to three tries; each failure checks single touch in the meantime. Example: two failures
    // and then a success leave the mode that was read.
    for (int i = 0; i < 3 && !read; ++i) {
        read = get_device_mode(&mode) == 0;
        if (!read) single_->setChecked(true);
    }
    // Any mode other than dual is shown as single.
    if (read) (mode == DEVICE_MODE_DUAL ? dual_ : single_)->setChecked(true);

    bool multitouch = false;
    // Up to three tries: the first success sets the dual button from the driver and returns. Each
    // failure disables it, so three failures leave dual touch disabled.
    for (int i = 0; i < 3; ++i) {
        if (get_driver_multitouch(&multitouch) == 0) {
            enableDual(multitouch);
            return;
        }
        enableDual(false);
    }
}

void TouchOptionsFrame::restoreDefaults()
{
    QMessageBox box(QMessageBox::Warning, tr("Confirm Reset"),
                    tr("Reset controller to factory settings?"),
                    QMessageBox::Yes | QMessageBox::No);
    removeCloseButton(box);
    // Any answer but Yes, including closing the box with Escape, cancels the reset.
    if (box.exec() != QMessageBox::Yes) {
        // Without a parent the page is a window of its own: bring that back.
        QWidget *back = parentWidget() ? parentWidget() : window();
        back->activateWindow();
        return;
    }
    // The callback re-reads this page and signals reReadRequired so that other pages can refresh.
    restoreFactorySettings([this] {
        reReadValues();
        emit reReadRequired();
    });
}

void TouchOptionsFrame::execCaliDiag()
{
    QElapsedTimer &stamp = CalibrationDialog::lastCalibrationTime();
    // The stamp is taken again after exec so that presses queued while the dialog was open are
    // dropped.
    if (stamp.isValid() && stamp.elapsed() <= kCalibrateGuardMs) return;
    stamp.start();
    calibrate_->setEnabled(false);
    calibration_->exec();
    calibrate_->setEnabled(true);
    stamp.start();
}

void TouchOptionsFrame::showAltOverlay()
{
    const QRect r = restore_->geometry(), c = calibrate_->geometry();
    hints_[0]->setGeometry(hintRect(r.left() + 5, r.bottom() - 18, 10, 15));
    // Both hints use the restore button's bottom, so they sit in one row, 5 px in from each
    // button's left edge.
    hints_[1]->setGeometry(hintRect(c.left() + 5, r.bottom() - 18, 10, 15));
    for (QLabel *hint : {hints_[0], hints_[1]}) {
        hint->show();
        hint->raise();
    }
}

void TouchOptionsFrame::hideAltOverlay()
{
    for (QLabel *hint : hints_)
        hint->hide();
}
