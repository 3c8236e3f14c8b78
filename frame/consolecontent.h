// The page of the window-form console: locked under an enable button until
// the user confirms a warning, then the console takes commands.
#pragma once

#include <QRect>
#include <QString>

#include "kelcontentframe.h"

class ConsoleBox;
class QPushButton;
class QResizeEvent;
class QShowEvent;

class ConsoleContent : public KelContentFrame
{
    Q_OBJECT
public:
    ConsoleContent(QWidget *parent, const QString &versions);

    ConsoleBox *console() const { return console_; }
    QPushButton *enableButton() const { return enableButton_; }
    // The button's place: 160 x 60 over the middle of the page.
    QRect centredRect() const;

signals:
    void reReadRequired();
    void pauseConnectionCheck(bool pause);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void enableConsole();

private:
    void placeButton();

    ConsoleBox *console_;
    QPushButton *enableButton_;
};
