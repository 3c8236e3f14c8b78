#include "klv100confmainwindow.h"

#include "aboutpage.h"
#include "basicconfig.h"
#include "configurationtab.h"
#include "connectframe.h"
#include "consolecontent.h"
#include "controllerstats.h"
#include "firmwarecontent.h"
#include "kelapiresult.h"
#include "kelcontentframe.h"
#include "kelctrl.h"
#include "processstate.h"
#include "sysinfodisplay.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QShortcutEvent>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace
{

// The advanced-information chord: Ctrl plus each letter, in this order.
const char kChordWord[] = "KQB";

const char *const kL0Texts[8] = {"-", "FirstTouch", "Noise", "Fault", "Equalizing", "5", "6", "7"};

const QStringList &bootloaderTokens()
{
    static const QStringList tokens = {"SERIAL-BL", "USB100-BL", "USB200-BL", "USB300-BL",
                                       "USB-BL"};
    return tokens;
}

// Made once for the whole program from the first light's font.
const QFont &lightFont(const QFont &base)
{
    static const QFont font = [&] {
        QFont f = base;
        f.setBold(true);
        f.setPointSize(8);
        return f;
    }();
    return font;
}

} // namespace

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
    if (lights[i]->text() != text) lights[i]->setText(text);
    if (looks[i] != look) {
        looks[i] = look;
        lights[i]->setStyleSheet(lookStyle(look));
    }
}

KLV100ConfMainWindow::KLV100ConfMainWindow() : QMainWindow(nullptr)
{
    // Built as the 10-second hint timer that an Alt press makes, so that a
    // shortcut restarting it never starts a zero-interval timer.
    altTimer = new QTimer(this);
    altTimer->setInterval(AltHintMs);
    connect(altTimer, &QTimer::timeout, this, &KLV100ConfMainWindow::altOverlayTimedout);
    apiResult = new KelAPIResult(this);

    auto *central = new QWidget(this);
    const Look built[4] = {Yellow, Green, Green, Yellow};
    lights[0] = makeLight("L0", tr("Fault"), built[0]);
    lights[1] = makeLight("L1", tr("Touch"), built[1]);
    lights[2] = makeLight("L2", "-", built[2]);
    lights[3] = makeLight("L3", tr("Palm"), built[3]);
    for (int i = 0; i < 4; ++i)
        looks[i] = built[i];

    tabWidget = new QTabWidget(central);
    tabWidget->setStyleSheet("QTabBar::tab { height: 30px; }");

    const QString versions = versionsText();

    connectContent = new ConnectFrame(this);
    connectConfigPage = new KelConfigPage(tr("No Connection"), connectContent, tabWidget);

    configTab = new ConfigurationTab(this);
    configTab->setControllerStats(g_controllerStats);

    firmwareContent = new FirmwareContent(nullptr);
    firmwareConfigPage = new KelConfigPage(tr("Firmware Update"), firmwareContent, tabWidget);

    basicConfig = new BasicConfig(this);
    basicConfigPage = new KelConfigPage(tr("Install Wi&zard"), basicConfig, tabWidget);
    basicConfig->setControllerStats(g_controllerStats);
    basicConfig->setVersions(versions);
    basicConfig->setPollSuspendFlag(&g_ledPollSuspended);

    consoleContent = new ConsoleContent(this, versions);
    consoleConfigPage = new KelConfigPage(tr("Console"), consoleContent, tabWidget);

    aboutPage = new AboutPage(tabWidget, versions);
    aboutPage->setDriverVersion100(QString::fromLatin1(
        g_driverVersion100, int(strnlen(g_driverVersion100, sizeof g_driverVersion100))));
    aboutPage->setDriverVersionMT(QString::fromLatin1(
        g_driverVersionMT, int(strnlen(g_driverVersionMT, sizeof g_driverVersionMT))));

    // Pages outside the current tab set are plain children here; they must
    // not show through over the tabs.
    for (QWidget *page :
         std::initializer_list<QWidget *>{connectConfigPage, configTab, firmwareConfigPage,
                                          basicConfigPage, consoleConfigPage, aboutPage})
        page->hide();

    sysInfo = new SysInfoDisplay(central);

    auto *bottom = new QHBoxLayout;
    bottom->setContentsMargins(2, 2, 2, 2);
    bottom->setSpacing(4);
    bottom->addWidget(lights[1]);
    bottom->addWidget(lights[3]);
    bottom->addWidget(lights[0]);
    bottom->addWidget(lights[2]);
    bottom->addStretch();
    bottom->addWidget(apiResult);

    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(tabWidget);
    column->addWidget(sysInfo);
    column->addLayout(bottom);
    setCentralWidget(central);

    connectionPollTimer = new QTimer(this);
    connectionPollTimer->setInterval(ConnectPollMs);
    connect(connectionPollTimer, &QTimer::timeout, this, &KLV100ConfMainWindow::pollForConnection);
    connectionPollTimer->start();
    disconSerialOnClose = 0;
    ledPollTimer = new QTimer(this);
    ledPollTimer->setInterval(LedPollMs);
    if (get_device_family() == FAMILY_100)
        connect(ledPollTimer, &QTimer::timeout, this, &KLV100ConfMainWindow::pollForLEDs_KLV100);
    else
        connect(ledPollTimer, &QTimer::timeout, this, &KLV100ConfMainWindow::pollForLEDs_KLV200);
    ledPollTimer->start();

    // The first tab set is in place before the window is shown.
    pollForConnection();

    for (char letter : kChordWord)
        if (letter)
            grabShortcut(QKeySequence(tr("Ctrl+") + QChar(letter).toLower()),
                         Qt::ApplicationShortcut);
    const char *hints[6] = {"z", "m", "u", "a", "p", "n"};
    for (int i = 0; i < 6; ++i)
        hintLabels[i] = createHintLabel(hints[i], this);

    setWindowIcon(QIcon(":/images/Kelvane.ico"));
    setWindowTitle(tr("Kelset") + "  ( " + QString(versions).replace('|', '_') + ")");

    setFixedSize(780, 500);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->virtualGeometry();
        if (desktop.height() != 500)
            move((desktop.width() - 780) / 2, (desktop.height() - 500) / 2);
    }
    setFocusPolicy(Qt::StrongFocus);
    if (g_stayOnTop) setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);

    connect(basicConfig, &BasicConfig::reReadThresholds, configTab,
            &ConfigurationTab::reReadValues);
    connect(this, &KLV100ConfMainWindow::connection, basicConfig, &BasicConfig::updateConnection);
    connect(tabWidget, &QTabWidget::currentChanged, this, &KLV100ConfMainWindow::updateAltOverlay);
    connect(configTab, &ConfigurationTab::showPrevNextButtons, sysInfo,
            &SysInfoDisplay::setButtonsVisible);
    connect(configTab, &ConfigurationTab::enablePrevNextButtons, sysInfo,
            &SysInfoDisplay::setButtonsEnabled);
    connect(sysInfo, &SysInfoDisplay::previousClicked, this,
            &KLV100ConfMainWindow::previousClicked);
    connect(sysInfo, &SysInfoDisplay::nextClicked, this, &KLV100ConfMainWindow::nextClicked);
    connect(configTab, &ConfigurationTab::reReadRequired, this,
            &KLV100ConfMainWindow::reReadValues);
    connect(configTab, &ConfigurationTab::thresholdsChanged, this,
            &KLV100ConfMainWindow::reReadThresholds);
    connect(consoleContent, &ConsoleContent::pauseConnectionCheck, this,
            &KLV100ConfMainWindow::pauseConnectionCheck);
    connect(consoleContent, &ConsoleContent::reReadRequired, this,
            &KLV100ConfMainWindow::reReadValues);
    connect(configTab, &ConfigurationTab::APIResult, apiResult,
            qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
    for (KelContentFrame *page :
         std::initializer_list<KelContentFrame *>{connectContent, firmwareContent, basicConfig}) {
        connect(page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult), apiResult,
                qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
        connect(page, qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                apiResult,
                qOverload<QString, KelAPIResult::ResultState>(&KelAPIResult::displayResult));
    }
    connect(firmwareContent, &FirmwareContent::reReadRequired, this,
            &KLV100ConfMainWindow::reReadValues);
    connect(firmwareContent, &FirmwareContent::pauseConnectionCheck, this,
            &KLV100ConfMainWindow::pauseConnectionCheck);
    connect(firmwareContent, &FirmwareContent::signalFwXfrState, this,
            &KLV100ConfMainWindow::fwXfrStateInd);
    connect(connectContent, &ConnectFrame::disconSerialOnClose, this,
            &KLV100ConfMainWindow::requireDisconSerial);
}

void KLV100ConfMainWindow::reReadValues()
{
    configTab->reReadValues();
    sysInfo->updateControllerLine();
    firmwareContent->resetStatus();
}

void KLV100ConfMainWindow::pollForConnection()
{
    int connected = 0;
    char list[1024] = {0};
    const bool present = get_connected_screens(&connected, list, 1023) == 0 && connected != 0;
    if (!present) {
        if (state != NoController) {
            setConnectionState(NoController);
            basicConfig->updateConnection("NoDevice");
        }
        return;
    }

    const QStringList entries = QString::fromLatin1(list).split(',', Qt::SkipEmptyParts);
    bool bootloader = false;
    if (!entries.isEmpty()) {
        for (const QString &token : bootloaderTokens())
            if (entries.first().compare(token, Qt::CaseInsensitive) == 0) bootloader = true;
    } else {
        // A connection without an entry: the driver's directories tell.
        const int family = get_device_family();
        if (probe_bootloader(family) == 0)
            bootloader = true;
        else if (probe_device(family) != 0) {
            if (state != NoController) {
                setConnectionState(NoController);
                basicConfig->updateConnection("NoDevice");
            }
            return;
        }
    }

    if (bootloader) {
        if (state != Bootloader) {
            setConnectionState(Bootloader);
            basicConfig->updateConnection("_BL");
        }
        return;
    }
    if (state == Connected || state == WizardMode) return;
    const char *name = nullptr;
    switch (get_device_family()) {
    case FAMILY_100:
        name = "KLV100";
        break;
    case FAMILY_200:
        name = "KLV200";
        break;
    case FAMILY_300:
        name = "KLV300";
        break;
    default:
        fprintf(stderr, "device type error\n");
        return;
    }
    setConnectionState(Connected);
    basicConfig->updateConnection(name);
}

void KLV100ConfMainWindow::setConnectionState(int newState)
{
    state = newState;
    if (tabWidget->indexOf(aboutPage) >= 0) tabWidget->setCurrentWidget(aboutPage);
    tabWidget->clear();
    sysInfo->setButtonsVisible(false);
    sysInfo->setButtonsEnabled(false, false);
    switch (state) {
    case Bootloader:
        tabWidget->addTab(firmwareConfigPage, tr("Firmware &Update"));
        tabWidget->addTab(aboutPage, tr("&About"));
        break;
    case Connected:
        tabWidget->addTab(basicConfigPage, tr("Install Wi&zard"));
        tabWidget->addTab(configTab, tr("&Manual Setup"));
        tabWidget->addTab(firmwareConfigPage, tr("Firmware &Update"));
        tabWidget->addTab(aboutPage, tr("&About"));
        tabWidget->setCurrentWidget(basicConfigPage);
        reReadValues();
        break;
    default:
        tabWidget->addTab(aboutPage, tr("&About"));
        tabWidget->setCurrentWidget(aboutPage);
        break;
    }
    connectionPollTimer->setInterval(state == Connected ? ConnectedPollMs : ConnectPollMs);
    sysInfo->updateControllerLine();
}

void KLV100ConfMainWindow::pollForLEDs_KLV200()
{
    if (g_ledPollSuspended) return;
    u16 word = 0;
    if (state == Connected && !firmwareTransferRunning() && get_status_param(223, &word) != 0)
        word = 0;
    setLight(0, kL0Texts[(word >> 4) & 7], (word & 1) ? Yellow : Off);
    setLight(1, lights[1]->text(), (word & 2) ? Green : Off);
    setLight(2, lights[2]->text(), (word & 4) ? Green : Off);
    setLight(3, lights[3]->text(), (word & 8) ? Yellow : Off);
}

void KLV100ConfMainWindow::pollForLEDs_KLV100()
{
    if (state != Connected) return;
    if (firmwareTransferRunning()) {
        setLight(3, "-FWU-", Red);
        return;
    }
    Look l3 = Off;
    ControllerStats *stats = g_controllerStats;
    if (stats && stats->pollingEnabled()) {
        SingleTouchData touch{};
        if (get_single_touch_data(reinterpret_cast<u8 *>(&touch)) == 0)
            setLight(1, lights[1]->text(), (touch.status & 7) == 7 ? Green : Off);
        stats->captureRecord(ControllerStats::RecordLatest);
        l3 = stats->naeEvent() ? Red : Off;
        setLight(0, lights[0]->text(), stats->eqeEvent() ? Red : Off);
        setLight(2, lights[2]->text(), stats->nreEvent() ? Red : Off);
    }
    setLight(3, tr("Noise"), l3);
    if (klv100FirstPoll) {
        klv100FirstPoll = false;
        setLight(1, tr("Touch"), Off);
        setLight(3, tr("Noise"), Off);
        setLight(0, tr("Equalizing"), Off);
        setLight(2, tr("NR"), Off);
    }
}

void KLV100ConfMainWindow::reReadThresholds() {}

void KLV100ConfMainWindow::previousClicked()
{
    if (state == Connected) configTab->setCurrentIndex(configTab->currentIndex() - 1);
}

void KLV100ConfMainWindow::nextClicked()
{
    if (state == Connected) configTab->setCurrentIndex(configTab->currentIndex() + 1);
}

void KLV100ConfMainWindow::setWizardMode(bool enable)
{
    setConnectionState(enable ? WizardMode : Connected);
}

void KLV100ConfMainWindow::pauseConnectionCheck(bool pause)
{
    if (pause)
        connectionPollTimer->stop();
    else
        connectionPollTimer->start();
}

void KLV100ConfMainWindow::requireDisconSerial(bool required)
{
    disconSerialOnClose = required;
}

void KLV100ConfMainWindow::updateAltOverlay()
{
    if (!altOverlay) return;
}

void KLV100ConfMainWindow::altKeyPressed()
{
    altTimer->start();
}

void KLV100ConfMainWindow::altOverlayTimedout()
{
    hideAltHints();
}

void KLV100ConfMainWindow::hideAltHints()
{
    for (QLabel *hint : hintLabels)
        hint->hide();
    sysInfo->hideHints();
    if (tabWidget->currentIndex() == 1) configTab->hideAltOverlay();
}

void KLV100ConfMainWindow::fwXfrStateInd(bool running)
{
    for (QWidget *page : std::initializer_list<QWidget *>{basicConfigPage, configTab, aboutPage}) {
        const int index = tabWidget->indexOf(page);
        if (index >= 0) tabWidget->setTabEnabled(index, !running);
    }
}

void KLV100ConfMainWindow::keyChord(const QString &key)
{
    auto is = [&](int i) { return key == tr("Ctrl+") + QChar(kChordWord[i]); };
    if (is(0)) {
        chordStep1 = true;
        chordStep2 = false;
    } else if (is(1)) {
        if (chordStep2)
            chordStep1 = false;
        else
            chordStep2 = true;
    } else if (is(2)) {
        if (chordStep1 && chordStep2) {
            consoleTab = false;
            setAdvancedMode(1);
            setConnectionState(state);
            if (tabWidget->indexOf(configTab) >= 0) tabWidget->setCurrentWidget(configTab);
        }
        chordStep1 = chordStep2 = false;
    }
}

bool KLV100ConfMainWindow::event(QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->modifiers() == Qt::AltModifier) {
            setFocus();
            delete altTimer;
            altTimer = new QTimer(this);
            connect(altTimer, &QTimer::timeout, this, &KLV100ConfMainWindow::altOverlayTimedout);
            altTimer->start(AltHintMs);
        } else {
            hideAltHints();
        }
    } else if (e->type() == QEvent::KeyRelease) {
        if (static_cast<QKeyEvent *>(e)->modifiers() == Qt::NoModifier) hideAltHints();
    } else if (e->type() == QEvent::Shortcut) {
        keyChord(static_cast<QShortcutEvent *>(e)->key().toString());
        altKeyPressed();
    }
    return QMainWindow::event(e);
}

void KLV100ConfMainWindow::closeEvent(QCloseEvent *event)
{
    if (disconSerialOnClose) stop_serial_service(false);
    QMainWindow::closeEvent(event);
}
