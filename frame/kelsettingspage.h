// What the Manual Setup settings pages share: writes bracketed by results,
// re-reads that never start a write, writes after the sliders come to rest,
// the MT pages' pending flag and signal-level poll, the press guard of the
// long-running buttons and the suggested-settings box.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

#include "kelcontentframe.h"

class BigLabeledSlider;
class QLabel;
class QShowEvent;
class QTimer;

// Time stamp for "ignore a press within N ms of the last one". Monotonic, so
// it keeps working across midnight and clock changes. Never stamped: any
// press is taken.
class PressGuard
{
public:
    void stamp() { timer_.start(); }
    void clear() { timer_.invalidate(); }
    bool allows(qint64 ms) const { return !timer_.isValid() || timer_.elapsed() > ms; }

private:
    QElapsedTimer timer_;
};

// The stamp that Calibrate, Save Configuration and Load Configuration share.
extern PressGuard lastActionTime;

class QMessageBox;

// The pages' confirmation boxes offer their buttons only: no close button,
// nor any other the window manager would put in a title bar (the box draws
// its title itself).
void removeCloseButton(QMessageBox &box);

// A press of a long-running button: ignored within `ms` of the stamp;
// otherwise stamps, disables `buttons`, runs `operation` (modal), enables
// them again and stamps once more, so that a second press queued while the
// operation ran is ignored. True when the operation ran.
bool runGuardedAction(PressGuard &guard, const QList<QWidget *> &buttons,
                      const std::function<void()> &operation, qint64 ms = 100);

class KelSettingsPage : public KelContentFrame
{
    Q_OBJECT
public:
    explicit KelSettingsPage(QWidget *parent = nullptr);

    // Disconnects the page's own objects from it, reads, connects again: a
    // value set from the controller never starts a write, and every
    // connection exists once however often this runs.
    void reReadValues() override;

    // Whoever measures the page gets it as built: a layout or a window
    // sizing itself to the page meets the page's widgets.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    // The suggested-settings box of the help buttons: parentless, modal,
    // rich text, Information icon, one default Ok button, no close button.
    static void showHelpBox(const QString &richText);

protected:
    virtual void readValues() = 0;
    virtual void connectSignals() = 0;

    // A page whose widgets wait: deferWidgets() in its constructor, before it
    // reads; buildWidgets() makes them the first time the page is shown or
    // measured or one of them is asked for (ensureWidgets()), and puts on
    // them what was read meanwhile. Until then readValues() keeps what it
    // reads, and connectSignals() connects what exists. Building is costly
    // (text, fonts, style sheets) and most starts never show these pages.
    void deferWidgets() { widgetsBuilt_ = false; }
    virtual void buildWidgets() {}
    bool widgetsBuilt() const { return widgetsBuilt_; }
    void ensureWidgets() const;
    // A widget of the page's, made first if it waits: `member` is the field.
    template <typename W> W *built(W *const &member) const
    {
        ensureWidgets();
        return member;
    }
    void showEvent(QShowEvent *event) override;

    // Objects outside the page's children (embedded parentless dialogs)
    // whose connections to the page a re-read must cut too.
    void addSignalSource(QObject *source);
    void disconnectSignals();

    // Single-shot 500 ms timer of the page: a slider's valueChanged restarts
    // it and only its timeout writes, so a drag writes once it is at rest.
    // `reReadReplaces`: the page's re-read puts the controller's value back on
    // the control this timer writes; false for a value the re-read leaves
    // alone.
    QTimer *createWriteTimer(int ms = 500, bool reReadReplaces = true);

    // 5, the setter, then 6 or 7; after a failure `beforeReRead` (if any),
    // the write timers whose values the re-read replaces stopped, and
    // reReadValues(): a write still waiting for such a value would send the
    // controller's own value to it as if the user had asked. A change the
    // re-read leaves alone is still the user's and is still written. True
    // when the setter returned 0.
    bool writeToController(const std::function<int()> &setter,
                           const std::function<void()> &beforeReRead = {});

    // 5, the factory restore, then on success `afterRestore` and the switch
    // back from the individual calibration (which the factory settings do not
    // cover): 6 or 7. A failed restore gives 7 and nothing more.
    void restoreFactorySettings(const std::function<void()> &afterRestore);

    // Up to `tries` calls, stopping at the first that returns 0.
    static bool readRetry(const std::function<int()> &getter, int tries = 3);

    // A value the write raises or lowers to its allowed form is put on the
    // slider before the write. That is a change like any other: the slider's
    // emission restarts the write timer, so the corrected value is written
    // again once the slider has been quiet for the timer's time.
    static int correctOnSlider(BigLabeledSlider *slider, int value, int corrected);

private:
    QList<QPointer<QObject>> extraSources_;
    QList<QTimer *> writeTimers_; // those a failed write's re-read cancels
    bool widgetsBuilt_ = true;
};

// The MT sensitivity and palm-rejection pages: a pending flag that keeps a
// periodic re-read from overwriting a change waiting for its timer, and the
// 200 ms signal-level poll with its advanced-mode labels. Each page class
// passes its own process-wide flag and counter.
class KelMtSettingsPage : public KelSettingsPage
{
    Q_OBJECT
public:
    QLabel *statusLabel() const { return statusLabel_; }
    QLabel *touchCountLabel() const { return touchCountLabel_; }
    QTimer *pollTimer() const { return pollTimer_; }

protected:
    KelMtSettingsPage(bool &writePending, int &pollCount, const QString &statusInitialText,
                      QWidget *parent);

    // From a slider's change handler: restart the write timer, mark pending.
    void noteChange(QTimer *writeTimer);
    bool writePending() const { return writePending_; }
    // writeToController that clears the pending flag whatever the result,
    // before the re-read of a failure so that it shows the controller's value.
    bool writePendingValue(const std::function<int()> &setter);

    // Starts the poll timer; connect its timeout in connectSignals().
    void startPoll();
    // Tick steps before the level read: false when the page is hidden;
    // otherwise the labels follow advancedMode().
    bool beginPollTick();
    // Tick steps after a successful level read: the level, limited to 500, to
    // the slider's bar; a re-read on the first tick and every 25th.
    void finishPollTick(BigLabeledSlider *slider, int level);

    // "<prefix>: %04X", or "<prefix>: ----" when the read failed.
    static QString wordText(const QString &prefix, bool ok, unsigned value);

private:
    bool &writePending_;
    int &pollCount_;
    QLabel *statusLabel_;
    QLabel *touchCountLabel_;
    QTimer *pollTimer_;
};
