/*
 * Shows how a touch controller is attached and lets the user act on it. The constructor builds
 * every label and button once; each show of the page hides them all, asks the library for the
 * connected screens and shows only the group for the first one found: serial, USB or nothing. The
 * disconnect button stops the serial-screen service and disables it at boot, and the device entry
 * names a serial port for the library to use; both report through APIResult.
 */
#include "connectframe.h"

#include "kelctrl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>

ConnectFrame::ConnectFrame(QWidget *parent) : KelContentFrame(parent)
{
    notFoundLabel_ = new QLabel(tr("Unable to find a touch controller attached to the USB port."));
    notFoundLabel_->setMinimumHeight(30);
    waitingLabel_ = new QLabel(tr("Waiting for a touch controller to be plugged in...\n"));
    serialEntryLabel_ = new QLabel(
        tr("NOTE: For serial controllers this may be because the device has not been detected. ") +
        tr("Input the /dev name of the serial port the controller is connected to and click "
           "connect."));
    deviceEntry_ = new QLineEdit("/dev/tty??");
    connectButton_ = new QPushButton("&Connect");
    serialLabel_ = new QLabel(tr("Currently connected to a SERIAL controller.\n\n") +
                              tr("Click the button below to permanently disconnect."));
    disconnectButton_ = new QPushButton(tr("&Disconnect\nController"));
    disconnectButton_->setMinimumSize(168, 47);
    usbLabel_ = new QLabel(tr("Connected to a Kelvane USB controller."));

    // One 11-point font, taken from the not-found label, is given to all five labels so their
    // texts match.
    QFont font = notFoundLabel_->font();
    font.setPointSize(11);
    for (QLabel *label :
         {notFoundLabel_, waitingLabel_, serialEntryLabel_, serialLabel_, usbLabel_}) {
        label->setWordWrap(true);
        label->setFont(font);
    }

    // Clicking Connect and pressing Return in the entry both go to connect(), so the port can be
    // set without the mouse.
    QObject::connect(connectButton_, &QPushButton::clicked, this, &ConnectFrame::connect);
    QObject::connect(deviceEntry_, &QLineEdit::returnPressed, this, &ConnectFrame::connect);
    QObject::connect(disconnectButton_, &QPushButton::clicked, this,
                     &ConnectFrame::disconnectSerialController);

    auto *entryRow = new QHBoxLayout;
    entryRow->addWidget(deviceEntry_);
    entryRow->addWidget(connectButton_);

    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(50, 50, 50, 50);
    layout->addWidget(notFoundLabel_);
    layout->addWidget(serialLabel_);
    layout->addWidget(usbLabel_);
    layout->addWidget(waitingLabel_);
    layout->addWidget(disconnectButton_, 0, Qt::AlignHCenter);
    layout->addStretch();
    layout->addWidget(serialEntryLabel_);
    layout->addStretch();
    layout->addLayout(entryRow);
    layout->addStretch();
    setLayout(layout);
}

void ConnectFrame::showEvent(QShowEvent *event)
{
    // Start with all eight widgets hidden: the branches below only show, so without this a group
    // left from an earlier show would stay visible after the controller changed.
    for (QWidget *w : std::initializer_list<QWidget *>{
             notFoundLabel_, waitingLabel_, serialEntryLabel_, deviceEntry_, connectButton_,
             serialLabel_, disconnectButton_, usbLabel_})
        w->hide();

    QString entry;
    int connected = 0;
    char list[1024] = {0};
    // The entry stays empty when the query fails or reports no screen, which falls through to the
    // not-found texts. The list is comma-separated and only its first non-empty item counts: for
    // "SERIAL-BL,USB" the serial group is shown.
    if (get_connected_screens(&connected, list, sizeof list) == 0 && connected > 0) {
        QStringList parts = QString::fromLatin1(list).split(',', Qt::SkipEmptyParts);
        if (!parts.isEmpty()) entry = parts.first();
    }

    if (entry.compare("SERIAL", Qt::CaseInsensitive) == 0 ||
        entry.compare("SERIAL-BL", Qt::CaseInsensitive) == 0) {
        serialLabel_->show();
        disconnectButton_->show();
    } else if (entry.startsWith("USB", Qt::CaseInsensitive)) {
        usbLabel_->show();
    } else {
        notFoundLabel_->show();
        waitingLabel_->show();
    }
    KelContentFrame::showEvent(event);
}

void ConnectFrame::disconnectSerialController()
{
    // Acts only while the serial group is on screen, that is when the last show found a serial
    // controller.
    if (!disconnectButton_->isVisible()) return;
    // Stop first and check it: the service left running is not a disconnect,
    // whatever the boot-time disable says. Disable at boot in any case.
    bool ok = stop_serial_service(false) == 0;
    const char *prefix = privilege_prefix();
    std::vector<CommandArgv> steps;
    if (prefix) steps = boot_service_command(SERIAL_SERVICE_NAME, false, *prefix != '\0');
    // Steps stay empty when privilege_prefix gives null, and then the chain is not run and the
    // result is a failure. The stop's result is tested last, so a failed stop still lets the chain
    // run. A non-empty prefix is passed as true.
    ok = !steps.empty() && run_command_chain(steps, RUN_DISCARD_OUTPUT) == 0 && ok;
    emit APIResult(ok ? KelAPIResult::ControllerUpdated : KelAPIResult::ControllerUpdateFailed);
}

void ConnectFrame::connect()
{
    const QString text = deviceEntry_->text();
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() > 0x7f) ascii = false;
    // Only plain ASCII reaches the library: anything else would be mangled
    // into a different path than the one shown.
    if (!ascii || connect_serial_screen(text.toLatin1().constData()) != 0) {
        emit APIResult(QString("FAILED to set screen on %1 as default").arg(text),
                       KelAPIResult::ControllerUpdateFailed);
        return;
    }
    // Reached only when the library accepted the port; no APIResult is emitted for success, while
    // a failure names the entered text.
    emit disconSerialOnClose(false);
}
