// What both raw sensor views share: a maximised modal dialog that holds the
// controller in a raw mode for its run and polls it every 50 ms.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

#include "controllerswitch.h"
#include "kelctrl.h"

class QKeyEvent;
class QPainter;
class QResizeEvent;
class QTimer;

class RawViewDialog : public QDialog
{
    Q_OBJECT
public:
    // Ignored while the view runs; a product above the cell limit (when there
    // is one) is refused with a message, leaving no dimensions.
    void setDimensions(u16 cols, u16 rows);
    void setDisplayFlags(int flags) { displayFlags_ = flags; }

    int columns() const { return cols_; }
    int rows() const { return rows_; }
    int displayFlags() const { return displayFlags_; }
    bool isRunning() const { return running_; }
    // The last run could not switch the controller back (said on stderr).
    bool restoreFailed() const { return restoreFailed_; }
    // What the last run shows in place of the sensor when the raw mode could
    // not be switched on, with the reason; empty when it was.
    QString switchFailure() const { return switchFailure_; }
    // The last run could not switch the raw mode on, or not back.
    bool failed() const { return restoreFailed_ || !switchFailure_.isEmpty(); }

public slots:
    // Runs the view modally: 1 once it has closed, 0 without dimensions.
    int exec() override;

protected:
    static constexpr int kFrameMs = 50;

    // `name` starts the message of a tick that finds the view stopped;
    // `cellLimit` 0 means no limit.
    RawViewDialog(QWidget *parent, const char *name, int cellLimit);

    // The steps of a run that differ between the views, in the order exec()
    // takes them: before the window shows, once it is shown, switching the
    // raw mode on through `sw` (which puts it back when the view closes) and
    // asking for the first frame, false when a switch did not take (said
    // with switchWrite's text), and each tick while running.
    virtual void prepareRun() = 0;
    virtual QString runTitle() const = 0;
    virtual void shownForRun() {}
    virtual bool enterRawMode(ControllerSwitch &sw) = 0;
    virtual void poll() = 0;
    // A run whose raw mode is not on shows why, and nothing of the sensor.
    virtual void showSwitchFailure() {}

    // One switch-on write of the raw mode through `sw`: the library's call
    // `write` on the attribute `attribute`; a refusal is said on standard
    // error and becomes what the view shows. Its put backs as for turn().
    bool switchWrite(ControllerSwitch &sw, const char *attribute, const std::function<int()> &write,
                     std::vector<ControllerSwitch::PutBack> putBacks);

    // Fills the window once after a start or a resize; true when it did.
    bool paintBackground(QPainter &p);
    // The switch failure, over the background.
    void paintSwitchFailure(QPainter &p);
    bool backgroundPending() const { return backgroundPending_; }
    int cellCount() const { return cells_; }

    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void monitor();

private:
    const char *name_;
    const int cellLimit_;
    QTimer *pollTimer_;
    int displayFlags_ = 0;
    bool backgroundPending_ = false;
    bool running_ = false;
    bool restoreFailed_ = false;
    QString switchFailure_;
    int cols_ = 0, rows_ = 0, cells_ = 0;
    ControllerSwitch switch_;
};
