#include "detectflexicontent.h"

#include <QBitmap>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

struct CornerStep {
    const char *instruction, *status, *picture;
};

const CornerStep kCorners[4] = {
    {"Touch the Top Left of the active area.\n(The exact position is not important.)",
     "Waiting for you to touch the Top Left.", ":/images/top_left.png"},
    {"Touch the Bottom Right of the active area.\n(The exact position is not important.)",
     "Waiting for you to touch the Bottom Right.", ":/images/bottom_right.png"},
    {"Touch the Top Right of the active area.\n(The exact position is not important.)",
     "Waiting for you to touch the Top Right.", ":/images/top_right.png"},
    {"Touch the Bottom Left of the active area.\n(The exact position is not important.)",
     "Waiting for you to touch the Bottom Left.", ":/images/bottom_left.png"},
};

// Side word and picture of positions 1 to 4.
const char *const kSideWords[] = {"left", "top", "right", "bottom"};
const char *const kSidePictures[] = {":/images/flexi_left.png", ":/images/flexi_top.png",
                                     ":/images/flexi_right.png", ":/images/flexi_bottom.png"};

QLabel *greenLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::darkGreen); // every colour group
    label->setPalette(palette);
    return label;
}

// The label spans the box with its text centred: a word-wrapped label given
// an alignment in the layout gets a width too narrow for its lines.
QGroupBox *boxAround(const QString &title, QLabel *label, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    label->setAlignment(Qt::AlignHCenter);
    layout->addWidget(label);
    return box;
}

} // namespace

DetectFlexiContent::DetectFlexiContent(QWidget *parent)
    : KelContentFrame(parent), pollTimer_(new QTimer(this))
{
    pollTimer_->setInterval(250);
    connect(pollTimer_, &QTimer::timeout, this, &DetectFlexiContent::pollForTouch);

    intro_ = new QLabel("The controller needs to determine which way the sensor is orientated."
                        " You are required to touch the sensor in four different positions as "
                        "illustrated in the image.",
                        this);
    intro_->setWordWrap(true);
    second_ = new QLabel("Imagine an invisible square on the surface of the touch sensor."
                         " Touch the corners in the sequence illustrated."
                         " Accuracy is not important during this process.",
                         this);
    second_->setWordWrap(true);
    instruction_ = greenLabel(this);
    status_ = greenLabel(this);
    instruction_->setText(kCorners[0].instruction);
    status_->setText(kCorners[0].status);
    picture_ = new QLabel(this);
    // The mask is laid from the top left: keep the picture there.
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    showPicture(kCorners[0].picture);

    auto *column = new QVBoxLayout;
    column->addWidget(boxAround("Instruction", instruction_, this));
    column->addWidget(boxAround("Status", status_, this));
    auto *row = new QHBoxLayout;
    row->addLayout(column);
    row->addWidget(picture_);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(intro_);
    layout->addStretch();
    layout->addWidget(second_);
    layout->addStretch();
    layout->addLayout(row);
}

DetectFlexiContent::~DetectFlexiContent()
{
    // Destroyed while collecting (no hide event reaches this class then):
    // never leave the controller deaf to touches.
    if (touchInputOff_) set_controller_enabled(true);
}

void DetectFlexiContent::showEvent(QShowEvent *event)
{
    KelContentFrame::showEvent(event);
    // The window system's show (the window restored from minimised) is no new
    // run: starting over would write the orientation and switch touch
    // reporting off again over a finished detection.
    if (event->spontaneous()) {
        if (suspended_) resumeCollecting();
        return;
    }
    suspended_ = false;
    // A finger that was down when the page was last hidden belongs to no
    // corner of this run.
    touchDown_ = false;
    setStep(0);
    resetOrientation();
    setTouchInputEnabled(false);
    pollTimer_->start();
}

void DetectFlexiContent::hideEvent(QHideEvent *event)
{
    KelContentFrame::hideEvent(event);
    if (suspended_) {
        // Already stopped for the window system; now hidden for good.
        if (!event->spontaneous()) suspended_ = false;
        return;
    }
    if (step_ == 4) return;
    pollTimer_->stop();
    setTouchInputEnabled(true);
    // Minimised while collecting: the corners go on once the window is back.
    suspended_ = event->spontaneous();
}

void DetectFlexiContent::resumeCollecting()
{
    suspended_ = false;
    // A release while the window was away went unseen: that corner is asked
    // for again.
    touchDown_ = false;
    status_->setText(kCorners[step_].status);
    setTouchInputEnabled(false);
    pollTimer_->start();
}

void DetectFlexiContent::pollForTouch()
{
    SingleTouchData record{};
    if (get_single_touch_data(reinterpret_cast<u8 *>(&record)) != 0) return;
    if ((record.status & 7) == 7) {
        if (!touchDown_) status_->setText("Waiting for you to release your finger.");
        touchDown_ = true;
        return;
    }
    // The first record after the finger left carries where it was.
    if (touchDown_) storeTouch(record);
    touchDown_ = false;
}

void DetectFlexiContent::storeTouch(const SingleTouchData &record)
{
    if (step_ < 0 || step_ > 3) return; // all four corners are in
    touches_[step_] = record;
    setStep(step_ + 1);
}

void DetectFlexiContent::setStep(int s)
{
    step_ = qBound(0, s, 4);
    if (step_ < 4) {
        emit enablePrevNextButtons(true, false);
    } else {
        emit enablePrevNextButtons(true, true);
        pollTimer_->stop();
        setTouchInputEnabled(true);
    }
    if (step_ == 2) decidePosition();
    if (step_ < 4) {
        const CornerStep &c = kCorners[step_];
        instruction_->setText(c.instruction);
        status_->setText(c.status);
        showPicture(c.picture);
    } else {
        decideFlips();
        showResult();
    }
}

void DetectFlexiContent::decidePosition()
{
    const unsigned x0 = touches_[0].x, y0 = touches_[0].y;
    const unsigned x1 = touches_[1].x, y1 = touches_[1].y;
    if (x0 == x1 || y0 == y1)
        position_ = PositionUndetermined;
    else if (x0 < x1)
        position_ = y0 < y1 ? FLEXI_LEFT : FLEXI_TOP;
    else
        position_ = y0 < y1 ? FLEXI_BOTTOM : FLEXI_RIGHT;
    writePosition();
}

void DetectFlexiContent::decideFlips()
{
    const unsigned x2 = touches_[2].x, y2 = touches_[2].y;
    const unsigned x3 = touches_[3].x, y3 = touches_[3].y;
    if (x2 > x3 && y2 < y3) {
        flipX_ = false;
        flipY_ = false;
    } else {
        // Top right and bottom left came out wrong in the side's own frame:
        // the sensor is mirrored, which reads as the neighbouring side plus
        // one flipped axis.
        switch (position_) {
        case FLEXI_LEFT:
            position_ = FLEXI_TOP;
            flipX_ = true;
            flipY_ = false;
            break;
        case FLEXI_TOP:
            position_ = FLEXI_LEFT;
            flipX_ = false;
            flipY_ = true;
            break;
        case FLEXI_RIGHT:
            position_ = FLEXI_BOTTOM;
            flipX_ = true;
            flipY_ = false;
            break;
        case FLEXI_BOTTOM:
            position_ = FLEXI_RIGHT;
            flipX_ = false;
            flipY_ = true;
            break;
        default:
            break;
        }
    }
    writePosition();
    writeFlips();
}

void DetectFlexiContent::showResult()
{
    instruction_->setText("Complete");
    QString text = "Your flexi tail is on the ";
    if (position_ >= 1 && position_ <= 4) text += kSideWords[position_ - 1];
    if (flipX_) text += " and your sensor is flipped in its X axis";
    if (flipY_) text += " and your sensor is flipped in its Y axis";
    text += ".";
    status_->setText(text);
    if (position_ >= 1 && position_ <= 4) showPicture(kSidePictures[position_ - 1]);
}

void DetectFlexiContent::resetOrientation()
{
    position_ = FLEXI_LEFT;
    flipX_ = false;
    flipY_ = false;
    writePosition();
    writeFlips();
}

void DetectFlexiContent::setTouchInputEnabled(bool on)
{
    emit APIResult(KelAPIResult::UpdateInProgress);
    if (!on) touchInputOff_ = true;
    if (set_controller_enabled(on) != 0) {
        emit APIResult(on ? "FAILED to enable touch input" : "FAILED to disable touch input",
                       KelAPIResult::ControllerUpdateFailed);
        return;
    }
    if (on) touchInputOff_ = false;
    emit APIResult(on ? "Enabled touch input" : "Disabled touch input",
                   KelAPIResult::ControllerUpdated);
}

void DetectFlexiContent::reportWrite(int result)
{
    emit APIResult(result == 0 ? KelAPIResult::ControllerUpdated
                               : KelAPIResult::ControllerUpdateFailed);
}

void DetectFlexiContent::writePosition()
{
    emit APIResult(KelAPIResult::UpdateInProgress);
    reportWrite(set_sensor_orientation(position_));
}

void DetectFlexiContent::writeFlips()
{
    emit APIResult(KelAPIResult::UpdateInProgress);
    reportWrite(set_axis_flip(flipX_, flipY_));
}

void DetectFlexiContent::showPicture(const QString &path)
{
    const QPixmap pixmap(path);
    picture_->setPixmap(pixmap);
    picture_->setMask(pixmap.mask());
}
