// How a touch controller is attached: nothing found, USB, or a serial line
// run by the serial-screen service, which the user can disconnect for good.
#pragma once

#include "kelcontentframe.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

class ConnectFrame : public KelContentFrame
{
    Q_OBJECT
public:
    explicit ConnectFrame(QWidget *parent = nullptr);

    QLabel *notFoundLabel() const { return notFoundLabel_; }
    QLabel *waitingLabel() const { return waitingLabel_; }
    QLabel *serialEntryLabel() const { return serialEntryLabel_; }
    QLineEdit *deviceEntry() const { return deviceEntry_; }
    QPushButton *connectButton() const { return connectButton_; }
    QLabel *serialLabel() const { return serialLabel_; }
    QPushButton *disconnectButton() const { return disconnectButton_; }
    QLabel *usbLabel() const { return usbLabel_; }

signals:
    void disconSerialOnClose(bool required);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void connect();
    void disconnectSerialController();

private:
    QLabel *notFoundLabel_;
    QLabel *waitingLabel_;
    QLabel *serialEntryLabel_;
    QLineEdit *deviceEntry_;
    QPushButton *connectButton_;
    QLabel *serialLabel_;
    QPushButton *disconnectButton_;
    QLabel *usbLabel_;
};
