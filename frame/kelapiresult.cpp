#include "kelapiresult.h"

#include <QPalette>
#include <QTimer>

KelAPIResult::KelAPIResult(QWidget *parent) : QLabel(parent)
{
    savedBackground_ = palette().color(QPalette::Window);
    savedText_ = palette().color(QPalette::WindowText);
    setAutoFillBackground(true);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    // Display times are exact: a coarse timer may end a result 5 % early.
    hideTimer_->setTimerType(Qt::PreciseTimer);
    hideTimer_->setInterval(2000);
    connect(hideTimer_, &QTimer::timeout, this, &KelAPIResult::hideResult);
}

int KelAPIResult::displayTime(ResultState state)
{
    switch (state) {
    case CalibrationDeleted:
    case CalibrationSet:
    case ControllerUpdated:
        return 2000;
    case RootOperation:
        return 4000;
    case CalibrationSetFailed:
    case CalibrationClearFailed:
    case ControllerUpdateFailed:
        return 5000;
    default:
        return 9900;
    }
}

QString KelAPIResult::standardText(ResultState state)
{
    switch (state) {
    case CalibrationDeleted:
        return tr("Calibration Deleted");
    case CalibrationSet:
        return tr("Calibration Set");
    case CalibrationSetFailed:
        return tr("FAILED to Set Calibration");
    case CalibrationClearFailed:
        return tr("FAILED to Clear Calibration");
    case RootOperation:
        return tr("Root Operation");
    case ControllerUpdated:
        return tr("Updated Controller");
    case ControllerUpdateFailed:
        return tr("FAILED to Update Controller");
    default:
        return tr("Controller update in progress ...");
    }
}

void KelAPIResult::displayResult(KelAPIResult::ResultState state)
{
    displayResult(standardText(state), state);
}

void KelAPIResult::displayResult(QString message, KelAPIResult::ResultState state)
{
    setText(message);
    QPalette pal = palette();
    switch (state) {
    case CalibrationDeleted:
    case CalibrationSet:
    case ControllerUpdated:
        pal.setBrush(QPalette::Window, QBrush(Qt::darkGreen));
        pal.setBrush(QPalette::WindowText, QBrush(Qt::white));
        break;
    case RootOperation:
        pal.setBrush(QPalette::Window, QBrush(Qt::blue));
        pal.setBrush(QPalette::WindowText, QBrush(Qt::white));
        break;
    case CalibrationSetFailed:
    case CalibrationClearFailed:
    case ControllerUpdateFailed:
        pal.setBrush(QPalette::Window, QBrush(Qt::red));
        pal.setBrush(QPalette::WindowText, QBrush(Qt::white));
        break;
    case HideResult:
        hideTimer_->stop();
        hideResult();
        [[fallthrough]];
    default:
        pal.setBrush(QPalette::Window, QBrush(savedBackground_));
        pal.setBrush(QPalette::WindowText, QBrush(savedText_));
        break;
    }
    hideTimer_->setInterval(displayTime(state));
    hideTimer_->start();
    setPalette(pal);
    repaint();
}

void KelAPIResult::hideResult()
{
    QPalette pal = palette();
    pal.setBrush(QPalette::Window, QBrush(savedBackground_));
    setPalette(pal);
    setText("");
    repaint();
}
