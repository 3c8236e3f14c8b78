/*
 * Implements the picture widgets and painted frames declared alongside them. The check box and
 * radio buttons are labels that switch between two pixmaps when the mouse is released. A manager
 * ties the radio buttons together by id: a button's setChecked(true) calls the manager's
 * setSelected(), which calls setChecked() on every button. Both methods return early on an
 * unchanged state, and that is what ends the recursion. The painted frames fill or draw first,
 * close their painter, and then let QFrame draw its lines.
 */
#include "imagewidgets.h"

#include <QAbstractButton>
#include <QBitmap>
#include <QFont>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace
{

// The picture at the label's top left with its mask, so that the transparent
// pixels let clicks through to what lies below. The label keeps the size of
// `box` so the mask and the picture stay in place whatever the layout gives.
void showPicture(QLabel *label, const QPixmap &picture, const QSize &box)
{
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setPixmap(picture);
    // A picture without transparency has no mask: then the whole label counts.
    label->setMask(picture.mask());
    // QSize::isEmpty() is true when either side is zero or less, for example when both pictures
    // failed to load. The label's size is then left to the layout.
    if (!box.isEmpty()) label->setFixedSize(box);
}

// The smallest size that holds either picture: a 20x30 and a 24x16 picture give 24x30.
QSize largerOf(const QPixmap &a, const QPixmap &b)
{
    return QSize(qMax(a.width(), b.width()), qMax(a.height(), b.height()));
}

} // namespace

CustCheckBox::CustCheckBox(const QString &checkedImage, const QString &uncheckedImage,
                           QWidget *parent)
    : QLabel(parent), checkedImage_(checkedImage), uncheckedImage_(uncheckedImage)
{
    // The label is fixed at the larger of the two pictures, so toggling never changes its size or
    // moves the mask.
    height_ = qMax(checkedImage_.height(), uncheckedImage_.height());
    width_ = qMax(checkedImage_.width(), uncheckedImage_.width());
    showPicture(this, uncheckedImage_, QSize(width_, height_));
}

void CustCheckBox::setChecked(bool on)
{
    // An unchanged state neither repaints nor emits, so stateChanged fires once per real change.
    if (on == checked_) return;
    checked_ = on;
    showPicture(this, checked_ ? checkedImage_ : uncheckedImage_, QSize(width_, height_));
    emit stateChanged(checked_ ? Qt::Checked : Qt::Unchecked);
}

void CustCheckBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Each release toggles. The mask set in showPicture keeps releases on transparent pixels from
    // reaching this label.
    setChecked(!checked_);
    QLabel::mouseReleaseEvent(event);
}

// The button shows no picture until setPixmaps() is called.
CustRadioButton::CustRadioButton(CustRadioButtonManager *manager, QWidget *parent)
    : QLabel(parent), manager_(manager)
{
}

void CustRadioButton::setPixmaps(const QString &checkedImage, const QString &uncheckedImage)
{
    // A path that cannot be loaded gives a null pixmap. With both null, largerOf() is 0x0 and no
    // fixed size is set.
    checkedImage_ = QPixmap(checkedImage);
    uncheckedImage_ = QPixmap(uncheckedImage);
    showCurrent();
}

void CustRadioButton::setChecked(bool on)
{
    if (on == checked_) return;
    checked_ = on;
    // Only a check reaches the manager. Unchecking a button directly leaves the manager's selected
    // index as it was.
    if (checked_ && manager_) manager_->setSelected(id_);
    // What the manager's listeners did may have unchecked this button again:
    // show the state as it is now, not as it was asked for.
    showCurrent();
}

void CustRadioButton::showCurrent()
{
    showPicture(this, checked_ ? checkedImage_ : uncheckedImage_,
                largerOf(checkedImage_, uncheckedImage_));
}

void CustRadioButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A click only ever checks, as with any radio button. Unchecking happens through the manager
    // when another button is chosen.
    setChecked(true);
    QLabel::mouseReleaseEvent(event);
}

CustRadioButtonManager::CustRadioButtonManager(QWidget *buttonParent)
    : QObject(nullptr), buttonParent_(buttonParent)
{
}

CustRadioButton *CustRadioButtonManager::addButton()
{
    // The widget tree owns the button through buttonParent_. The manager keeps only the pointer.
    auto *button = new CustRadioButton(this, buttonParent_);
    // The id is the list position, which setSelected() uses as an index: the third button added
    // gets id 2.
    button->setId(int(buttons_.size()));
    buttons_.append(button);
    return button;
}

void CustRadioButtonManager::setSelected(int index)
{
    if (index == selected_) return;
    // Stored before the loop, so the re-entrant call from the newly checked button's setChecked()
    // sees the same index and returns at once.
    selected_ = index;
    for (int i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setChecked(i == index);
    // Emitted after every button is updated, so listeners see the final state.
    emit selectedChanged(index);
}

RadioButtonImage::RadioButtonImage(const QString &image, QAbstractButton *button, QWidget *parent)
    : QFrame(parent), button_(button), imageLabel_(new QLabel(this))
{
    const QPixmap picture(image);
    imageLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imageLabel_->setPixmap(picture);
    imageLabel_->setMask(picture.mask());
    setFrameShape(QFrame::Box);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(imageLabel_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RadioButtonImage::mouseReleaseEvent(QMouseEvent *event)
{
    // With no button the click only goes on to QFrame.
    if (button_) button_->setChecked(true);
    QFrame::mouseReleaseEvent(event);
}

TouchDetectFrame::TouchDetectFrame(QWidget *parent) : QFrame(parent)
{
    setMinimumHeight(25);
}

void TouchDetectFrame::setTouched(bool touch)
{
    if (touch == touched_) return;
    touched_ = touch;
    update();
}

void TouchDetectFrame::paintEvent(QPaintEvent *event)
{
    {
        // The painter is closed at the end of this block, before QFrame::paintEvent opens its own
        // on the same widget.
        QPainter painter(this);
        painter.setPen(QPen(Qt::black, 2));
        // Yellow-green when touched, light red when not, with white text over either.
        painter.setBrush(touched_ ? QColor(154, 205, 50) : QColor(255, 128, 128));
        const QRect box(QPoint(0, 0), QPoint(width() - 1, height() - 1));
        painter.drawRect(box);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, touched_ ? "Touch Activated" : "No Touch");
    }
    QFrame::paintEvent(event);
}

PageTitleFrame::PageTitleFrame(const QString &title, const QString &secondText, QWidget *parent)
    : QFrame(parent), title_(new QLabel(title, this)), right_(new QLabel(secondText, this))
{
    QFont font = title_->font();
    font.setPointSize(14);
    title_->setFont(font);
    right_->setFont(font);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(title_);
    layout->addStretch();
    layout->addWidget(right_);
    // Fixed at 40 px high; the stretch between the labels pushes the second text to the right
    // edge.
    setFixedHeight(40);
}

PageTitleFrame::PageTitleFrame(const QString &title, QWidget *parent)
    : PageTitleFrame(title, QString(), parent)
{
}

void PageTitleFrame::setTexts(const QString &title, const QString &secondText)
{
    title_->setText(title);
    right_->setText(secondText);
}

void PageTitleFrame::setTitle(const QString &title)
{
    title_->setText(title);
    // Setting the title alone also empties the second text.
    right_->clear();
}

void PageTitleFrame::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(240, 240, 240));
    }
    QFrame::paintEvent(event);
}
