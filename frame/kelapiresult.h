// The one-line result banner of the main window's bottom row.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class QTimer;

class KelAPIResult : public QLabel
{
    Q_OBJECT
public:
    // A fixed underlying type, so that any int a sender passes is a valid value.
    enum ResultState : int {
        CalibrationDeleted = 0,
        CalibrationSet = 1,
        CalibrationSetFailed = 2,
        CalibrationClearFailed = 3,
        RootOperation = 4,
        UpdateInProgress = 5,
        ControllerUpdated = 6,
        ControllerUpdateFailed = 7,
        HideResult = 8,
    };
    Q_ENUM(ResultState)

    explicit KelAPIResult(QWidget *parent = nullptr);

    // How long a state stays on the banner, in ms.
    static int displayTime(ResultState state);
    // The standard text of a state ("Controller update in progress ..." for
    // 8 and for values outside the table).
    static QString standardText(ResultState state);

    QTimer *hideTimer() const { return hideTimer_; }

public slots:
    void displayResult(KelAPIResult::ResultState state);
    void displayResult(QString message, KelAPIResult::ResultState state);

private slots:
    void hideResult();

private:
    QColor savedBackground_;
    QColor savedText_;
    QTimer *hideTimer_;
};
