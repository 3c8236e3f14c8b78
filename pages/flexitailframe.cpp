/*
 * Edits where the sensor's flexible tail leaves the glass and whether each axis is inverted,
 * writing every change to the controller at once. A radio button manager, owned here, keeps one of
 * four side buttons selected and reports its id, which flexiPosChange maps to an orientation code;
 * each inversion box writes both flips together. readValues fills the widgets from the controller,
 * event() turns the six Alt shortcuts into the same selections and toggles, and the hint labels
 * are placed over the pictures on request.
 */
#include "flexitailframe.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcutEvent>
#include <QVBoxLayout>

#include "imagewidgets.h"
#include "kelctrl.h"

namespace
{

// Button ids are the order the manager made them in: Left, Top, Right, Bottom.
constexpr int kLeftId = 0, kTopId = 1, kRightId = 2, kBottomId = 3;

// Builds the rectangle from its two corners, the bottom right one inclusive, so it is exactly w by
// h: hintRect(10, 20, 12, 15) runs from (10, 20) to (21, 34).
QRect hintRect(int x, int y, int w, int h)
{
    return QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1));
}

} // namespace

FlexiTailFrame::FlexiTailFrame(QWidget *parent)
    : KelSettingsPage(parent), manager_(std::make_unique<CustRadioButtonManager>(this))
{
    for (const char *key : {"Alt+T", "Alt+B", "Alt+L", "Alt+R", "Alt+Y", "Alt+X"})
        grabShortcut(QKeySequence(key), Qt::ApplicationShortcut);

    // Changing the order these four are added in would change which orientation each button writes
    // in flexiPosChange.
    left_ = manager_->addButton();
    left_->setPixmaps(":/images/flexi_left_true.png", ":/images/flexi_left_false.png");
    top_ = manager_->addButton();
    top_->setPixmaps(":/images/flexi_top_true.png", ":/images/flexi_top_false.png");
    right_ = manager_->addButton();
    right_->setPixmaps(":/images/flexi_right_true.png", ":/images/flexi_right_false.png");
    bottom_ = manager_->addButton();
    bottom_->setPixmaps(":/images/flexi_bottom_true.png", ":/images/flexi_bottom_false.png");
    invertX_ = new CustCheckBox(":/images/invertx_true.png", ":/images/invertx_false.png", this);
    invertY_ = new CustCheckBox(":/images/inverty_true.png", ":/images/inverty_false.png", this);
    const char *const hintTexts[] = {"^", "v", "<", ">", "x", "y"};
    for (int i = 0; i < 6; ++i)
        hints_[i] = createHintLabel(hintTexts[i], this);
    // The manager is no child of the page, so a re-read must cut it loose too.
    addSignalSource(manager_.get());

    connectSignals();

    auto *leftColumn = new QVBoxLayout;
    // Space as tall as the inversion box's picture at the head of the column balances the box row
    // at its foot.
    leftColumn->addSpacing(invertX_->imageHeight());
    leftColumn->addStretch();
    leftColumn->addWidget(left_, 0, Qt::AlignRight);
    leftColumn->addStretch();
    auto *xRow = new QHBoxLayout;
    xRow->addStretch();
    xRow->addWidget(invertX_);
    leftColumn->addLayout(xRow);

    auto *centreColumn = new QVBoxLayout;
    centreColumn->addStretch();
    centreColumn->addWidget(top_);
    centreColumn->addWidget(bottom_);
    centreColumn->addStretch();

    auto *rightColumn = new QVBoxLayout;
    rightColumn->addSpacing(invertY_->imageHeight());
    rightColumn->addStretch();
    rightColumn->addWidget(right_, 0, Qt::AlignLeft);
    rightColumn->addStretch();
    auto *yRow = new QHBoxLayout;
    yRow->addWidget(invertY_);
    yRow->addStretch();
    rightColumn->addLayout(yRow);

    auto *row = new QHBoxLayout(this);
    row->addStretch();
    row->addLayout(leftColumn);
    row->addLayout(centreColumn);
    row->addLayout(rightColumn);
    row->addStretch();
}

FlexiTailFrame::~FlexiTailFrame() = default;

bool FlexiTailFrame::event(QEvent *event)
{
    if (event->type() == QEvent::Shortcut) {
        const QKeySequence key = static_cast<QShortcutEvent *>(event)->key();
        // Side keys only select their button, while X and Y toggle their box; every event,
        // shortcut or not, still goes on to the base class.
        if (key == QKeySequence("Alt+T"))
            top_->setChecked(true);
        else if (key == QKeySequence("Alt+B"))
            bottom_->setChecked(true);
        else if (key == QKeySequence("Alt+L"))
            left_->setChecked(true);
        else if (key == QKeySequence("Alt+R"))
            right_->setChecked(true);
        else if (key == QKeySequence("Alt+X"))
            invertX_->setChecked(!invertX_->isChecked());
        else if (key == QKeySequence("Alt+Y"))
            invertY_->setChecked(!invertY_->isChecked());
    }
    return KelSettingsPage::event(event);
}

void FlexiTailFrame::flexiPosChange(int nowSelected)
{
    u8 code;
    switch (nowSelected) {
    case kLeftId:
        code = FLEXI_LEFT;
        break;
    case kTopId:
        code = FLEXI_TOP;
        break;
    case kRightId:
        code = FLEXI_RIGHT;
        break;
    case kBottomId:
        code = FLEXI_BOTTOM;
        break;
    // Any other id writes nothing.
    default:
        return;
    }
    writeToController([code] { return set_sensor_orientation(code); });
}

void FlexiTailFrame::invXaxis(int state)
{
    // set_axis_flip sets both axes at once, so the other box's current state goes along with the
    // new one; otherwise toggling X would clear a set Y.
    const bool flipY = invertY_->isChecked();
    writeToController([state, flipY] { return set_axis_flip(state == Qt::Checked, flipY); });
}

void FlexiTailFrame::invYaxis(int state)
{
    const bool flipX = invertX_->isChecked();
    writeToController([state, flipX] { return set_axis_flip(flipX, state == Qt::Checked); });
}

void FlexiTailFrame::readValues()
{
    u8 position = 0;
    // An orientation outside the four sides, or a failed read, leaves the buttons as they were.
    if (readRetry([&position] { return get_sensor_orientation(&position); })) {
        switch (position) {
        case FLEXI_LEFT:
            left_->setChecked(true);
            break;
        case FLEXI_TOP:
            top_->setChecked(true);
            break;
        case FLEXI_RIGHT:
            right_->setChecked(true);
            break;
        case FLEXI_BOTTOM:
            bottom_->setChecked(true);
            break;
        default:
            break;
        }
    }
    bool flip = false;
    // The same flip variable is reused, but each box takes it only after its own read succeeded,
    // so a failed Y read never copies the X value.
    if (readRetry([&flip] { return get_axis_flip_x(&flip); })) invertX_->setChecked(flip);
    if (readRetry([&flip] { return get_axis_flip_y(&flip); })) invertY_->setChecked(flip);
}

void FlexiTailFrame::connectSignals()
{
    connect(manager_.get(), &CustRadioButtonManager::selectedChanged, this,
            &FlexiTailFrame::flexiPosChange);
    connect(invertX_, &CustCheckBox::stateChanged, this, &FlexiTailFrame::invXaxis);
    connect(invertY_, &CustCheckBox::stateChanged, this, &FlexiTailFrame::invYaxis);
}

void FlexiTailFrame::showAltOverlay()
{
    const QRect t = top_->geometry(), b = bottom_->geometry(), l = left_->geometry(),
                r = right_->geometry(), x = invertX_->geometry(), y = invertY_->geometry();
    // Offsets are fixed pixel distances from each picture's corners. The down hint keeps the top
    // button's x, the right hint takes the left button's height and the y hint the x box's height,
    // so each pair lines up.
    hints_[0]->setGeometry(hintRect(t.left() + 58, t.bottom() - 75, 12, 15));
    hints_[1]->setGeometry(hintRect(t.left() + 58, b.bottom() - 80, 12, 15));
    hints_[2]->setGeometry(hintRect(l.left() + 65, l.bottom() - 47, 12, 15));
    hints_[3]->setGeometry(hintRect(r.left() + 110, l.bottom() - 47, 12, 15));
    // Beside each box's right edge, whatever width its pictures have.
    hints_[4]->setGeometry(hintRect(x.left() + invertX_->imageWidth(), x.bottom() - 25, 12, 15));
    hints_[5]->setGeometry(hintRect(y.left() + invertY_->imageWidth(), x.bottom() - 25, 12, 15));
    // Raised so they draw above the pictures they overlay.
    for (QLabel *hint : hints_) {
        hint->show();
        hint->raise();
    }
}

void FlexiTailFrame::hideAltOverlay()
{
    // Only hides; positions are set again on the next showAltOverlay.
    for (QLabel *hint : hints_)
        hint->hide();
}
