/*
 * Main window: a tab set chosen by the connection state that a timer reads from the driver's
 * connected-screens list, the system-info bar, and four status lights fed by the LED poll of the
 * family found at start. The constructor builds the lights, the tab widget, the pages, the layout
 * and the timers, then polls once so that the first tab set is in place before the window is
 * shown. Only setConnectionState changes the tabs: it clears them, adds the pages for Bootloader,
 * Connected or any other state, sets the poll interval and refreshes the controller line. The
 * Firmware and About pages are built on first show or first access through DeferredPage, and the
 * Connect and Console pages on first access. The Ctrl chord K, Q, B turns on advanced mode and
 * rebuilds the tab set.
 */
#include "klv100confmainwindow.h"

#include "aboutpage.h"
#include "basicconfig.h"
#include "configurationtab.h"
#include "connectframe.h"
#include "consolecontent.h"
#include "controllerstats.h"
#include "familyprofile.h"
#include "firmwarecontent.h"
#include "kelapiresult.h"
#include "kelcontentframe.h"
#include "kelctrl.h"
#include "processstate.h"
#include "startimages.h"
#include "sysinfodisplay.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QShortcutEvent>
#include <QShowEvent>
#include <QStringList>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace
{

// The advanced-information chord: Ctrl plus each letter, in this order.
const char kChordWord[] = "KQB";

// Indexed by bits 4 to 6 of the KLV200 LED word: word 0x21 gives index 2, "Noise".
const char *const kL0Texts[8] = {"-", "FirstTouch", "Noise", "Fault", "Equalizing", "5", "6", "7"};

const QStringList &bootloaderTokens()
{
    // Compared whole and case-insensitively with the first entry of the list.
    static const QStringList tokens = {"SERIAL-BL", "USB100-BL", "USB200-BL", "USB300-BL",
                                       "USB-BL"};
    return tokens;
}

// Made once for the whole program from the first light's font.
const QFont &lightFont(const QFont &base)
{
    // The lambda runs only on the first call; later calls ignore base, so every light shares that
    // first label's font, bold at 8 points.
    static const QFont font = [&] {
        QFont f = base;
        f.setBold(true);
        f.setPointSize(8);
        return f;
    }();
    return font;
}

// Tabs 30 pixels high, as the style sheet "QTabBar::tab { height: 30px; }"
// makes them.
class TabHeightStyle : public QProxyStyle
{
public:
    // Proxies a new style of the application style's name and is parented to the window, which
    // deletes it. The main tab bar and the configuration tab's bar share it.
    explicit TabHeightStyle(QObject *owner) : QProxyStyle(QApplication::style()->name())
    {
        setParent(owner);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // Only tab sizes change: the width of the contents is kept and their height is set to 30.
        if (type == CT_TabBarTab)
            return QProxyStyle::sizeFromContents(type, option, QSize(size.width(), 30), widget);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

} // namespace

// A tab's page, put in its place the first time the tab is shown or the page
// is asked for. Until then the tab widget sizes and polishes an empty widget,
// not the page with all its text.
class DeferredPage : public QWidget
{
public:
    DeferredPage(std::function<QWidget *()> make, QWidget *parent)
        : QWidget(parent), make_(std::move(make))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

    QWidget *page()
    {
        // The page is made once. make_ is dropped afterwards, so the factory and its captures are
        // released and never called again.
        if (!page_) {
            page_ = make_();
            make_ = nullptr;
            layout()->addWidget(page_);
            page_->show();
            // In place before it is first painted.
            if (isVisible()) layout()->activate();
        }
        return page_;
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        page();
        QWidget::showEvent(event);
    }

private:
    std::function<QWidget *()> make_;
    QWidget *page_ = nullptr;
};

QString KLV100ConfMainWindow::lookStyle(Look look)
{
    switch (look) {
    case Green:
        return "QLabel { background-color : green; color : white; }";
    case Yellow:
        return "QLabel { background-color : darkOrange; color : white; }";
    case Red:
        return "QLabel { background-color : red; color : white; }";
    case Off:
        break;
    }
    // Off: text and background are the same grey, so the text disappears while the label keeps its
    // size.
    return "QLabel { background-color: rgb(240, 240, 240); color: rgb(240, 240, 240); }";
}

QLabel *KLV100ConfMainWindow::makeLight(const char *name, const QString &text, Look look)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setMinimumWidth(50);
    label->setFont(lightFont(label->font()));
    label->setAlignment(Qt::AlignCenter);
    label->setMargin(1);
    label->setText(text);
    label->setStyleSheet(lookStyle(look));
    return label;
}

// The polls run ten times a second: a light is touched only when it changes.
void KLV100ConfMainWindow::setLight(int i, const QString &text, Look look)
{
    // Looks are compared as Look values in looks_, not as style-sheet strings, so an unchanged
    // look never restyles the label.
    if (lights_[i]->text() != text) lights_[i]->setText(text);
    if (looks_[i] != look) {
        looks_[i] = look;
        lights_[i]->setStyleSheet(lookStyle(look));
    }
}

// Keep the steps in this order: it is the order of the driver reads, and the
// first connection poll runs before the pages are wired to the window.
KLV100ConfMainWindow::KLV100ConfMainWindow() : QMainWindow(nullptr)
{
    // Built as the 10-second hint timer that an Alt press makes, so that a
    // shortcut restarting it never starts a zero-interval timer.
    altTimer_ = new QTimer(this);
    altTimer_->setInterval(kAltHintMs);
    connect(altTimer_, &QTimer::timeout, this, &KLV100ConfMainWindow::altOverlayTimedout);
    apiResult_ = new KelAPIResult(this);

    auto *central = new QWidget(this);
    buildLights();
    tabWidget_ = new QTabWidget(central);
    tabStyle_ = new TabHeightStyle(this);
    tabWidget_->tabBar()->setStyle(tabStyle_);
    versions_ = versionsText();
    buildPages();
    buildLayout(central);
    startTimers();
    const int family = familyProfile().family;
    // Whether a device or bootloader of the start-up family was found; it picks the wording in
    // enterOtherFamily.
    controllerAtStart_ = probe_device(family) == 0 || probe_bootloader(family) == 0;
    // The first tab set is in place before the window is shown.
    pollForConnection();
    buildKeyboardHints();
    setUpFrame();
    connectSignals();
}

void KLV100ConfMainWindow::buildLights()
{
    // looks_ starts as a copy of the built looks, so the first setLight compares against what is
    // really shown.
    const Look built[4] = {Yellow, Green, Green, Yellow};
    lights_[0] = makeLight("L0", tr("Fault"), built[0]);
    lights_[1] = makeLight("L1", tr("Touch"), built[1]);
    lights_[2] = makeLight("L2", "-", built[2]);
    lights_[3] = makeLight("L3", tr("Palm"), built[3]);
    for (int i = 0; i < 4; ++i)
        looks_[i] = built[i];
}

// Only what the start must read is built here: the Manual Setup pages read
// the controller as they are made, and the Install Wizard takes every
// connection. The pages that read nothing as they are made wait until they
// are needed; those of other tabs are laid out when their tab first shows.
void KLV100ConfMainWindow::buildPages()
{
    configTab_ = new ConfigurationTab(this);
    configTab_->setControllerStats(g_controllerStats);
    configTab_->tabBar()->setStyle(tabStyle_);
    // Manual Setup is built at once because its pages read the controller as they are made; the
    // holder only moves it into its layout when first shown.
    manualSetupTab_ = new DeferredPage([this] { return configTab_; }, tabWidget_);

    firmwareTab_ = new DeferredPage(
        [this] {
            buildFirmwarePage();
            return firmwareConfigPage_;
        },
        tabWidget_);

    basicConfig_ = new BasicConfig(this);
    basicConfigPage_ = new KelConfigPage(tr("Install Wi&zard"), basicConfig_, tabWidget_);
    basicConfig_->setControllerStats(g_controllerStats);
    basicConfig_->setVersions(versions_);
    basicConfig_->setPollSuspendFlag(&g_ledPollSuspended);

    // The About page's warning tells of the controller at start-up, whenever
    // the page is built.
    aboutWarning_ = probe_device(familyProfile().family) != 0;
    aboutTab_ = new DeferredPage(
        [this] {
            buildAboutPage();
            return aboutPage_;
        },
        tabWidget_);

    // Pages outside the current tab set are plain children here; they must
    // not show through over the tabs.
    for (QWidget *page : std::initializer_list<QWidget *>{configTab_, manualSetupTab_, firmwareTab_,
                                                          basicConfigPage_, aboutTab_})
        page->hide();
}

void KLV100ConfMainWindow::showResultsOf(KelContentFrame *content)
{
    // Each of the two APIResult overloads goes to the displayResult that takes the same arguments.
    connect(content, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult), apiResult_,
            qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
    connect(content, qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult),
            apiResult_,
            qOverload<QString, KelAPIResult::ResultState>(&KelAPIResult::displayResult));
}

void KLV100ConfMainWindow::buildConnectPage()
{
    connectContent_ = new ConnectFrame(this);
    connectConfigPage_ = new KelConfigPage(tr("No Connection"), connectContent_, tabWidget_);
    connectConfigPage_->hide();
    showResultsOf(connectContent_);
    connect(connectContent_, &ConnectFrame::disconSerialOnClose, this,
            &KLV100ConfMainWindow::requireDisconSerial);
}

void KLV100ConfMainWindow::buildFirmwarePage()
{
    firmwareContent_ = new FirmwareContent(nullptr);
    // Parented to the Firmware holder, whose page() puts this page in its layout.
    firmwareConfigPage_ = new KelConfigPage(tr("Firmware Update"), firmwareContent_, firmwareTab_);
    showResultsOf(firmwareContent_);
    connect(firmwareContent_, &FirmwareContent::reReadRequired, this,
            &KLV100ConfMainWindow::reReadValues);
    connect(firmwareContent_, &FirmwareContent::pauseConnectionCheck, this,
            &KLV100ConfMainWindow::pauseConnectionCheck);
    connect(firmwareContent_, &FirmwareContent::signalFwXfrState, this,
            &KLV100ConfMainWindow::fwXfrStateInd);
}

void KLV100ConfMainWindow::buildAboutPage()
{
    aboutPage_ = new AboutPage(aboutTab_, versions_, !aboutWarning_);
    // The length is capped at the array size, so a driver version that fills the whole array
    // without a terminating zero is still read in bounds.
    aboutPage_->setDriverVersion100(QString::fromLatin1(
        g_driverVersion100, int(strnlen(g_driverVersion100, sizeof g_driverVersion100))));
    aboutPage_->setDriverVersionMT(QString::fromLatin1(
        g_driverVersionMT, int(strnlen(g_driverVersionMT, sizeof g_driverVersionMT))));
}

void KLV100ConfMainWindow::buildConsolePage()
{
    consoleContent_ = new ConsoleContent(this, versions_);
    consoleConfigPage_ = new KelConfigPage(tr("Console"), consoleContent_, tabWidget_);
    consoleConfigPage_->hide();
    connect(consoleContent_, &ConsoleContent::pauseConnectionCheck, this,
            &KLV100ConfMainWindow::pauseConnectionCheck);
    connect(consoleContent_, &ConsoleContent::reReadRequired, this,
            &KLV100ConfMainWindow::reReadValues);
}

AboutPage *KLV100ConfMainWindow::about()
{
    // page() builds the About page on the first call, so the returned pointer is set from then on;
    // firmwarePage and firmware work the same way.
    aboutTab_->page();
    return aboutPage_;
}

KelConfigPage *KLV100ConfMainWindow::firmwarePage()
{
    firmwareTab_->page();
    return firmwareConfigPage_;
}

FirmwareContent *KLV100ConfMainWindow::firmware()
{
    firmwareTab_->page();
    return firmwareContent_;
}

ConnectFrame *KLV100ConfMainWindow::connectFrame()
{
    // Built on first access; setConnectionState never adds this page to the tabs.
    if (!connectContent_) buildConnectPage();
    return connectContent_;
}

ConsoleContent *KLV100ConfMainWindow::console()
{
    if (!consoleContent_) buildConsolePage();
    return consoleContent_;
}

void KLV100ConfMainWindow::buildLayout(QWidget *central)
{
    sysInfo_ = new SysInfoDisplay(central);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(4);
    // Left to right: L1, L3, L0, L2. The index in lights_ follows the KLV200 bit of each light
    // (bit 0 is L0, bit 1 is L1, and so on), not its place on screen.
    bottom->addWidget(lights_[1]);
    bottom->addWidget(lights_[3]);
    bottom->addWidget(lights_[0]);
    bottom->addWidget(lights_[2]);
    bottom->addStretch();
    bottom->addWidget(apiResult_);

    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tabWidget_);
    column->addWidget(sysInfo_);
    column->addLayout(bottom);
    setCentralWidget(central);
}

void KLV100ConfMainWindow::startTimers()
{
    connectionPollTimer_ = new QTimer(this);
    // Starts at the slower connect interval; setConnectionState switches to kConnectedPollMs while
    // Connected.
    connectionPollTimer_->setInterval(kConnectPollMs);
    connect(connectionPollTimer_, &QTimer::timeout, this, &KLV100ConfMainWindow::pollForConnection);
    connectionPollTimer_->start();
    disconSerialOnClose_ = 0;
    ledPollTimer_ = new QTimer(this);
    ledPollTimer_->setInterval(kLedPollMs);
    // Only one LED poll is connected, chosen once by the family kind found at start.
    if (familyProfile().kind == FamilyKind::Klv100)
        connect(ledPollTimer_, &QTimer::timeout, this, &KLV100ConfMainWindow::pollForLEDs_KLV100);
    else
        connect(ledPollTimer_, &QTimer::timeout, this, &KLV100ConfMainWindow::pollForLEDs_KLV200);
    ledPollTimer_->start();
}

void KLV100ConfMainWindow::buildKeyboardHints()
{
    // kChordWord's terminating zero is skipped. Each letter is grabbed in lower case (Ctrl+k,
    // Ctrl+q, Ctrl+b) for the whole application, and the shortcut events reach event().
    for (char letter : kChordWord)
        if (letter)
            grabShortcut(QKeySequence(tr("Ctrl+") + QChar(letter).toLower()),
                         Qt::ApplicationShortcut);
    const char *hints[6] = {"z", "m", "u", "a", "p", "n"};
    for (int i = 0; i < 6; ++i)
        hintLabels_[i] = createHintLabel(hints[i], this);
}

void KLV100ConfMainWindow::setUpFrame()
{
    const QList<QImage> decodedIcon = takeDecodedWindowIcon();
    // The resource icon is used when start-up decoded no icon images.
    if (decodedIcon.isEmpty()) {
        setWindowIcon(QIcon(":/images/Kelvane.ico"));
    } else {
        QIcon icon;
        for (const QImage &image : decodedIcon)
            icon.addPixmap(QPixmap::fromImage(image));
        setWindowIcon(icon);
    }
    // Versions "03.00.07|03.00.07 " give the title "Kelset  ( 03.00.07_03.00.07 )".
    setWindowTitle(tr("Kelset") + "  ( " + QString(versions_).replace('|', '_') + ")");

    setFixedSize(kWindowWidth, kWindowHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        // Centred only when the desktop's height differs from the window's; on a desktop of
        // exactly that height the window manager places it.
        if (desktop.height() != kWindowHeight)
            move((desktop.width() - kWindowWidth) / 2, (desktop.height() - kWindowHeight) / 2);
    }
    setFocusPolicy(Qt::StrongFocus);
    if (g_stayOnTop) setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

void KLV100ConfMainWindow::connectSignals()
{
    connect(basicConfig_, &BasicConfig::reReadThresholds, configTab_,
            &ConfigurationTab::reReadValues);
    connect(this, &KLV100ConfMainWindow::connection, basicConfig_, &BasicConfig::updateConnection);
    connect(tabWidget_, &QTabWidget::currentChanged, this, &KLV100ConfMainWindow::updateAltOverlay);
    connect(configTab_, &ConfigurationTab::showPrevNextButtons, sysInfo_,
            &SysInfoDisplay::setButtonsVisible);
    connect(configTab_, &ConfigurationTab::enablePrevNextButtons, sysInfo_,
            &SysInfoDisplay::setButtonsEnabled);
    connect(sysInfo_, &SysInfoDisplay::previousClicked, this,
            &KLV100ConfMainWindow::previousClicked);
    connect(sysInfo_, &SysInfoDisplay::nextClicked, this, &KLV100ConfMainWindow::nextClicked);
    connect(configTab_, &ConfigurationTab::reReadRequired, this,
            &KLV100ConfMainWindow::reReadValues);
    connect(configTab_, &ConfigurationTab::thresholdsChanged, this,
            &KLV100ConfMainWindow::reReadThresholds);
    connect(configTab_, &ConfigurationTab::APIResult, apiResult_,
            qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
    showResultsOf(basicConfig_);
    // The other pages are wired as they are built.
}

void KLV100ConfMainWindow::reReadValues()
{
    configTab_->reReadValues();
    // The controller line is refreshed with the values, so versions read again after an upload
    // appear in the bar.
    sysInfo_->updateControllerLine();
    // A firmware page not built yet resets itself when it is first shown.
    if (firmwareContent_) firmwareContent_->resetStatus();
}

void KLV100ConfMainWindow::pollForConnection()
{
    int connected = 0;
    char list[1024] = {0};
    // The driver is given 1023 bytes of the 1024, so the last byte stays zero and the text always
    // ends. A failed read counts the same as nothing connected.
    const bool present = get_connected_screens(&connected, list, 1023) == 0 && connected != 0;
    if (!present) {
        noOwnController();
        return;
    }

    // Only the first entry decides whether this is the bootloader.
    const QStringList entries = QString::fromLatin1(list).split(',', Qt::SkipEmptyParts);
    bool bootloader = false;
    if (!entries.isEmpty()) {
        for (const QString &token : bootloaderTokens())
            if (entries.first().compare(token, Qt::CaseInsensitive) == 0) bootloader = true;
    } else {
        // A connection without an entry: the driver's directories tell.
        const int family = familyProfile().family;
        // With no entry to read, the probes decide: a bootloader probe wins, and neither probe
        // succeeding means no controller of our own.
        if (probe_bootloader(family) == 0)
            bootloader = true;
        else if (probe_device(family) != 0) {
            noOwnController();
            return;
        }
    }

    // The pages, the lights and the statistics object were made for the
    // family found at start-up: a controller of another family gets none of
    // them, only the advice to start again.
    const int family = familyProfile().family;
    // An entry is listed, yet neither our device nor our bootloader answers the probes: the
    // controller belongs to another family. The case with no entry was settled above.
    if (!entries.isEmpty() && probe_device(family) != 0 && probe_bootloader(family) != 0) {
        enterOtherFamily();
        return;
    }

    if (bootloader) {
        // Tabs are rebuilt only on a change; otherwise the user's current tab and page are kept.
        if (state_ != Bootloader) {
            setConnectionState(Bootloader);
            basicConfig_->updateConnection("_BL");
        }
        return;
    }
    // WizardMode is kept: a poll that finds the application does not pull the window back to the
    // Connected tab set.
    if (state_ == Connected || state_ == WizardMode) return;
    const char *name = familyProfile().name;
    // Without a name nothing changes and the next poll tries again.
    if (!name) {
        fprintf(stderr, "device type error\n");
        return;
    }
    setConnectionState(Connected);
    basicConfig_->updateConnection(name);
}

// The other driver's list is read only while ours shows nothing, so that a
// connected window polls no more than before.
void KLV100ConfMainWindow::noOwnController()
{
    // Reached only when our own list is empty or unreadable, so a connected window never reads the
    // other driver's list.
    const int other = familyProfile().otherDriverFamily;
    int connected = 0;
    // Only the count is read: no buffer is passed for the list.
    if (get_family_connected_screens(other, &connected, nullptr, 0) == 0 && connected != 0)
        enterOtherFamily();
    else
        enterNoController();
}

void KLV100ConfMainWindow::enterOtherFamily()
{
    // Repeated polls that see the other family leave the tabs and the notice alone.
    if (state_ == NoController && otherFamily_) return;
    setConnectionState(NoController);
    basicConfig_->updateConnection("NoDevice");
    // Set after setConnectionState, which clears the flag.
    otherFamily_ = true;
    // With nothing found at start there is no family to speak of.
    sysInfo_->setControllerNotice(
        controllerAtStart_
            ? tr("A controller of another family was connected: please restart Kelset.")
            : tr("A controller was connected: please restart Kelset."));
}

void KLV100ConfMainWindow::enterNoController()
{
    // Rebuilds when coming from another state, or when the other-family notice is shown, so the
    // notice gives way to the controller line.
    if (state_ != NoController || otherFamily_) {
        setConnectionState(NoController);
        basicConfig_->updateConnection("NoDevice");
    }
}

void KLV100ConfMainWindow::setConnectionState(int newState)
{
    state_ = newState;
    otherFamily_ = false;
    if (tabWidget_->indexOf(aboutTab_) >= 0) tabWidget_->setCurrentWidget(aboutTab_);
    // clear only removes the tabs; the pages stay children of the window and are added again as
    // needed.
    tabWidget_->clear();
    sysInfo_->setButtonsVisible(false);
    sysInfo_->setButtonsEnabled(false, false);
    switch (state_) {
    case Bootloader:
        tabWidget_->addTab(firmwareTab_, tr("Firmware &Update"));
        tabWidget_->addTab(aboutTab_, tr("&About"));
        break;
    case Connected:
        tabWidget_->addTab(basicConfigPage_, tr("Install Wi&zard"));
        tabWidget_->addTab(manualSetupTab_, tr("&Manual Setup"));
        tabWidget_->addTab(firmwareTab_, tr("Firmware &Update"));
        tabWidget_->addTab(aboutTab_, tr("&About"));
        tabWidget_->setCurrentWidget(basicConfigPage_);
        // Values are read again each time the Connected set is built, including when the chord
        // rebuilds it.
        reReadValues();
        break;
    default:
        tabWidget_->addTab(aboutTab_, tr("&About"));
        tabWidget_->setCurrentWidget(aboutTab_);
        break;
    }
    connectionPollTimer_->setInterval(state_ == Connected ? kConnectedPollMs : kConnectPollMs);
    sysInfo_->updateControllerLine();
}

void KLV100ConfMainWindow::pollForLEDs_KLV200()
{
    if (g_ledPollSuspended) return;
    u16 word = 0;
    // When not Connected, during a transfer, or after a failed read, the word is 0: every light is
    // off and L0 reads "-".
    if (state_ == Connected && !firmwareTransferRunning() &&
        get_status_param(LedStatusWord, &word) != 0)
        word = 0;
    // Word 0x0B (bits 0, 1 and 3) gives L0 yellow with text "-", L1 green, L2 off and L3 yellow.
    setLight(0, kL0Texts[(word >> 4) & 7], (word & 1) ? Yellow : Off);
    setLight(1, lights_[1]->text(), (word & 2) ? Green : Off);
    setLight(2, lights_[2]->text(), (word & 4) ? Green : Off);
    setLight(3, lights_[3]->text(), (word & 8) ? Yellow : Off);
}

void KLV100ConfMainWindow::pollForLEDs_KLV100()
{
    if (state_ != Connected) return;
    if (firmwareTransferRunning()) {
        // During a transfer only L3 changes, to a red "-FWU-"; the other lights keep their last
        // state.
        setLight(3, "-FWU-", Red);
        return;
    }
    Look l3 = Off;
    ControllerStats *stats = g_controllerStats;
    if (stats && stats->pollingEnabled()) {
        SingleTouchData touch{};
        if (get_single_touch_data(reinterpret_cast<u8 *>(&touch)) == 0)
            setLight(1, lights_[1]->text(), (touch.status & 7) == 7 ? Green : Off);
        stats->captureRecord(ControllerStats::RecordLatest);
        l3 = stats->naeEvent() ? Red : Off;
        setLight(0, lights_[0]->text(), stats->eqeEvent() ? Red : Off);
        setLight(2, lights_[2]->text(), stats->nreEvent() ? Red : Off);
    }
    // The text is written on every poll, so the "-FWU-" from a transfer turns back into "Noise".
    setLight(3, tr("Noise"), l3);
    // The first KLV100 poll swaps the KLV200 texts from buildLights for the KLV100 ones and turns
    // every light off. This runs after the event lights above, so they read off on that poll.
    if (klv100FirstPoll_) {
        klv100FirstPoll_ = false;
        setLight(1, tr("Touch"), Off);
        setLight(3, tr("Noise"), Off);
        setLight(0, tr("Equalizing"), Off);
        setLight(2, tr("NR"), Off);
    }
}

void KLV100ConfMainWindow::reReadThresholds() {}

void KLV100ConfMainWindow::previousClicked()
{
    // Only in Connected, the one state whose tab set holds Manual Setup.
    if (state_ == Connected) configTab_->setCurrentIndex(configTab_->currentIndex() - 1);
}

void KLV100ConfMainWindow::nextClicked()
{
    if (state_ == Connected) configTab_->setCurrentIndex(configTab_->currentIndex() + 1);
}

void KLV100ConfMainWindow::setWizardMode(bool enable)
{
    // WizardMode takes setConnectionState's default branch: only the About tab and the connect
    // poll interval. pollForConnection then leaves it alone until setWizardMode(false).
    setConnectionState(enable ? WizardMode : Connected);
}

void KLV100ConfMainWindow::pauseConnectionCheck(bool pause)
{
    // start restarts a full interval, so the first check after a pause comes one interval later.
    if (pause)
        connectionPollTimer_->stop();
    else
        connectionPollTimer_->start();
}

void KLV100ConfMainWindow::requireDisconSerial(bool required)
{
    disconSerialOnClose_ = required;
}

void KLV100ConfMainWindow::updateAltOverlay()
{
    if (!altOverlay_) return;
}

void KLV100ConfMainWindow::altKeyPressed()
{
    altTimer_->start();
}

void KLV100ConfMainWindow::altOverlayTimedout()
{
    hideAltHints();
}

void KLV100ConfMainWindow::hideAltHints()
{
    for (QLabel *hint : hintLabels_)
        hint->hide();
    sysInfo_->hideHints();
    // Index 1 is Manual Setup in the Connected tab set.
    if (tabWidget_->currentIndex() == 1) configTab_->hideAltOverlay();
}

void KLV100ConfMainWindow::fwXfrStateInd(bool running)
{
    // The firmware tab stays enabled; pages outside the current set have index -1 and are skipped.
    for (QWidget *page :
         std::initializer_list<QWidget *>{basicConfigPage_, manualSetupTab_, aboutTab_}) {
        const int index = tabWidget_->indexOf(page);
        if (index >= 0) tabWidget_->setTabEnabled(index, !running);
    }
}

void KLV100ConfMainWindow::keyChord(const QString &key)
{
    // Compared with the upper-case letter, "Ctrl+K", as the shortcut's key sequence gives it as
    // text.
    auto is = [&](int i) { return key == tr("Ctrl+") + QChar(kChordWord[i]); };
    // K, then Q, then B turns the mode on. K, Q, Q, B does not, because the second Q clears step
    // 1. Q, K, B does not either, because K clears step 2.
    if (is(0)) {
        chordStep1_ = true;
        chordStep2_ = false;
    } else if (is(1)) {
        if (chordStep2_)
            chordStep1_ = false;
        else
            chordStep2_ = true;
    } else if (is(2)) {
        if (chordStep1_ && chordStep2_) {
            consoleTab_ = false;
            setAdvancedMode(1);
            // Applying the current state again rebuilds its tab set under advanced mode.
            setConnectionState(state_);
            if (tabWidget_->indexOf(manualSetupTab_) >= 0)
                tabWidget_->setCurrentWidget(manualSetupTab_);
        }
        chordStep1_ = chordStep2_ = false;
    }
}

bool KLV100ConfMainWindow::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        // Alt alone restarts the hint timer; a press with any other modifiers, or none, hides the
        // hints.
        if (key->modifiers() == Qt::AltModifier) {
            setFocus();
            delete altTimer_;
            altTimer_ = new QTimer(this);
            connect(altTimer_, &QTimer::timeout, this, &KLV100ConfMainWindow::altOverlayTimedout);
            altTimer_->start(kAltHintMs);
        } else {
            hideAltHints();
        }
    } else if (e->type() == QEvent::KeyRelease) {
        // Hints are hidden only once no modifier is held.
        if (static_cast<QKeyEvent *>(e)->modifiers() == Qt::NoModifier) hideAltHints();
    } else if (e->type() == QEvent::Shortcut) {
        // Each grabbed shortcut both advances the chord and restarts the hint timer.
        keyChord(static_cast<QShortcutEvent *>(e)->key().toString());
        altKeyPressed();
    }
    return QMainWindow::event(e);
}

void KLV100ConfMainWindow::closeEvent(QCloseEvent *event)
{
    // The serial service is stopped only after the Connect page has asked for it through
    // requireDisconSerial.
    if (disconSerialOnClose_) stop_serial_service(false);
    QMainWindow::closeEvent(event);
}
