/*
 * Builds the Test Sensor page: a description, a red warning and a button that opens a modal
 * raw-image view. The view is a KLV100 or an MT one, chosen from the family profile, and is sized
 * from the controller's wire counts. One press guard, shared by every page, is stamped at
 * construction and around each run, and presses it does not allow are dropped. runRawViewVerb
 * opens the same kind of view without the page and returns -1 when the view reports failure.
 */
#include "k2testsensorframe.h"

#include "familyprofile.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "kelsettingspage.h"
#include "processstate.h"
#include "rawdisplayflags.h"

namespace
{

// Shared by every page; monotonic, so midnight does not lock the button.
PressGuard &lastRunTime()
{
    // Function-local static: a single guard for the whole process, created on first use.
    static PressGuard guard;
    return guard;
}

void addCentred(QBoxLayout *box, QWidget *a, QWidget *b = nullptr)
{
    // Stretches on both sides centre one or two widgets in a row. The row is added to box, which
    // takes ownership of it.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(a);
    if (b) row->addWidget(b);
    row->addStretch();
    box->addLayout(row);
}

} // namespace

K2TestSensorFrame::K2TestSensorFrame(QWidget *parent)
    : KelContentFrame(parent), button_(new QPushButton(tr("Test &Sensor"), this)),
      description_(new QLabel(tr("The Test Sensor page provides a detailed view of the "
                                 "measurements collected by the touchscreen controller."),
                              this)),
      warningCaption_(new QLabel(tr("WARNING:"), this)),
      warningText_(new QLabel(
          tr("When you start the Test Sensor page, you will lose all touch functionality. ") +
              tr("You will need a mouse or keyboard attached to this PC to close the ") +
              tr("Test Sensor Page and return to normal operation."),
          this))
{
    button_->setMinimumSize(168, 47);
    description_->setWordWrap(true);
    description_->setMinimumWidth(375);
    warningCaption_->setStyleSheet("QLabel { background-color : white; color : red; }");
    warningCaption_->setAlignment(Qt::AlignTop);
    warningText_->setWordWrap(true);
    warningText_->setMinimumWidth(375);
    warningText_->setAlignment(Qt::AlignTop);

    auto *box = new QVBoxLayout(this);
    box->addStretch();
    addCentred(box, description_);
    box->addStretch();
    addCentred(box, warningCaption_, warningText_);
    box->addStretch();
    addCentred(box, button_);
    box->addStretch();

    connect(button_, &QPushButton::clicked, this, &K2TestSensorFrame::startRawDataDisplay);
    // Stamped at construction, so a press right after the page is built is also subject to the
    // guard.
    lastRunTime().stamp();
}

void K2TestSensorFrame::reReadValues()
{
    // Dropping every button-to-this connection before connecting again leaves exactly one, so
    // repeated calls never start the view twice for one click.
    disconnect(button_, nullptr, this, nullptr);
    connect(button_, &QPushButton::clicked, this, &K2TestSensorFrame::startRawDataDisplay);
}

void K2TestSensorFrame::startRawDataDisplay()
{
    // Returns early when the guard does not allow 400 since the last stamp. The stamp after the
    // modal view makes that interval count from when the view closed.
    if (!lastRunTime().allows(400)) return;
    // 80 x 48 is kept for any axis whose wire count cannot be read; wires is reused for both
    // reads.
    u16 x = 80, y = 48;
    u8 wires = 0;
    if (get_num_x_wires(&wires) == 0) x = wires;
    if (get_num_y_wires(&wires) == 0) y = wires;
    lastRunTime().stamp();
    // Disabled while the modal view runs and re-enabled after it returns.
    button_->setEnabled(false);
    if (familyProfile().kind == FamilyKind::Klv100) {
        klv100View_.setDisplayFlags(kDisplayGridOnLight);
        klv100View_.setDimensions(x, y);
        klv100View_.exec();
        if (klv100View_.failed()) emit APIResult(KelAPIResult::ControllerUpdateFailed);
    } else {
        u16 format = 0, v = 0;
        // A failed read leaves format at 0, so the wire counts are kept. Only a value above 38
        // switches to the raw column and row counts.
        if (get_status_param(STATUS_HIGH_STATUS_COUNT, &format) != 0) format = 0;
        if (format > 38) {
            if (get_status_param(STATUS_RAW_COLUMNS, &v) == 0) x = v;
            if (get_status_param(STATUS_RAW_ROWS, &v) == 0) y = v;
        }
        mtView_.setDimensions(x, y);
        mtView_.setDisplayFlags(kDisplayGridOnLight);
        mtView_.exec();
        if (mtView_.failed()) emit APIResult(KelAPIResult::ControllerUpdateFailed);
    }
    button_->setEnabled(true);
    lastRunTime().stamp();
}

int runRawViewVerb(const QStringList &)
{
    bool failed = false;
    const FamilyKind kind = familyProfile().kind;
    // The KLV100 view always uses 64 x 64. A family that is neither KLV100 nor MT opens no view
    // and returns 0.
    if (kind == FamilyKind::Klv100) {
        K1_RawImageWindow view(nullptr);
        view.setDimensions(64, 64);
        view.setDisplayFlags(kDisplayGridOnLight);
        if (g_stayOnTop) view.setWindowFlags(view.windowFlags() | Qt::WindowStaysOnTopHint);
        view.exec();
        failed = view.failed();
    } else if (kind == FamilyKind::Mt) {
        // The family's own image size: a KLV200 image is 80 x 48, and read
        // as 160 x 96 it would show folded.
        u8 cols = 0, rows = 0;
        get_num_x_wires(&cols);
        get_num_y_wires(&rows);
        K2RawImageWindow view(nullptr);
        view.setDisplayFlags(kDisplayGridOnLight);
        view.setDimensions(cols, rows);
        if (g_stayOnTop) view.setWindowFlags(view.windowFlags() | Qt::WindowStaysOnTopHint);
        view.exec();
        failed = view.failed();
    }
    return failed ? -1 : 0;
}
