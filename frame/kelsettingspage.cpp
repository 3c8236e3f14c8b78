/*
 * Provides the settings pages' shared machinery: widgets built on first need, signals disconnected
 * around re-reads, the controller write with its result banner, read retries, a message box that
 * draws its own caption, and the MT pages' poll and status words. Every size query and the show
 * event go through ensureWidgets() first, so a page built late still lays out as if it were built
 * in its constructor. The MT page keeps its pending-write flag and poll count as references to
 * variables its caller supplies.
 */
#include "kelsettingspage.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>

#include "biglabeledslider.h"
#include "kelctrl.h"
#include "processstate.h"

// constinit: initialised at compile time, before any dynamic initialisation runs.
constinit PressGuard lastActionTime;

bool runGuardedAction(PressGuard &guard, const QList<QWidget *> &buttons,
                      const std::function<void()> &operation, qint64 ms)
{
    // A refused press does nothing and returns false.
    if (!guard.allows(ms)) return false;
    guard.stamp();
    for (QWidget *b : buttons)
        b->setEnabled(false);
    // Runs synchronously while the buttons are disabled, so none of them can be pressed during the
    // operation.
    operation();
    for (QWidget *b : buttons)
        b->setEnabled(true);
    // Stamped again after the operation, so a long operation does not leave the guard open as soon
    // as it ends.
    guard.stamp();
    return true;
}

KelSettingsPage::KelSettingsPage(QWidget *parent) : KelContentFrame(parent) {}

void KelSettingsPage::reReadValues()
{
    // Disconnecting first keeps values set during the read from firing change slots and starting
    // writes.
    disconnectSignals();
    readValues();
    connectSignals();
}

void KelSettingsPage::ensureWidgets() const
{
    // The flag is set before building, so a size query made during buildWidgets() returns here
    // instead of recursing.
    if (widgetsBuilt_) return;
    // The size-hint overrides are const but must build the widgets.
    auto *self = const_cast<KelSettingsPage *>(this);
    self->widgetsBuilt_ = true;
    self->disconnectSignals();
    self->buildWidgets();
    self->connectSignals();
    // A hidden page goes no further: its new children show along with it. In the loop below,
    // children hidden on purpose stay hidden and separate windows are left alone.
    if (!isVisible()) return;
    // Made while the page shows: they show as its children would have,
    // laid out before they are first painted.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (!child->isWindow() && !(child->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
                                    child->testAttribute(Qt::WA_WState_Hidden)))
            child->show();
    if (layout()) layout()->activate();
}

QSize KelSettingsPage::sizeHint() const
{
    ensureWidgets();
    return KelContentFrame::sizeHint();
}

QSize KelSettingsPage::minimumSizeHint() const
{
    ensureWidgets();
    return KelContentFrame::minimumSizeHint();
}

bool KelSettingsPage::hasHeightForWidth() const
{
    ensureWidgets();
    return KelContentFrame::hasHeightForWidth();
}

int KelSettingsPage::heightForWidth(int width) const
{
    ensureWidgets();
    return KelContentFrame::heightForWidth(width);
}

void KelSettingsPage::showEvent(QShowEvent *event)
{
    ensureWidgets();
    KelContentFrame::showEvent(event);
}

void KelSettingsPage::addSignalSource(QObject *source)
{
    // Null and repeated sources are ignored. QPointer lets disconnectSignals() skip sources that
    // have since been deleted.
    if (source && !extraSources_.contains(source)) extraSources_.append(source);
}

void KelSettingsPage::disconnectSignals()
{
    // findChildren() is recursive here, so every descendant loses all of its connections to this
    // page.
    for (QObject *child : findChildren<QObject *>())
        QObject::disconnect(child, nullptr, this, nullptr);
    for (const QPointer<QObject> &source : extraSources_)
        if (source) QObject::disconnect(source, nullptr, this, nullptr);
}

QTimer *KelSettingsPage::createWriteTimer(int ms, bool reReadReplaces)
{
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // never before the quiet time is over
    timer->setInterval(ms);
    // Only timers registered here are stopped after a failed write, so a queued write cannot send
    // again a value the re-read has just replaced.
    if (reReadReplaces) writeTimers_.append(timer);
    return timer;
}

bool KelSettingsPage::writeToController(const std::function<int()> &setter,
                                        const std::function<void()> &beforeReRead)
{
    emit APIResult(KelAPIResult::UpdateInProgress);
    if (setter() != 0) {
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        // This runs before the re-read, so a caller can clear its pending-write flag first;
        // otherwise readSlider() would skip the re-read.
        if (beforeReRead) beforeReRead();
        for (QTimer *timer : writeTimers_)
            timer->stop();
        reReadValues();
        return false;
    }
    emit APIResult(KelAPIResult::ControllerUpdated);
    return true;
}

bool KelSettingsPage::readRetry(const std::function<int()> &getter, int tries)
{
    // With tries of zero or less the getter is never called and the result is false.
    for (int i = 0; i < tries; ++i)
        if (getter() == 0) return true;
    return false;
}

int KelSettingsPage::correctOnSlider(BigLabeledSlider *slider, int value, int corrected)
{
    // The slider moves only when the correction changed the value.
    if (corrected != value) slider->setValue(corrected);
    return corrected;
}

namespace
{

// The title and edge a window manager would draw, drawn by the box itself.
class BoxCaption : public QObject
{
public:
    static constexpr const char *kName = "boxCaption";

    explicit BoxCaption(QMessageBox *box) : QObject(box), box_(box)
    {
        setObjectName(kName);
        QFont font = box->font();
        font.setBold(true);
        // The caption is the bold font's height plus 12 px: a 15 px font gives a 27 px top margin.
        const int height = QFontMetrics(font).height() + 2 * kPad;
        box->setContentsMargins(kEdge, height, kEdge, kEdge);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Painted before the box's own painting, which leaves the margins alone.
        if (watched == box_ && event->type() == QEvent::Paint) paint();
        // Returning false lets the box paint as usual after the caption.
        return false;
    }

private:
    static constexpr int kPad = 6, kEdge = 1, kIndent = 10;

    void paint()
    {
        QPainter p(box_);
        const QRect all = box_->rect();
        const int top = box_->contentsMargins().top();
        QFont font = box_->font();
        font.setBold(true);
        p.setFont(font);
        p.setPen(box_->palette().color(QPalette::WindowText));
        // The title is elided to the width minus the 10 px indents on both sides.
        p.drawText(QRect(kIndent, 0, all.width() - 2 * kIndent, top),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(box_->windowTitle(), Qt::ElideRight,
                                              all.width() - 2 * kIndent));
        p.setPen(box_->palette().color(QPalette::Mid));
        p.drawLine(kIndent, top - 1, all.width() - 1 - kIndent, top - 1);
        p.setPen(box_->palette().color(QPalette::Shadow));
        // Shrunk by one pixel so the outline falls inside the widget.
        p.drawRect(all.adjusted(0, 0, -1, -1));
    }

    QMessageBox *box_;
};

} // namespace

void removeCloseButton(QMessageBox &box)
{
    // A title bar is the window manager's, and so are its buttons: openbox
    // draws close, minimise and maximise whatever the Motif functions say.
    // Without decorations no manager that reads the Motif hints draws any;
    // the box shows its title itself. A close the manager still offers (a
    // key, a pager) gets the escape button's answer: Cancel or No.
    if (box.findChild<QObject *>(BoxCaption::kName, Qt::FindDirectChildrenOnly)) return;
    // A second call finds the caption child by its object name and returns above, so the flags,
    // margins and filter are set once.
    box.setWindowFlags((box.windowFlags() | Qt::CustomizeWindowHint) &
                       ~(Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                         Qt::WindowContextHelpButtonHint));
    // The box is the caption's parent, so it deletes the filter.
    box.installEventFilter(new BoxCaption(&box));
}

void KelSettingsPage::restoreFactorySettings(const std::function<void()> &afterRestore)
{
    emit APIResult(KelAPIResult::UpdateInProgress);
    // On failure afterRestore is not run and individual calibration is left as it was.
    if (restore_factory_settings() != 0) {
        emit APIResult(KelAPIResult::ControllerUpdateFailed);
        return;
    }
    afterRestore();
    // The banner reports only this last call; afterRestore's own outcome does not change it.
    emit APIResult(set_use_individual_cal(false) == 0 ? KelAPIResult::ControllerUpdated
                                                      : KelAPIResult::ControllerUpdateFailed);
}

void KelSettingsPage::showHelpBox(const QString &richText)
{
    QMessageBox box(QMessageBox::Information, tr("Suggested Settings"), richText, QMessageBox::Ok);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setModal(true);
    removeCloseButton(box);
    box.exec();
}

KelMtSettingsPage::KelMtSettingsPage(bool &writePending, int &pollCount,
                                     const QString &statusInitialText, QWidget *parent)
    : KelSettingsPage(parent), writePending_(writePending), pollCount_(pollCount)
{
    statusLabel_ = new QLabel(statusInitialText, this);
    touchCountLabel_ = new QLabel("Active Touch Count: ----", this);
    for (QLabel *label : {statusLabel_, touchCountLabel_}) {
        QFont font = label->font();
        font.setPointSize(7);
        label->setFont(font);
        // Shown only when advancedMode() is non-zero. beginPollTick() checks again on each tick,
        // so a mode change shows within one 200 ms tick.
        label->setVisible(advancedMode() != 0);
    }
    statusLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    touchCountLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    pollTimer_ = new QTimer(this);
    // Not started here; startPoll() starts it.
    pollTimer_->setInterval(200);
}

void KelMtSettingsPage::noteChange(QTimer *writeTimer)
{
    writeTimer->start();
    writePending_ = true;
}

bool KelMtSettingsPage::writePendingValue(const std::function<int()> &setter)
{
    // The flag is cleared before the failure re-read so that read is not skipped, and cleared
    // again after a success.
    bool ok = writeToController(setter, [this] { writePending_ = false; });
    writePending_ = false;
    return ok;
}

void KelMtSettingsPage::startPoll()
{
    pollTimer_->start();
}

bool KelMtSettingsPage::beginPollTick()
{
    if (!isVisible()) return false;
    const bool advanced = advancedMode() != 0;
    statusLabel_->setVisible(advanced);
    touchCountLabel_->setVisible(advanced);
    return true;
}

void KelMtSettingsPage::finishPollTick(BigLabeledSlider *slider, int level)
{
    // The level is capped at 500: a reading of 730 shows as 500.
    slider->setSignalLevel(level > 500 ? 500 : level);
    // Post-increment: a re-read happens when the count was 0, 25, 50 and so on, which is about
    // every 5 s at 200 ms per tick.
    if (pollCount_++ % 25 == 0) reReadValues();
}

QString KelMtSettingsPage::wordText(const QString &prefix, bool ok, unsigned value)
{
    if (!ok) return prefix + ": ----";
    // The low 16 bits as four upper-case hex digits: 42 gives "Active Touch Count: 002A".
    return prefix + QString(": %1").arg(value & 0xFFFF, 4, 16, QChar('0')).toUpper();
}
