/*
 * Builds the window-form console page: a ConsoleBox with white monospace text on black, disabled
 * behind an enable button centred over it. The button asks for confirmation; on Yes it hides for
 * good and the console takes focus. The console's two signals are forwarded unchanged as the
 * page's own.
 */
#include "consolecontent.h"

#include "consolebox.h"
#include "kelsettingspage.h"

#include <QFont>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSizePolicy>
#include <QVBoxLayout>

ConsoleContent::ConsoleContent(QWidget *parent, const QString &versions) : KelContentFrame(parent)
{
    console_ = new ConsoleBox(this, versions);
    console_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    QPalette palette = console_->palette();
    // Every colour group, so the text stays white on black while disabled too.
    palette.setBrush(QPalette::Text, QBrush(Qt::white, Qt::SolidPattern));
    palette.setBrush(QPalette::Base, QBrush(Qt::black, Qt::SolidPattern));
    console_->setPalette(palette);
    QFont font("Monospace");
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDevice);
    console_->setFont(font);
    console_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The console stays disabled until enableConsole is confirmed.
    console_->setEnabled(false);

    enableButton_ = new QPushButton(tr("Ena&ble Console"), this);
    enableButton_->setGeometry(centredRect());
    // The layout fills the page with the console, so the button is raised to stay on top of it.
    enableButton_->raise();

    connect(enableButton_, &QPushButton::clicked, this, &ConsoleContent::enableConsole);
    connect(console_, &ConsoleBox::pauseConnectionCheck, this,
            &ConsoleContent::pauseConnectionCheck);
    connect(console_, &ConsoleBox::reReadRequired, this, &ConsoleContent::reReadRequired);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(console_);
}

QRect ConsoleContent::centredRect() const
{
    int cx = width() / 2;
    int cy = height() / 2;
    // Both corners are inclusive, so the rectangle is 160 x 60. A page of 800 x 600 gives (320,
    // 270) to (479, 329).
    return QRect(QPoint(cx - 80, cy - 30), QPoint(cx + 79, cy + 29));
}

void ConsoleContent::placeButton()
{
    // Once unlocked the button stays hidden and is left where it is.
    if (!enableButton_->isHidden()) enableButton_->setGeometry(centredRect());
}

void ConsoleContent::resizeEvent(QResizeEvent *event)
{
    placeButton();
    QWidget::resizeEvent(event);
}

void ConsoleContent::showEvent(QShowEvent *event)
{
    placeButton();
    QWidget::showEvent(event);
}

void ConsoleContent::enableConsole()
{
    QMessageBox box(QMessageBox::Warning, tr("WARNING!"),
                    tr("WARNING! Using this console incorrectly can damage your controller and "
                       "make your touch screen become in-operable. Do you want to continue?"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setModal(true);
    removeCloseButton(box);
    if (box.exec() == QMessageBox::Yes) {
        enableButton_->hide();
        console_->setEnabled(true);
        console_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // On No the console stays locked with the button still shown, and focus goes back to the
    // parent window.
    if (QWidget *p = parentWidget()) p->activateWindow();
}
