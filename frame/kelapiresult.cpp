/*
 * Shows a result message on the label with a colour and a display time chosen by its state, then
 * lets a single-shot timer clear it. Each state maps to a row of kStateLooks; lookOf() falls back
 * to the in-progress look for any int outside the table.
 */
#include "kelapiresult.h"

#include <QPalette>
#include <QTimer>

#include <iterator>

KelAPIResult::KelAPIResult(QWidget *parent) : QLabel(parent)
{
    // Saved once, here: uncoloured states and hideResult() go back to these colours.
    savedBackground_ = palette().color(QPalette::Window);
    savedText_ = palette().color(QPalette::WindowText);
    // Without auto-fill the Window brush set by displayResult would not be painted behind the
    // text.
    setAutoFillBackground(true);
    hideTimer_ = new QTimer(this);
    hideTimer_->setSingleShot(true);
    // Display times are exact: a coarse timer may end a result 5 % early.
    hideTimer_->setTimerType(Qt::PreciseTimer);
    hideTimer_->setInterval(2000);
    connect(hideTimer_, &QTimer::timeout, this, &KelAPIResult::hideResult);
}

namespace
{

// How each state looks: its standard text, its colours (none: the label's
// own) and how long it stays, in ms. Indexed by the state; any other value
// looks like UpdateInProgress.
struct StateLook {
    const char *text;
    bool coloured;
    Qt::GlobalColor background;
    int ms;
};

constexpr StateLook kInProgressLook = {
    QT_TRANSLATE_NOOP("KelAPIResult", "Controller update in progress ..."), false, Qt::white, 9900};

constexpr StateLook kStateLooks[] = {
    {QT_TRANSLATE_NOOP("KelAPIResult", "Calibration Deleted"), true, Qt::darkGreen, 2000},
    {QT_TRANSLATE_NOOP("KelAPIResult", "Calibration Set"), true, Qt::darkGreen, 2000},
    {QT_TRANSLATE_NOOP("KelAPIResult", "FAILED to Set Calibration"), true, Qt::red, 5000},
    {QT_TRANSLATE_NOOP("KelAPIResult", "FAILED to Clear Calibration"), true, Qt::red, 5000},
    {QT_TRANSLATE_NOOP("KelAPIResult", "Root Operation"), true, Qt::blue, 4000},
    kInProgressLook,
    {QT_TRANSLATE_NOOP("KelAPIResult", "Updated Controller"), true, Qt::darkGreen, 2000},
    {QT_TRANSLATE_NOOP("KelAPIResult", "FAILED to Update Controller"), true, Qt::red, 5000},
    kInProgressLook, // HideResult
};
// Adding a state without a row in the table fails to compile.
static_assert(std::size(kStateLooks) == KelAPIResult::HideResult + 1, "a look for every state");

const StateLook &lookOf(KelAPIResult::ResultState state)
{
    const int i = int(state);
    // For example, -1 or 9 both get the in-progress look, text and 9900 ms.
    return i >= 0 && i < int(std::size(kStateLooks)) ? kStateLooks[i] : kInProgressLook;
}

} // namespace

int KelAPIResult::displayTime(ResultState state)
{
    return lookOf(state).ms;
}

QString KelAPIResult::standardText(ResultState state)
{
    // QT_TRANSLATE_NOOP only marks the strings under the "KelAPIResult" context; tr() looks them
    // up at run time in that same context.
    return tr(lookOf(state).text);
}

void KelAPIResult::displayResult(KelAPIResult::ResultState state)
{
    displayResult(standardText(state), state);
}

void KelAPIResult::displayResult(QString message, KelAPIResult::ResultState state)
{
    setText(message);
    if (state == HideResult) {
        hideTimer_->stop();
        hideResult();
    }
    const StateLook &look = lookOf(state);
    QPalette pal = palette();
    pal.setBrush(QPalette::Window,
                 look.coloured ? QBrush(look.background) : QBrush(savedBackground_));
    pal.setBrush(QPalette::WindowText, look.coloured ? QBrush(Qt::white) : QBrush(savedText_));
    // Restarting the single-shot timer replaces whatever time was left. A success at 0 ms followed
    // by a failure at 1000 ms stays on until 6000 ms.
    hideTimer_->setInterval(look.ms);
    hideTimer_->start();
    setPalette(pal);
    // repaint() paints at once, without waiting for the event loop, so the message shows even if a
    // blocking controller call follows.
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
