// The two-line bar under the main window's tabs: the connected controller
// with its versions, and the kernel, machine and driver version. Also the
// program's versions text.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

class SysInfoDisplay : public QWidget
{
    Q_OBJECT
public:
    explicit SysInfoDisplay(QWidget *parent = nullptr);

    void updateControllerLine();
    // A line of its own in place of the controller line, until the next update.
    void setControllerNotice(const QString &text);
    void hideHints();

    // The lines; none of them uses the bar's state.
    static QString systemLine();
    static QString controllerLine();
    static QString bootloaderLine();

    QLabel *controllerLabel() const { return controllerLabel_; }
    QLabel *systemLabel() const { return systemLabel_; }
    QPushButton *previousButton() const { return previousButton_; }
    QPushButton *nextButton() const { return nextButton_; }

public slots:
    void setButtonsVisible(bool visible);
    void setButtonsEnabled(bool previousEnabled, bool nextEnabled);

signals:
    void previousClicked();
    void nextClicked();

private:
    QLabel *controllerLabel_;
    QLabel *systemLabel_;
    QPushButton *previousButton_;
    QPushButton *nextButton_;
    QLabel *previousHint_;
    QLabel *nextHint_;
};

// The KLV100 model text: "KLV" hardware "-" suffix wires, the suffix
// "S-OFF-" for controller type 1, "U-OFF-" for 2, " U2.OFF." otherwise.
QString controllerModelText(const QString &hardwareVersion, int controllerType, int wireCount);

// Application version, "|", library version ("03.00.07|03.00.07 ").
QString versionsText();
// The 8 characters from 2 before the label's first "." at index 2 or later,
// else "XX.YY.ZZ".
QString applicationVersionFromLabel(const char *label);
