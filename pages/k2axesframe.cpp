/*
 * Builds and drives the axis options page: three large checkable buttons for invert X, invert Y
 * and swap, each with a small check box inside it. The widgets are built lazily, and values read
 * before they exist are stored in read_ by Axis index and replayed once they are built. A button
 * click writes straight to the controller and, when the write returns 0, sets the matching box. A
 * box click goes through crossCouple, which copies the box onto its button and then runs the same
 * write. On the 100 family the swap write uses the sensor orientation; on the others it uses a
 * plain swap flag.
 */
#include "k2axesframe.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelctrl.h"

namespace
{

QPushButton *axisButton(const QString &text, QWidget *parent)
{
    // Checkable, so the button holds the axis state itself; the write slots read isChecked()
    // rather than a separate flag.
    auto *b = new QPushButton(text, parent);
    b->setCheckable(true);
    // Click focus only, so keyboard tabbing does not land on the buttons.
    b->setFocusPolicy(Qt::ClickFocus);
    return b;
}

QLabel *axisLabel(const QString &text, const QFont &font, int minWidth)
{
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    l->setMinimumWidth(minWidth);
    l->setFont(font);
    return l;
}

} // namespace

K2AxesFrame::K2AxesFrame(QWidget *parent) : KelSettingsPage(parent)
{
    // Building is deferred, so the slots and showAltOverlay call ensureWidgets first, and showAxis
    // stores reads that arrive in the meantime.
    deferWidgets();
}

void K2AxesFrame::buildWidgets()
{
    swapButton_ = axisButton(tr("&Swap  X-Y  axes"), this);
    swapButton_->setMinimumSize(168, 112);
    swapButton_->setMaximumSize(170, 170);
    invertXButton_ = axisButton(tr("Invert  &X  axis"), this);
    invertXButton_->setFixedSize(504, 70);
    invertYButton_ = axisButton(tr("Invert\n\n&Y\n\naxis"), this);
    invertYButton_->setFixedSize(70, 336);

    swapBox_ = new QCheckBox(swapButton_);
    invertXBox_ = new QCheckBox(invertXButton_);
    invertYBox_ = new QCheckBox(invertYButton_);

    QFont small = swapButton_->font();
    // All three explanatory labels use a font two points smaller than the button font.
    small.setPointSize(small.pointSize() - 2);
    swapLabel_ = axisLabel(
        tr("Enabling this swaps\nhorizontal movement for\nvertical and vice-versa"), small, 375);
    swapLabel_->setAlignment(Qt::AlignRight);
    // The label is right-aligned with a 230-pixel right margin, so its text ends 230 pixels short
    // of the label's right edge; the X label below uses 63.
    swapLabel_->setContentsMargins(0, 0, 230, 0);
    invertXLabel_ = axisLabel(tr("Enabling this reverses\nhorizontal movement"), small, 375);
    invertXLabel_->setAlignment(Qt::AlignRight);
    invertXLabel_->setContentsMargins(0, 0, 63, 0);
    invertYLabel_ = axisLabel(tr("Enabling this reverses\nvertical movement"), small, 250);
    // Replays values read before the widgets existed; -1 means that axis was never read, so its
    // button keeps the unchecked default.
    for (int i = 0; i < 3; ++i)
        if (read_[i] >= 0) showAxis(i, read_[i] != 0);

    auto *yColumn = new QVBoxLayout;
    yColumn->addStretch();
    yColumn->addWidget(invertYButton_);
    yColumn->addStretch();

    auto *swapRow = new QHBoxLayout;
    swapRow->addStretch();
    swapRow->addWidget(swapLabel_);
    auto *yLabelRow = new QHBoxLayout;
    yLabelRow->addWidget(invertYLabel_);
    yLabelRow->addStretch();

    auto *column = new QVBoxLayout;
    column->addWidget(invertXButton_, 0, Qt::AlignHCenter);
    column->addSpacing(1);
    column->addWidget(invertXLabel_, 0, Qt::AlignRight);
    column->addSpacing(30);
    column->addWidget(swapButton_, 0, Qt::AlignHCenter);
    column->addSpacing(1);
    column->addLayout(swapRow);
    swapRow->setAlignment(Qt::AlignTop);
    column->addLayout(yLabelRow);
    yLabelRow->setAlignment(Qt::AlignLeft);

    auto *row = new QHBoxLayout;
    row->setAlignment(Qt::AlignVCenter);
    row->addSpacing(50);
    row->addLayout(yColumn);
    row->addLayout(column);
    column->setAlignment(Qt::AlignHCenter);
    setLayout(row);
}

bool K2AxesFrame::event(QEvent *event)
{
    return KelSettingsPage::event(event);
}

void K2AxesFrame::reReadValues()
{
    KelSettingsPage::reReadValues();
}

void K2AxesFrame::showAltOverlay()
{
    ensureWidgets();
    for (QCheckBox *box : {swapBox_, invertXBox_, invertYBox_}) {
        const QWidget *button = box->parentWidget();
        // Places each box 25 pixels in from its button's right and bottom edges, 20 by 20; for the
        // 504 by 70 X button that puts it at (479, 45).
        box->setGeometry(button->width() - 25, button->height() - 25, 20, 20);
    }
}

// Nothing to undo, because the boxes stay where showAltOverlay put them.
void K2AxesFrame::hideAltOverlay() {}

void K2AxesFrame::readValues()
{
    bool flip = false;
    // flip is reused for both reads, and each showAxis runs only when its read succeeded, so a
    // failed read leaves that button as it was.
    if (readRetry([&flip] { return get_axis_flip_x(&flip); })) showAxis(InvertX, flip);
    if (readRetry([&flip] { return get_axis_flip_y(&flip); })) showAxis(InvertY, flip);
    bool swapped = false;
    bool ok;
    // On the 100 family the swap state is held as a sensor orientation, not as a flag.
    if (family_100()) {
        // Only top and bottom count: the page writes top (2) for swapped.
        u8 orientation = 0;
        ok = readRetry([&orientation] { return get_sensor_orientation(&orientation); });
        swapped = orientation == FLEXI_TOP || orientation == FLEXI_BOTTOM;
    } else {
        ok = readRetry([&swapped] { return get_axis_swap(&swapped); });
    }
    // ok comes from whichever branch ran, so a failed read leaves the swap button untouched.
    if (ok) showAxis(Swap, swapped);
}

void K2AxesFrame::showAxis(int which, bool on)
{
    // Until the widgets are built the value is stored by index, for buildWidgets to replay.
    if (!widgetsBuilt()) {
        read_[which] = on;
        return;
    }
    // Indexed by Axis (InvertX 0, InvertY 1, Swap 2), so the order of both arrays must follow the
    // enum.
    QPushButton *const buttons[3] = {invertXButton_, invertYButton_, swapButton_};
    QCheckBox *const boxes[3] = {invertXBox_, invertYBox_, swapBox_};
    buttons[which]->setChecked(on);
    boxes[which]->setChecked(on);
}

void K2AxesFrame::connectSignals()
{
    // Nothing to connect until the widgets exist.
    if (!widgetsBuilt()) return;
    // Both invert buttons share one slot because the controller takes both flips in a single call.
    connect(invertXButton_, &QPushButton::clicked, this, &K2AxesFrame::controlYXaxis);
    connect(invertYButton_, &QPushButton::clicked, this, &K2AxesFrame::controlYXaxis);
    connect(swapButton_, &QPushButton::clicked, this, &K2AxesFrame::swapXYaxes);
    // Box clicks go through crossCouple, which looks for the box that now differs from its button.
    connect(swapBox_, &QCheckBox::clicked, this, &K2AxesFrame::crossCouple);
    connect(invertXBox_, &QCheckBox::clicked, this, &K2AxesFrame::crossCouple);
    connect(invertYBox_, &QCheckBox::clicked, this, &K2AxesFrame::crossCouple);
}

void K2AxesFrame::swapXYaxes()
{
    ensureWidgets();
    // Writes the button's current state; the box follows only when the call returns 0, so after a
    // failed write it keeps its earlier value.
    writeToController([this] {
        const bool swap = swapButton_->isChecked();
        // On the 100 family, not swapped is written as the left orientation and swapped as top.
        const int r = family_100() ? set_sensor_orientation(swap ? FLEXI_TOP : FLEXI_LEFT)
                                   : set_axis_swap(swap);
        if (r == 0) swapBox_->setChecked(swap);
        return r;
    });
}

void K2AxesFrame::controlYXaxis()
{
    ensureWidgets();
    writeToController([this] {
        // Both flips are sent together, so changing one also rewrites the other from its button's
        // current state.
        const bool x = invertXButton_->isChecked(), y = invertYButton_->isChecked();
        const int r = set_axis_flip(x, y);
        if (r == 0) {
            invertXBox_->setChecked(x);
            invertYBox_->setChecked(y);
        }
        return r;
    });
}

void K2AxesFrame::crossCouple()
{
    ensureWidgets();
    // Only the first mismatching pair, checked in X, Y, swap order, is copied onto its button and
    // written; any other mismatch waits for a later click.
    if (invertXBox_->isChecked() != invertXButton_->isChecked()) {
        invertXButton_->setChecked(invertXBox_->isChecked());
        controlYXaxis();
    } else if (invertYBox_->isChecked() != invertYButton_->isChecked()) {
        invertYButton_->setChecked(invertYBox_->isChecked());
        controlYXaxis();
    } else if (swapBox_->isChecked() != swapButton_->isChecked()) {
        swapButton_->setChecked(swapBox_->isChecked());
        swapXYaxes();
    }
}
