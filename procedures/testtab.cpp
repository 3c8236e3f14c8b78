#include "testtab.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QShowEvent>
#include <QTimer>

#include "kelctrl.h"
#include "wireleveldisplay.h"

namespace
{

// Shared by every page: thresholds are re-read on the first good poll, then
// every 20th (about 2 s at 100 ms).
int g_testTabPolls = 0;

// Nothing a forced end names: the page does not hold its signal.
constexpr Switched kPageRawMode{};

ControllerSwitch::PutBack rawModeOff()
{
    return [] {
        return set_raw_mode(false) == 0 ? "" : "the raw mode could not be switched off (raw_mode)";
    };
}

bool mouseButtonHeld()
{
    return QApplication::mouseButtons() != Qt::NoButton;
}

} // namespace

TestTab::TestTab(QWidget *parent)
    : KelContentFrame(parent), display_(new WireLevelDisplay(this)),
      xLabels_(new WireLevelXLabels(this)), yLabels_(new WireLevelYLabels(this)),
      pollTimer_(new QTimer(this)), entryTimer_(new QTimer(this))
{
    pollTimer_->setInterval(100);
    entryTimer_->setInterval(30);
    connectTimers();

    auto *grid = new QGridLayout;
    grid->setSpacing(0);
    grid->addWidget(xLabels_, 0, 1);
    grid->addWidget(yLabels_, 1, 0);
    grid->addWidget(display_, 1, 1);
    auto *box = new QHBoxLayout(this);
    box->addStretch();
    box->addLayout(grid);
    box->addStretch();
}

TestTab::~TestTab()
{
    // Destroyed while shown: no hide event reaches this class any more.
    switch_.end();
}

void TestTab::connectTimers()
{
    connect(pollTimer_, &QTimer::timeout, this, &TestTab::pollRawData);
    connect(entryTimer_, &QTimer::timeout, this, &TestTab::enterRawMode);
}

bool TestTab::isPolling() const
{
    return pollTimer_->isActive();
}

bool TestTab::isWaitingToEnter() const
{
    return entryTimer_->isActive();
}

void TestTab::showEvent(QShowEvent *event)
{
    if (event->type() == QEvent::Show) {
        // Entering raw mode under a held button would lose its release.
        if (mouseButtonHeld())
            entryTimer_->start();
        else
            enterRawMode();
    }
    KelContentFrame::showEvent(event);
}

void TestTab::enterRawMode()
{
    if (mouseButtonHeld()) return;
    entryTimer_->stop();
    force_equalization();
    emit APIResult(QStringLiteral("Trying to Enter Raw Mode ..."), KelAPIResult::UpdateInProgress);
    if (!switch_.turn(kPageRawMode, [] { return set_raw_mode(true); }, {rawModeOff()})) {
        // The controller may have switched before the write failed.
        switch_.putBack(kPageRawMode);
        emit APIResult(QStringLiteral("FAILED to Enter Raw Mode"),
                       KelAPIResult::ControllerUpdateFailed);
        reReadValues();
        return;
    }
    pollTimer_->start();
    emit APIResult(QStringLiteral("Entered Raw Mode"), KelAPIResult::ControllerUpdated);
}

void TestTab::hideEvent(QHideEvent *event)
{
    if (event->type() == QEvent::Hide) {
        entryTimer_->stop();
        emit APIResult(QStringLiteral("Trying to Exit Raw Mode ..."),
                       KelAPIResult::UpdateInProgress);
        // Written whether or not the entry took; what may still be on is
        // tried again at the page's end.
        if (!switch_.putBackNow(rawModeOff())) {
            emit APIResult(QStringLiteral("FAILED to Exit Raw Mode"),
                           KelAPIResult::ControllerUpdateFailed);
            reReadValues();
        } else {
            switch_.forget(kPageRawMode);
            emit APIResult(QStringLiteral("Exited Raw Mode"), KelAPIResult::ControllerUpdated);
        }
        pollTimer_->stop();
    }
    KelContentFrame::hideEvent(event);
}

void TestTab::pollRawData()
{
    if (!showRawFrame(display_, xLabels_, yLabels_)) return;
    if (g_testTabPolls++ % 20 == 0) readThresholds();
}

void TestTab::readThresholds()
{
    readWireThresholds(display_);
}

void TestTab::reReadValues()
{
    disconnect(pollTimer_, nullptr, this, nullptr);
    disconnect(entryTimer_, nullptr, this, nullptr);
    readThresholds();
    connectTimers();
}
