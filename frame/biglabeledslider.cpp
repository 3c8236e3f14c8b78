/*
 * Builds a labelled slider flanked by large minus and plus buttons. The buttons step the value by
 * one on press, and optional shortcuts trigger them with an animated click. Every change of the
 * slider goes through changeLabel, which rewrites the green title from the optional formatter and
 * re-emits the value as valueChanged. A signal bar and caption, hidden at first, show a separate
 * level. Hint labels can be laid over the buttons' corners on demand.
 */
#include "biglabeledslider.h"

#include "kelcontentframe.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

namespace
{

const char *const kGreenLabel = "QLabel { color : green; }";

QShortcut *stepShortcut(const QKeySequence &key, QWidget *owner, QPushButton *button)
{
    auto *shortcut = new QShortcut(key, owner);
    // WindowShortcut makes the key work anywhere in the owner's window, and animateClick gives the
    // button's visible press, whose pressed signal steps the slider.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::animateClick);
    return shortcut;
}

} // namespace

BigLabeledSlider::BigLabeledSlider(const QString &title, int minimum, int maximum, int pageStep,
                                   const QString &upHint, const QString &downHint,
                                   const QKeySequence *upKey, const QKeySequence *downKey,
                                   QWidget *extra, QWidget *parent)
    : QWidget(parent), extra_(extra), title_(title)
{
    // Shortcuts belong to the parent so they reach the whole window; without
    // one the widget itself holds them.
    makeStepButtons(upKey, downKey, parent ? parent : this);
    // The slider must exist before makeLabels, which reads its value for the first title.
    makeSlider(minimum, maximum, pageStep);
    makeLabels(maximum, upHint, downHint);

    connect(slider_, &QSlider::valueChanged, this, &BigLabeledSlider::changeLabel);
    // Step on the press, so that a shortcut's animated click steps once.
    connect(upButton_, &QPushButton::pressed, this, &BigLabeledSlider::upPressed);
    connect(downButton_, &QPushButton::pressed, this, &BigLabeledSlider::downPressed);

    layOut();
}

void BigLabeledSlider::makeStepButtons(const QKeySequence *upKey, const QKeySequence *downKey,
                                       QWidget *keyOwner)
{
    // The '&' makes the sign the button's mnemonic.
    downButton_ = new QPushButton("&-", this);
    downButton_->setFixedSize(50, 50);
    if (downKey) downShortcut_ = stepShortcut(*downKey, keyOwner, downButton_);

    upButton_ = new QPushButton("&+", this);
    upButton_->setFixedSize(50, 50);
    if (upKey) upShortcut_ = stepShortcut(*upKey, keyOwner, upButton_);
}

void BigLabeledSlider::makeSlider(int minimum, int maximum, int pageStep)
{
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(minimum, maximum);
    slider_->setPageStep(pageStep);
    slider_->setTickPosition(QSlider::TicksBelow);
    slider_->setFixedWidth(420);
    // Example: the range 0 to 100 has a span of 100, which gives a tick every 3.
    slider_->setTickInterval(tickIntervalForSpan(maximum - minimum));
}

void BigLabeledSlider::makeLabels(int maximum, const QString &upHint, const QString &downHint)
{
    // Made without a parent; the layout set in layOut adopts it.
    titleLabel_ = new QLabel;
    QFont font = titleLabel_->font();
    font.setPointSize(8);
    titleLabel_->setFont(font);
    titleLabel_->setStyleSheet(kGreenLabel);
    changeLabel(slider_->value());

    signalBar_ = new QProgressBar(this);
    // The bar spans 0 to the slider's maximum. Level values outside that range leave the bar
    // unchanged while the caption still shows them.
    signalBar_->setRange(0, maximum);
    signalBar_->setValue(0);
    signalBar_->setFixedSize(408, 26);
    // An empty format hides the bar's percentage text.
    signalBar_->setFormat("");
    signalBar_->hide();

    signalCaption_ = new QLabel(tr("Signal Level") + ": 0");
    signalCaption_->setFont(font);
    signalCaption_->setStyleSheet(kGreenLabel);

    downHintLabel_ = createHintLabel(downHint, this);
    upHintLabel_ = createHintLabel(upHint, this);
}

void BigLabeledSlider::layOut()
{
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    column->addLayout(titleRow);
    column->addWidget(slider_, 0, Qt::AlignHCenter);
    column->addWidget(signalBar_, 0, Qt::AlignHCenter);
    column->addWidget(signalCaption_, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->addWidget(downButton_);
    row->addLayout(column);
    row->addWidget(upButton_);
    row->setAlignment(Qt::AlignVCenter);

    auto *outer = new QVBoxLayout;
    outer->addLayout(row);
    if (extra_) {
        outer->addSpacing(30);
        outer->addWidget(extra_, 0, Qt::AlignCenter);
    }
    setLayout(outer);
}

int BigLabeledSlider::tickIntervalForSpan(int span)
{
    // Spans up to 24 tick every step, up to 124 every 3, and anything larger every 25. For
    // example, 200 gives 25.
    if (span <= 24) return 1;
    if (span <= 124) return 3;
    return 25;
}

int BigLabeledSlider::value() const
{
    return slider_->value();
}

void BigLabeledSlider::setValue(int value)
{
    // The slider clamps; the title and the signal carry the value given.
    slider_->setValue(value);
    changeLabel(value);
}

void BigLabeledSlider::setValueFormatter(ValueFormatter formatter)
{
    formatter_ = formatter;
    changeLabel(slider_->value());
}

void BigLabeledSlider::setSignalLevelVisible(bool visible)
{
    signalBar_->setVisible(visible);
    signalCaption_->setVisible(visible);
}

void BigLabeledSlider::setSignalLevel(int level)
{
    signalBar_->setValue(level);
    signalCaption_->setText(QString("Signal Level: %1").arg(level));
}

void BigLabeledSlider::setControlsEnabled(bool enabled)
{
    slider_->setEnabled(enabled);
    upButton_->setEnabled(enabled);
    downButton_->setEnabled(enabled);
}

void BigLabeledSlider::showAltOverlay()
{
    // Each hint is placed 12 by 20 pixels near the bottom-left of its button, measured from the
    // buttons' geometry. Both use the minus button's bottom edge, since the two buttons share a
    // row. raise keeps the hints drawn above the buttons.
    const QRect down = downButton_->geometry();
    const QRect up = upButton_->geometry();
    const int bottom = down.bottom();
    downHintLabel_->setGeometry(
        QRect(QPoint(down.left() + 5, bottom - 23), QPoint(down.left() + 16, bottom - 4)));
    upHintLabel_->setGeometry(
        QRect(QPoint(up.left() + 5, bottom - 23), QPoint(up.left() + 16, bottom - 4)));
    downHintLabel_->show();
    upHintLabel_->show();
    downHintLabel_->raise();
    upHintLabel_->raise();
}

void BigLabeledSlider::hideAltOverlay()
{
    downHintLabel_->hide();
    upHintLabel_->hide();
}

void BigLabeledSlider::changeLabel(int value)
{
    QString text = QString("%1: ").arg(title_);
    if (formatter_)
        text += QString::fromLatin1(formatter_(value));
    else
        text += QString::number(value);
    titleLabel_->setText(text);
    emit valueChanged(value);
}

void BigLabeledSlider::upPressed()
{
    // The slider clamps at its range ends. A step past the maximum or minimum leaves the value as
    // it is and fires no valueChanged, so the title stays the same.
    slider_->setValue(slider_->value() + 1);
}

void BigLabeledSlider::downPressed()
{
    slider_->setValue(slider_->value() - 1);
}
