/*
 * Runs a raw sensor view as a modal, maximised dialog. exec() checks the dimensions and resets the
 * last run's failure state. It then calls the subclass's hooks in order, starts the poll timer and
 * switches the raw mode on through the ControllerSwitch, then waits in the dialog's event loop.
 * Each timer tick goes to monitor(), which calls poll() only while the switch has taken. When the
 * view closes, exec() stops the timer and puts the controller back. Subclasses paint through
 * paintBackground() and paintSwitchFailure(), which share the pending-background flag with exec()
 * and resizeEvent().
 */
#include "rawviewdialog.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <string>

#include "errorreason.h"
#include "rawdisplayflags.h"

namespace
{

// What an end that cannot wait says is left switched.
Switched rawViewSwitched()
{
    // Bound once, on the first call; every later call returns the same Switched.
    static const Switched s_switched = bindSwitched("the raw view: the raw mode is left on");
    return s_switched;
}

} // namespace

RawViewDialog::RawViewDialog(QWidget *parent, const char *name, int cellLimit)
    : QDialog(parent), name_(name), cellLimit_(cellLimit), pollTimer_(new QTimer(this))
{
    connect(pollTimer_, &QTimer::timeout, this, &RawViewDialog::monitor);
}

void RawViewDialog::setDimensions(u16 cols, u16 rows)
{
    // A run keeps the dimensions it started with.
    if (running_) return;
    // For example, 64 x 40 gives 2560 cells; with a limit of 2048 it is refused, and all three
    // values become 0, so exec() will not run.
    int cells = int(cols) * int(rows);
    if (cellLimit_ > 0 && cells > cellLimit_) {
        fprintf(stderr, "Raw image of %u x %u cells exceeds the %d-cell buffer\n", cols, rows,
                cellLimit_);
        cols = rows = 0;
        cells = 0;
    }
    cols_ = cols;
    rows_ = rows;
    cells_ = cells;
}

int RawViewDialog::exec()
{
    // Zero cells covers both dimensions never set and dimensions refused by the limit; the
    // controller is not touched then.
    if (cells_ == 0) {
        fputs("User must call setDimensions() before running ...\n", stderr);
        return 0;
    }
    // Each run starts with a full background paint and no failure left over from the run before.
    backgroundPending_ = true;
    restoreFailed_ = false;
    switchFailure_.clear();
    prepareRun();
    setWindowTitle(runTitle());
    activateWindow();
    showMaximized();
    shownForRun();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setModal(true);
    pollTimer_->start(kFrameMs);
    // From the raw mode on, a terminating signal closes the view as Escape does.
    switch_.start([this] {
        pollTimer_->stop();
        reject();
    });
    // running_ is set only once the switch took, so monitor() polls only then.
    if (enterRawMode(switch_)) {
        running_ = true;
    } else {
        // Nothing to ask for: what the buffer or the frames would show was
        // never read.
        pollTimer_->stop();
        showSwitchFailure();
        backgroundPending_ = true;
    }
    update();

    // Blocks until reject() or accept(); the timer's ticks and the signal handler's close both
    // happen inside this loop.
    QDialog::exec();

    pollTimer_->stop();
    running_ = false;
    // The put-back result is kept so that restoreFailed() and failed() can report it after the
    // view has closed; exec() returns 1 either way.
    restoreFailed_ = !switch_.putBack();
    switch_.end();
    return 1;
}

bool RawViewDialog::switchWrite(ControllerSwitch &sw, const char *attribute,
                                const std::function<int()> &write,
                                std::vector<ControllerSwitch::PutBack> putBacks)
{
    const bool took =
        sw.turn(rawViewSwitched(), write, std::move(putBacks),
                std::string("the raw mode could not be switched on (") + attribute + ")");
    // errno is read straight after turn(), before building the strings below can change it.
    const int err = errno;
    if (!took)
        switchFailure_ =
            tr("The raw mode could not be switched on (%1): %2")
                .arg(QString::fromLatin1(attribute), QString::fromLocal8Bit(errorReason(err)));
    return took;
}

void RawViewDialog::monitor()
{
    // A tick while not running only reports, with the view's name, and polls nothing.
    if (!running_) {
        fprintf(stderr, "%s - data transfers NOT RUNNING !!!! \n ", name_);
        return;
    }
    poll();
}

bool RawViewDialog::paintBackground(QPainter &p)
{
    // Only the first paint after a start or a resize fills the window; later paints get false and
    // draw only over what stays.
    if (!backgroundPending_) return false;
    backgroundPending_ = false;
    p.fillRect(rect(),
               (displayFlags_ & kDisplayLightBackground) ? QColor(Qt::white) : QColor(30, 30, 30));
    return true;
}

void RawViewDialog::paintSwitchFailure(QPainter &p)
{
    // Empty when the raw mode was switched on, so nothing is drawn.
    if (switchFailure_.isEmpty()) return;
    QFont f = p.font();
    f.setPointSize(14);
    p.setFont(f);
    p.setPen(Qt::red);
    p.drawText(rect().adjusted(20, 20, -20, -20), Qt::AlignCenter | Qt::TextWordWrap,
               switchFailure_ + "\n\n" + tr("Press 'ESC' to exit"));
}

void RawViewDialog::resizeEvent(QResizeEvent *event)
{
    // A resize leaves what was shown invalid, so the next paint fills the background again.
    backgroundPending_ = true;
    QDialog::resizeEvent(event);
}

void RawViewDialog::keyPressEvent(QKeyEvent *event)
{
    // Any key ends the view: Escape rejects, every other key accepts.
    pollTimer_->stop();
    if (event->key() == Qt::Key_Escape)
        reject();
    else
        accept();
}

// Left accepted: unlike the default handler, a release does not pass on to the parent.
void RawViewDialog::keyReleaseEvent(QKeyEvent *) {}
