/*
 * Holds the Manual Setup pages as tabs, with the page set chosen by controller family at
 * construction. KLV100 gets options, axes, sense-and-threshold and test sensor. Other families get
 * options, sense, axes, palm rejection and test sensor. Pages of the other family are never
 * created, and every use tests for null. Page results and threshold changes are relayed as this
 * widget's own signals. reReadValues() is passed on to the settings pages, and tab changes decide
 * which previous/next buttons are on.
 */
#include "configurationtab.h"

#include <QHideEvent>
#include <QShowEvent>

#include "familyprofile.h"
#include "k2axesframe.h"
#include "k2optionsframe.h"
#include "k2palmrejectframe.h"
#include "k2senseframe.h"
#include "k2testsensorframe.h"
#include "kelctrl.h"
#include "senseandthreshframe.h"

ConfigurationTab::ConfigurationTab(QWidget *parent) : QTabWidget(parent)
{
    // Every page exists before the first tab is added; the MT pages read
    // their values as they are built.
    createPages(familyProfile().kind == FamilyKind::Klv100);
    addTabs();
    connectRelays();
}

void ConfigurationTab::createPages(bool klv100)
{
    options_ = new K2OptionsFrame;
    if (klv100) {
        axes_ = new K2AxesFrame;
        senseAndThresh_ = new SenseAndThreshFrame;
    } else {
        sense_ = new K2SenseFrame;
        palmReject_ = new K2PalmRejectFrame;
        axes_ = new K2AxesFrame;
    }
    testSensor_ = new K2TestSensorFrame;
}

void ConfigurationTab::addTabs()
{
    // The sensitivity tab holds senseAndThresh_ when it exists, otherwise sense_. Palm Rejection
    // is added only for non-KLV100 families.
    QWidget *sensitivity = senseAndThresh_;
    if (!sensitivity) sensitivity = sense_;
    // The first tab is shown as it is added; its page makes its widgets, and
    // so its layout, only when this tab widget is shown or measured.
    addTab(options_, tr("Controller &Options"));
    addTab(sensitivity, tr("Sensiti&vity"));
    addTab(axes_, tr("&Axis Options"));
    if (palmReject_) addTab(palmReject_, tr("&Palm Rejection"));
    addTab(testSensor_, tr("&Test Sensor"));
}

std::array<KelContentFrame *, 5> ConfigurationTab::settingsPages() const
{
    // Five fixed slots, some null. testSensor_ is left out, so it is never asked to re-read and
    // its relay is connected separately.
    return {senseAndThresh_, sense_, palmReject_, axes_, options_};
}

void ConfigurationTab::connectRelays()
{
    // qOverload picks the ResultState overload of APIResult.
    const auto relay = qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult);
    for (KelContentFrame *page : settingsPages())
        if (page) connect(page, relay, this, &ConfigurationTab::APIResult);
    // A raw view that left the controller switched is reported; the page has
    // nothing to re-read.
    connect(testSensor_, relay, this, &ConfigurationTab::APIResult);

    if (senseAndThresh_)
        connect(senseAndThresh_, &SenseAndThreshFrame::thresholdsChanged, this,
                &ConfigurationTab::thresholdsChanged);
    if (sense_)
        connect(sense_, &K2SenseFrame::thresholdsChanged, this,
                &ConfigurationTab::thresholdsChanged);
    if (palmReject_)
        connect(palmReject_, &K2PalmRejectFrame::thresholdsChanged, this,
                &ConfigurationTab::thresholdsChanged);
    if (options_)
        connect(options_, &K2OptionsFrame::reReadRequired, this, &ConfigurationTab::reReadRequired);
    connect(this, &QTabWidget::currentChanged, this, &ConfigurationTab::indexChange);
}

void ConfigurationTab::setControllerStats(ControllerStats *stats)
{
    stats_ = stats;
    // Only the sense-and-threshold page receives the statistics.
    if (senseAndThresh_) senseAndThresh_->setControllerStats(stats);
}

void ConfigurationTab::reReadValues()
{
    for (KelContentFrame *page : settingsPages())
        if (page) page->reReadValues();
}

void ConfigurationTab::showAltOverlay()
{
    auto *page = qobject_cast<KelContentFrame *>(currentWidget());
    // The test sensor page, and any current widget that is not a KelContentFrame, get no overlay.
    if (page && page != testSensor_) page->showAltOverlay();
}

void ConfigurationTab::hideAltOverlay()
{
    auto *page = qobject_cast<KelContentFrame *>(currentWidget());
    if (page && page != testSensor_) page->hideAltOverlay();
}

void ConfigurationTab::indexChange(int index)
{
    // Index 0, or -1 with no tabs, turns previous off and next on. With 5 tabs, index 4 gives
    // (true, false) and index 2 gives (true, true).
    if (index <= 0)
        emit enablePrevNextButtons(false, true);
    else
        emit enablePrevNextButtons(true, index < count() - 1);
}

void ConfigurationTab::showEvent(QShowEvent *event)
{
    // Hides the buttons and then refreshes their enabled state for the current tab.
    emit showPrevNextButtons(false);
    indexChange(currentIndex());
    QTabWidget::showEvent(event);
}

void ConfigurationTab::hideEvent(QHideEvent *event)
{
    emit showPrevNextButtons(false);
    QWidget::hideEvent(event);
}
