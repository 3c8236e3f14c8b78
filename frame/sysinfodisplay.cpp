/*
 * Builds two dark-green status lines, reading them through the controller library and the kernel.
 * One line is about the connected controller, or about a device in bootloader mode; the other is
 * about the kernel, the machine and the driver. A failed read is replaced by a marker text instead
 * of ending the line. The exception is the hardware version, whose failure gives the Not Found
 * line. Free helpers format a controller model name and the application and library version texts.
 */
#include "sysinfodisplay.h"

#include "kelcontentframe.h"

#include <sys/utsname.h>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

#include "familyprofile.h"
#include "kelctrl.h"

#ifndef KELSET_VERSION
#define KELSET_VERSION "XX.YY.ZZ"
#endif

namespace
{

// applicationVersionFromLabel takes the application version back out of this label.
const char kRevisionLabel[] = "$Label: kelset_" KELSET_VERSION " $";

// First line of a file, without its line end; "" when it cannot be read.
QString firstLine(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QByteArray line = file.readLine(512);
    // Strips every trailing CR and LF, so a CRLF line end also gives the bare text.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromLocal8Bit(line);
}

// Kernel release and machine straight from the kernel: no shell, no PATH.
QString kernelRelease()
{
    // An unreadable or empty file falls back to the release that uname reports.
    QString release = firstLine(sysroot_path("/proc/sys/kernel/osrelease"));
    if (!release.isEmpty()) return release;
    struct utsname u;
    if (uname(&u) != 0) return QString();
    return QString::fromLocal8Bit(u.release);
}

QString hardwarePlatform()
{
    struct utsname u;
    if (uname(&u) != 0) return QString();
    return QString::fromLocal8Bit(u.machine);
}

QString bufText(const char *buf, size_t size)
{
    // strnlen stops at the buffer's size, so a buffer left without a terminating zero still gives
    // at most size characters.
    return QString::fromLatin1(buf, int(strnlen(buf, size)));
}

} // namespace

SysInfoDisplay::SysInfoDisplay(QWidget *parent) : QWidget(parent)
{
    // Both lines are read once here. updateControllerLine reads the controller line again later.
    controllerLabel_ = new QLabel(controllerLine(), this);
    systemLabel_ = new QLabel(systemLine(), this);

    previousButton_ = new QPushButton(tr("< Previous"), this);
    nextButton_ = new QPushButton(tr("Next >"), this);
    for (QPushButton *b : {previousButton_, nextButton_})
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);

    previousHint_ = createHintLabel("b", this);
    nextHint_ = createHintLabel("f", this);

    connect(previousButton_, &QPushButton::clicked, this, &SysInfoDisplay::previousClicked);
    connect(nextButton_, &QPushButton::clicked, this, &SysInfoDisplay::nextClicked);

    // The child labels inherit this dark green WindowText.
    QPalette pal = palette();
    pal.setBrush(QPalette::WindowText, QBrush(Qt::darkGreen));
    setPalette(pal);

    auto *rows = new QVBoxLayout;
    auto *first = new QHBoxLayout;
    first->addStretch();
    first->addWidget(controllerLabel_);
    first->addStretch();
    auto *second = new QHBoxLayout;
    second->addStretch();
    second->addWidget(systemLabel_);
    second->addStretch();
    rows->addLayout(first);
    rows->addLayout(second);
    auto *outer = new QHBoxLayout;
    outer->addLayout(rows);
    setLayout(outer);

    // The widget keeps the height of its two lines and does not stretch vertically.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SysInfoDisplay::updateControllerLine()
{
    controllerLabel_->setText(controllerLine());
}

void SysInfoDisplay::setControllerNotice(const QString &text)
{
    controllerLabel_->setText(text);
}

void SysInfoDisplay::hideHints()
{
    previousHint_->hide();
    nextHint_->hide();
}

void SysInfoDisplay::setButtonsVisible(bool visible)
{
    previousButton_->setVisible(visible);
    nextButton_->setVisible(visible);
    // Hiding also disables both buttons. Showing them again leaves them disabled until
    // setButtonsEnabled is called.
    if (!visible) {
        previousButton_->setEnabled(false);
        nextButton_->setEnabled(false);
    }
}

void SysInfoDisplay::setButtonsEnabled(bool previousEnabled, bool nextEnabled)
{
    previousButton_->setEnabled(previousEnabled);
    nextButton_->setEnabled(nextEnabled);
}

QString SysInfoDisplay::controllerLine()
{
    const FamilyProfile &profile = familyProfile();
    // When the family reports bootloader info and the bootloader probe succeeds, the short
    // bootloader line replaces the normal one.
    if (profile.bootloaderInfoLine && probe_bootloader(profile.family) == 0)
        return bootloaderLine();

    char hardware[60] = {0};
    if (get_hardware_version(hardware, sizeof hardware) != 0)
        return tr("Controller Connected: Not Found.");

    char firmware[60] = {0}, customization[60] = {0}, bootloader[60] = {0};
    QString fw = get_firmware_version(firmware, sizeof firmware) == 0
                     ? bufText(firmware, sizeof firmware)
                     : tr("-f-");
    QString cust = get_customization_version(customization, sizeof customization) == 0
                       ? bufText(customization, sizeof customization)
                       : tr("-c-");
    QString bl = get_bootloader_version(bootloader, sizeof bootloader) == 0
                     ? bufText(bootloader, sizeof bootloader)
                     : tr("-b-");
    u8 xWires = 0, yWires = 0;
    // A failed wire count reads as 0, so the model's number counts only the wires that were read.
    if (get_num_x_wires(&xWires) != 0) xWires = 0;
    if (get_num_y_wires(&yWires) != 0) yWires = 0;
    // An unreadable type counts as "any other value".
    u8 type = 0;
    if (get_controller_type(&type) != 0) type = 0;

    const QString hw = bufText(hardware, sizeof hardware);
    QString line = tr("Controller Connected: ");
    // Hardware version 100 prefers the model text from the version data, and builds one from type
    // and wire count only when that read fails. Other hardware shows its version, plus the
    // customization unless it is unreadable or equal to 1.
    if (hw == "100") {
        char model[60] = {0};
        if (get_version_data(model, sizeof model) == 0)
            line += bufText(model, sizeof model);
        else
            line += controllerModelText(hw, type, int(xWires) + int(yWires));
        line += tr(", Firmware: ") + fw + tr(", Bootloader: ") + bl;
    } else {
        line += hw + tr(", ") + tr("Firmware: ") + fw + tr(", Bootloader: ") + bl;
        if (cust != tr("-c-") && cust != "1") line += tr(", Customization: ") + cust;
    }
    return line;
}

QString SysInfoDisplay::bootloaderLine()
{
    char hardware[60] = {0};
    if (get_hardware_version(hardware, sizeof hardware) != 0)
        return tr("Controller Connected: Not Found.");
    char bootloader[60] = {0};
    QString bl = get_bootloader_version(bootloader, sizeof bootloader) == 0
                     ? bufText(bootloader, sizeof bootloader)
                     : tr("-b-");
    return tr("Bootloader Device Connected: ") + bufText(hardware, sizeof hardware) + tr(", ") +
           tr("Version: ") + bl;
}

QString SysInfoDisplay::systemLine()
{
    QString line = tr("Kernel: ");
    line += kernelRelease();
    line += " - ";
    line += hardwarePlatform();
    char driver[20] = {0};
    if (get_driver_version(driver, sizeof driver) == 0)
        line += tr(", Driver Version: ") + bufText(driver, sizeof driver);
    return line;
}

QString controllerModelText(const QString &hardwareVersion, int controllerType, int wireCount)
{
    const char *suffix = controllerType == 1   ? "S-OFF-"
                         : controllerType == 2 ? "U-OFF-"
                                               : " U2.OFF.";
    // For example, hardware 100, type 1 and 16 + 12 wires give KLV100-S-OFF-28. Any type other
    // than 1 or 2 gives KLV100 U2.OFF.28.
    return "KLV" + hardwareVersion + "-" + suffix + QString::number(wireCount);
}

QString applicationVersionFromLabel(const char *label)
{
    const char *dot = label ? strchr(label, '.') : nullptr;
    // Starts two characters before the first dot and takes up to eight: a label holding 12.34.56
    // gives 12.34.56. No label, no dot, or a dot among the first two characters gives the default
    // text.
    if (!dot || dot - label < 2) return "XX.YY.ZZ";
    return QString::fromLatin1(dot - 2, int(strnlen(dot - 2, 8)));
}

QString versionsText()
{
    // Joins the application and library versions with a bar. The library call's result is not
    // checked; its buffer starts zeroed.
    QString text = applicationVersionFromLabel(kRevisionLabel);
    text += "|";
    char library[40] = {0};
    get_library_version(library, sizeof library);
    text += bufText(library, sizeof library);
    return text;
}
