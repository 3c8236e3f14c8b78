/*
 * Runs a full-screen, frameless touch calibration. Nine targets on a three-by-three grid appear
 * one at a time, each with a countdown, and after the ninth tap three of the taps are fitted to
 * six coefficients. exec backs up the controller's calibration, switches the individual
 * calibration off through switch_ and shows the dialog modally. Afterwards it puts the switch back
 * and decides from its flags whether the calibration was set. mouseReleaseEvent records taps and
 * calls computeCalibration, which stores the fit in the controller and, if chosen, the calibration
 * file. tick, the info box and cancelForSignal end a run early.
 */
#include "calibrationdialog.h"

#include "calibrationfit.h"
#include "kelctrl.h"
#include "kelsettingspage.h"
#include "proceduresignalguard.h"
#include "processstate.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace
{

// What an end that cannot wait says is left switched.
Switched calibrationSwitched()
{
    // Built on the first call and reused by every later one.
    static const Switched s_switched =
        bindSwitched("the touch calibration: the calibration is left off");
    return s_switched;
}

} // namespace

namespace
{

// Seconds the run waits for the next tap. tick counts it down, and each tap that passes the cancel
// and guard tests sets it back.
constexpr int kCountdownSeconds = 50;
// Taps closer than this to the shared calibration stamp are ignored.
constexpr int kTapGuardMs = 400;
constexpr int kTargetCount = 9;

} // namespace

CalibrationDialog::CalibrationDialog(QWidget *parent) : QDialog(parent), timer(new QTimer(this))
{
    // Fires each second until setTickInterval changes it; the timer is a child of the dialog and
    // goes with it.
    timer->setInterval(1000);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, &CalibrationDialog::tick);
}

QElapsedTimer &CalibrationDialog::lastCalibrationTime()
{
    // One stamp for every dialog in the process. Nothing in this file starts it, and an invalid
    // stamp lets every tap through.
    static QElapsedTimer stamp;
    return stamp;
}

void CalibrationDialog::enableInfo(bool info)
{
    showInfo = info;
}

void CalibrationDialog::enableConfirm(bool conf)
{
    confirmWrite = conf;
}

void CalibrationDialog::setTickInterval(int ms)
{
    timer->setInterval(ms);
}

int CalibrationDialog::currentTargetRadius() const
{
    return std::max(width(), height()) / 20;
}

QPoint CalibrationDialog::targetPosition(int index) const
{
    const int r = currentTargetRadius();
    const int w = width(), h = height();
    // Columns and rows sit one radius in from the edges, plus one in the middle.
    const int xs[3] = {r, w / 2, w - r};
    const int ys[3] = {r, h / 2, h - r};
    index = std::clamp(index, 0, kTargetCount - 1);
    // Row-major: on 1920 by 1080, r is 96, index 5 is (1824, 540) and index 7 is (960, 984).
    // Out-of-range indexes are clamped to the nearest end.
    return QPoint(xs[index % 3], ys[index / 3]);
}

QRect CalibrationDialog::currentInfoRect() const
{
    // With the info off, no tap cancels the run, since a null rect contains no point.
    if (!showInfo && pointCount < kTargetCount) return QRect();
    // With r 96, c is 240 / 2 = 120, so the box runs from (1080, 660) to (1800, 960) on 1920 by
    // 1080.
    const int c = int(2.5 * currentTargetRadius()) / 2;
    const int w = width(), h = height();
    if (pointCount >= 6 && pointCount <= 8) // bottom row: keep the box out of the way
        return QRect(QPoint(c, c), QPoint(w / 2 - c, h / 2 - c));
    return QRect(QPoint(w / 2 + c, h / 2 + c), QPoint(w - c, h - c));
}

QString CalibrationDialog::infoText() const
{
    // Shown even with the info off, since currentInfoRect keeps the box once nine taps are in.
    if (pointCount >= kTargetCount) return tr("Writing data to system file.\n");
    return tr("To provide calibration samples,\n") + tr("tap the targets as they appear\n\n") +
           tr("Click here to cancel\n\n") + tr("(Auto-cancelling in %1 seconds)").arg(countdown);
}

int CalibrationDialog::exec()
{
    // Every outcome flag is reset, so a dialog run again does not carry the last run's result.
    fitOk = true;
    stored_ = false;
    switchedOn_ = false;
    fitPending_ = false;
    fileFailed_ = false;
    storeFailed_ = false;
    calibrationSet_ = false;
    cancelled_ = false;
    // Stays 0 when the switch-off fails and the dialog is never shown.
    int result = 0;
    // Until the calibration is switched back on, a terminating signal ends
    // the run as its Cancel does.
    switch_.start([this] { cancelForSignal(); });
    restoreFailed_ = false;
    switchPlace_ = cal_switch_place();
    // Read before the switch: a fit stored only in part is undone with it.
    backupOk_ = backup_calibration_at(switchPlace_, &backup_) == 0;
    // Saved at once, before later calls can overwrite errno.
    backupErr_ = errno;
    const std::string place = std::string(" (") + cal_switch_name(switchPlace_) + ")";
    // Written whatever happened before; what counts is what the controller
    // holds after it: a failed write leaves the fit's switch-on standing.
    const auto on = [this, place] {
        Failure failed = libraryFailure(set_use_individual_cal_at(switchPlace_, true));
        if (!failed) switchedOn_ = true;
        if (switchedOn_) return Failure();
        // The wording depends on whether a fit was stored in this run.
        return std::move(failed).prefixed((stored_
                                               ? "the calibration could not be switched on"
                                               : "the calibration could not be switched back on") +
                                          place);
    };
    // on is handed over with the switch-off; a failed switch-off marks the store as failed and
    // skips the run.
    const bool off = switch_.turn(
        calibrationSwitched(), [this] { return set_use_individual_cal_at(switchPlace_, false); },
        {on}, "the calibration could not be switched off" + place);
    if (!off) {
        storeFailed_ = true;
        emit APIResult(KelAPIResult::CalibrationClearFailed);
    } else {
        // Flags before showing: setting them later re-creates the window and
        // would drop the grab.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        pointCount = 0;
        countdown = kCountdownSeconds;
        // Taps count only while this is set; tick, the info box, the ninth tap and cancelForSignal
        // clear it.
        capturing_ = true;
        showFullScreen();
        activateWindow();
        grabMouse();
        timer->start();
        setModal(true);
        // Returns 1 only when accept was called after the ninth tap, and 0 on any reject.
        result = QDialog::exec();
        capturing_ = false;
        timer->stop();
    }
    // Switched back on even where the switch-off failed: it may have taken
    // in part.
    restoreFailed_ = !switch_.putBack();
    // A run is set only when it was accepted and every step held. An invalid fit is accepted but
    // leaves fitOk false, and a cancelled run has result 0.
    calibrationSet_ = result == 1 && !restoreFailed_ && fitOk && stored_ && switchedOn_ &&
                      !fileFailed_ && !storeFailed_;
    const KelAPIResult::ResultState state =
        calibrationSet_ ? KelAPIResult::CalibrationSet : KelAPIResult::CalibrationSetFailed;
    // Reports the result that computeCalibration held back.
    if (fitPending_) emit APIResult(state);
    if (result == 1 || restoreFailed_) emit APIResult(state);
    releaseMouse();
    switch_.end();
    return result;
}

void CalibrationDialog::tick()
{
    // Counts down once per tick; after 50 ticks with no tap, the run is rejected.
    --countdown;
    if (countdown > 0) {
        // Repaints so the box shows the new count.
        update();
        return;
    }
    timer->stop();
    capturing_ = false;
    reject();
}

void CalibrationDialog::mouseReleaseEvent(QMouseEvent *event)
{
    // After the ninth tap (or outside a run) taps mean nothing.
    if (!capturing_ || pointCount >= kTargetCount) return;
    const QPoint p = event->position().toPoint();
    // Geometry from the current state, not from the last paint: a tap may
    // come before the repaint that the previous one asked for.
    if (currentInfoRect().contains(p)) {
        timer->stop();
        capturing_ = false;
        reject();
        return;
    }
    const QElapsedTimer &stamp = lastCalibrationTime();
    if (stamp.isValid() && stamp.elapsed() < kTapGuardMs) return;

    const int r = currentTargetRadius();
    bool nearPrevious = false;
    if (pointCount > 0) {
        const QPoint prev = touches[pointCount - 1];
        // A tap within r of the previous tap on both axes is not stored. With r 96 and the last
        // tap at (96, 96), a tap at (150, 120) is dropped, yet the countdown below still restarts.
        nearPrevious = prev.x() - r < p.x() && p.x() < prev.x() + r && prev.y() - r < p.y() &&
                       p.y() < prev.y() + r;
    }
    if (!nearPrevious) storeCalibrationPoint(p.x(), p.y());

    if (pointCount >= kTargetCount) {
        // repaint draws at once, so the write message is up before any message box.
        repaint();
        timer->stop();
        capturing_ = false;
        releaseMouse(); // the message boxes need the mouse
        computeCalibration();
        // cancelled_ is set when cancelForSignal answered a question box. An invalid fit is still
        // accepted, with fitOk cleared.
        if (cancelled_)
            reject();
        else
            accept();
        return;
    }
    countdown = kCountdownSeconds;
    timer->start();
    update();
}

void CalibrationDialog::cancelForSignal()
{
    cancelled_ = true;
    // A question open after the ninth tap gets no answer: the fit is dropped.
    if (openBox_) {
        // Rejecting the box makes execBox return. computeCalibration checks cancelled_ after the
        // question and skips the store.
        openBox_->reject();
        return;
    }
    // With no box and no run, only cancelled_ is set.
    if (!capturing_) return;
    timer->stop();
    capturing_ = false;
    reject();
}

int CalibrationDialog::execBox(QMessageBox &box)
{
    // Kept only while the box runs, so cancelForSignal can find and close it.
    openBox_ = &box;
    const int answer = box.exec();
    openBox_ = nullptr;
    return answer;
}

void CalibrationDialog::storeCalibrationPoint(int x, int y)
{
    const QPoint target = targetPosition(pointCount);
    targetX = target.x();
    targetY = target.y();
    // Slots are overwritten or appended, so the lists from an earlier run are reused by index.
    if (targets.size() > pointCount)
        targets[pointCount] = target;
    else
        targets.append(target);
    if (touches.size() > pointCount)
        touches[pointCount] = QPoint(x, y);
    else
        touches.append(QPoint(x, y));
    ++pointCount;
}

void CalibrationDialog::computeCalibration()
{
    // Only taps 0, 5 and 7 enter the fit: the top-left target, the middle of the right edge and
    // the middle of the bottom edge.
    const QPoint taps[3] = {touches[0], touches[5], touches[7]};
    const QPoint goals[3] = {targets[0], targets[5], targets[7]};
    float c[6];
    // On failure nothing is written to the controller or the file.
    if (!fitCalibration(taps, goals, width(), height(), c)) {
        hide();
        QMessageBox box(QMessageBox::Warning, tr("Invalid Calibration"),
                        tr("Invalid Calibration: This is possibly caused by an incorrect Axis "
                           "Flip or Flexi-Tail Position setting(s)"),
                        QMessageBox::Discard);
        removeCloseButton(box);
        execBox(box);
        // stored_ stays false, so exec reports the run as not set.
        fitOk = false;
        return;
    }
    std::copy(c, c + 6, coeffs_);

    bool writeFile = true;
    // Answering No still stores the fit in the controller; only the file is skipped.
    if (confirmWrite) {
        QMessageBox box(QMessageBox::Question, tr("Write Calibration to file"),
                        tr("Would you like to write this calibration to file? If 'Yes' the "
                           "calibration will be written to ") +
                            QString::fromUtf8(calibration_file_path()),
                        QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        removeCloseButton(box);
        writeFile = execBox(box) == QMessageBox::Yes;
        // A terminating signal during the question leaves the fit unstored.
        if (cancelled_) {
            hide();
            return;
        }
    }
    const char *failed = nullptr;
    if (Failure stored = libraryFailure(set_calibration_at(switchPlace_, c, &failed))) {
        storeFailed_ = true;
        reportFailure(std::move(stored).prefixed(
                          failed
                              ? std::string("the calibration could not be stored (") + failed + ")"
                              : "the calibration could not be stored"),
                      FailureEnd::Restore);
        // Nothing was written when nothing is named.
        if (failed) switch_.putBackNow([this] { return putBackOldCalibration(); });
        emit APIResult(KelAPIResult::CalibrationSetFailed);
        hide();
        return;
    }
    stored_ = true;
    // Not said yet: the run's last switch-on may still take.
    switchedOn_ = set_use_individual_cal_at(switchPlace_, true) == 0;
    // Only a fit the controller holds goes to the file the boot script
    // restores from.
    if (writeFile) {
        emit APIResult(KelAPIResult::RootOperation);
        // The MT driver's boot script restores the calibration from this
        // file, so a file that was not written is a failed calibration even
        // though the controller holds it now.
        if (save_calibration_file(c[0], c[1], c[2], c[3], c[4], c[5]) != 0) {
            fileFailed_ = true;
            reportFailure(Failure::ofFileErrno(errno).prefixed(
                std::string("Failed to write the calibration file ") + calibration_file_path()));
        }
    }
    // A fit not switched on yet is judged with the last switch-on.
    fitPending_ = !switchedOn_ && !fileFailed_;
    // Otherwise the outcome is final now: switched on, or the file failed.
    if (!fitPending_)
        emit APIResult(switchedOn_ && !fileFailed_ ? KelAPIResult::CalibrationSet
                                                   : KelAPIResult::CalibrationSetFailed);
    hide();
}

Failure CalibrationDialog::putBackOldCalibration()
{
    // Without a readable backup nothing is restored; the saved errno says why.
    if (!backupOk_)
        return Failure::ofErrno(backupErr_)
            .prefixed("it could not be read")
            .prefixed("the old calibration could not be put back");
    const char *failed = nullptr;
    Failure restored = libraryFailure(restore_calibration_backup(&backup_, &failed));
    // A false Failure means the backup was restored.
    if (!restored) return restored;
    return std::move(restored).prefixed(std::string("the old calibration could not be put back (") +
                                        failed + ")");
}

void CalibrationDialog::paintEvent(QPaintEvent *)
{
    // The radius, box and target centre are cached from the state being drawn.
    targetRadius = currentTargetRadius();
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing, true);

    infoRect = currentInfoRect();
    if (!infoRect.isNull()) {
        painter.setPen(QPen(Qt::darkGreen, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(infoRect);
        painter.drawText(infoRect, Qt::AlignCenter | Qt::TextWordWrap, infoText());
    }

    // After nine taps only the box with the write message is drawn.
    if (pointCount >= kTargetCount) return;
    const QPoint t = targetPosition(pointCount);
    targetX = t.x();
    targetY = t.y();
    // With r 96, the disc has radius 48 and the black cross arms are 48 pixels long and 3 wide.
    const int rho = targetRadius / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    QRadialGradient gradient(t, rho);
    gradient.setColorAt(0, Qt::green);
    gradient.setColorAt(1, Qt::darkGreen);
    painter.setBrush(gradient);
    // Drawn first with the gradient and no pen, then again as a dark green outline.
    painter.drawEllipse(t, rho, rho);
    painter.setPen(Qt::darkGreen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(t, rho, rho);
    const int half = rho / 2;
    painter.fillRect(QRect(targetX - 1, targetY - half, 3, 2 * half), Qt::black);
    painter.fillRect(QRect(targetX - half, targetY - 1, 2 * half, 3), Qt::black);
    painter.restore();
}

int runCalibrateVerb(const QStringList &args)
{
    CalibrationDialog dialog(nullptr);
    // The first argument is skipped; NO_INFO and NO_CONFIRM may come in any order after it.
    const QStringList options = args.mid(1);
    if (options.contains("NO_INFO")) dialog.enableInfo(false);
    if (options.contains("NO_CONFIRM")) dialog.enableConfirm(false);
    if (g_stayOnTop) dialog.setWindowFlags(dialog.windowFlags() | Qt::WindowStaysOnTopHint);
    dialog.exec();
    // -1 only when the put-back, the store or the file write failed; otherwise 0, also for a
    // cancelled, timed-out or invalid-fit run.
    return dialog.restoreFailed() || dialog.calibrationStoreFailed() ||
                   dialog.calibrationFileFailed()
               ? -1
               : 0;
}
