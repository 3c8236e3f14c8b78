// The full-screen touch calibration: nine targets, one tap each, an exact
// affine fit through three of them, stored in the controller or driver and
// (after an optional question) in the calibration file.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QPoint>
#include <QRect>
#include <QVector>

#include <string>

#include "controllerswitch.h"
#include "kelapiresult.h"
#include "kelctrl.h"

#include <QStringList>
class QMessageBox;
class QTimer;

// The verb CALIBRATE [NO_INFO] [NO_CONFIRM] (options written exactly so):
// one calibration without a parent; -1 when the calibration could not be
// switched off or back on, the fit could not be stored or the calibration
// file could not be written, else 0.
int runCalibrateVerb(const QStringList &args);

class CalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CalibrationDialog(QWidget *parent = nullptr);

    // Pages that start a calibration stamp it before and after the run; taps
    // within 400 ms of the stamp are ignored. Never started: nothing ignored.
    static QElapsedTimer &lastCalibrationTime();

    // Where target `index` (0..8) sits on a dialog of the current size.
    QPoint targetPosition(int index) const;
    int currentTargetRadius() const; // max(width, height) / 20
    // The instruction box for the target shown now (null when none is drawn).
    QRect currentInfoRect() const;
    QString infoText() const;

    // For tests: the countdown tick (1000 ms) and the run's state.
    void setTickInterval(int ms);
    int secondsLeft() const { return countdown; }
    int storedPoints() const { return pointCount; }
    const QVector<QPoint> &storedTargets() const { return targets; }
    const QVector<QPoint> &storedTouches() const { return touches; }
    const float *coefficients() const { return coeffs_; }
    bool infoEnabled() const { return showInfo; }
    bool confirmEnabled() const { return confirmWrite; }
    // The last run stored its fit and switched it on: what it reported as
    // CalibrationSet. A discarded fit or a failed store is not.
    bool calibrationSet() const { return calibrationSet_; }
    // The last run switched the calibration off and left it off: neither of
    // its switch-on writes took (said on standard error).
    bool restoreFailed() const { return restoreFailed_; }
    // The last run's fit was to go to the calibration file, which could not
    // be written (the reason is on standard error).
    bool calibrationFileFailed() const { return fileFailed_; }
    // The last run could not switch the calibration off, or could not store
    // its fit (each said on standard error).
    bool calibrationStoreFailed() const { return storeFailed_; }

signals:
    void APIResult(KelAPIResult::ResultState state);

public slots:
    void enableInfo(bool info);
    void enableConfirm(bool conf);
    int exec() override;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void tick();

private:
    void storeCalibrationPoint(int x, int y);
    // A terminating signal: the run ends as "Click here to cancel" ends it.
    void cancelForSignal();
    int execBox(QMessageBox &box);
    void computeCalibration();
    // What could not be put back and why; success when it was.
    Failure putBackOldCalibration();

    QVector<QPoint> targets;
    QVector<QPoint> touches;
    int targetX = 0;
    int targetY = 0;
    int pointCount = 0;
    int countdown = 0;
    bool fitOk = true;
    bool stored_ = false;     // the last fit reached the controller or driver
    bool switchedOn_ = false; // one of the run's switch-on writes took
    bool fitPending_ = false; // the fit's result waits for the last switch-on
    bool fileFailed_ = false; // the calibration file was to be written and was not
    bool storeFailed_ = false;
    bool backupOk_ = false; // backup_ holds what was stored before the run
    int backupErr_ = 0;
    CalibrationBackup backup_;
    bool capturing_ = false; // between the start of the capture and its end
    bool showInfo = true;
    bool confirmWrite = true;
    bool calibrationSet_ = false; // the last run ended in CalibrationSet
    bool cancelled_ = false;      // by a terminating signal
    bool restoreFailed_ = false;
    CalSwitchPlace switchPlace_ = CAL_SWITCH_DEVICE; // where this run switched it off
    QMessageBox *openBox_ = nullptr;
    QTimer *timer;
    float coeffs_[6] = {0, 0, 0, 0, 0, 0};
    QRect infoRect;
    int targetRadius = 0;
    ControllerSwitch switch_;
};
