// Kelset's main window: the tabs that suit the connection state, the
// information bar, four status lights and the result banner.
#pragma once

#include <QMainWindow>
#include <QString>

class AboutPage;
class BasicConfig;
class ConfigurationTab;
class ConnectFrame;
class ConsoleContent;
class DeferredPage;
class FirmwareContent;
class KelAPIResult;
class KelConfigPage;
class KelContentFrame;
class QCloseEvent;
class QEvent;
class QLabel;
class QStyle;
class QTabWidget;
class QTimer;
class SysInfoDisplay;

class KLV100ConfMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    enum ConnectionState {
        NotPolled = 0,
        NoController = 1,
        Bootloader = 2,
        Connected = 3,
        WizardMode = 4,
    };
    static constexpr int kConnectPollMs = 500;
    static constexpr int kConnectedPollMs = 3000;
    static constexpr int kLedPollMs = 100;
    static constexpr int kAltHintMs = 10000;
    // The window's size is fixed.
    static constexpr int kWindowWidth = 780;
    static constexpr int kWindowHeight = 500;
    enum Look { Off, Green, Yellow, Red };

    KLV100ConfMainWindow();

    int connectionState() const { return state_; }
    bool otherFamilyConnected() const { return otherFamily_; }
    QTabWidget *tabs() const { return tabWidget_; }
    QTimer *connectionTimer() const { return connectionPollTimer_; }
    QTimer *ledTimer() const { return ledPollTimer_; }
    QLabel *light(int i) const { return lights_[i]; }
    Look lightLook(int i) const { return looks_[i]; }
    static QString lookStyle(Look look);
    KelConfigPage *wizardPage() const { return basicConfigPage_; }
    BasicConfig *wizard() const { return basicConfig_; }
    ConfigurationTab *manualSetup() const { return configTab_; }
    // Built the first time they are asked for, or when their tab is first
    // shown.
    AboutPage *about();
    KelConfigPage *firmwarePage();
    FirmwareContent *firmware();
    ConnectFrame *connectFrame();
    ConsoleContent *console();
    SysInfoDisplay *infoBar() const { return sysInfo_; }
    KelAPIResult *banner() const { return apiResult_; }
    bool serialDisconnectOnClose() const { return disconSerialOnClose_ != 0; }
    QTimer *altHintTimer() const { return altTimer_; }

signals:
    void connection(const char *name);

private slots:
    void reReadValues();
    void pollForConnection();
    void pollForLEDs_KLV200();
    void pollForLEDs_KLV100();
    // Where the Manual Setup pages' thresholdsChanged() arrives. Nothing the
    // window shows comes from the thresholds (each page re-reads its own), so
    // it does nothing; kept as the one place a change of them reaches the
    // window.
    void reReadThresholds();
    void previousClicked();
    void nextClicked();
    // Into WizardMode (About alone) and back to Connected: the receiver meant
    // for the KLV100 setup wizard's enableWizardMode(bool). Nothing builds that
    // wizard, so nothing connects here; kept, with its state, so that the
    // wizard can be wired in as it is.
    void setWizardMode(bool enable);
    void pauseConnectionCheck(bool pause);
    void requireDisconSerial(bool required);
    void updateAltOverlay();
    void altKeyPressed();
    void altOverlayTimedout();
    void fwXfrStateInd(bool running);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The constructor's steps, in the order it takes them.
    void buildLights();
    void buildPages();
    // A page's results shown on the banner.
    void showResultsOf(KelContentFrame *content);
    void buildConnectPage();
    void buildFirmwarePage();
    void buildConsolePage();
    void buildAboutPage();
    void buildLayout(QWidget *central);
    void startTimers();
    void buildKeyboardHints();
    void setUpFrame();
    void connectSignals();

    void setConnectionState(int newState);
    void enterNoController();
    void noOwnController();
    void enterOtherFamily();
    void keyChord(const QString &key);
    void hideAltHints();
    void setLight(int i, const QString &text, Look look);
    QLabel *makeLight(const char *name, const QString &text, Look look);

    int state_ = NotPolled;
    bool consoleTab_ = false;
    bool chordStep1_ = false;
    bool chordStep2_ = false;
    QString versions_;
    QTabWidget *tabWidget_;
    QStyle *tabStyle_;
    // Null until built: no tab set shows the connection and console pages,
    // and the firmware and About pages wait for their tabs.
    KelConfigPage *connectConfigPage_ = nullptr;
    ConnectFrame *connectContent_ = nullptr;
    ConfigurationTab *configTab_;
    KelConfigPage *firmwareConfigPage_ = nullptr;
    FirmwareContent *firmwareContent_ = nullptr;
    KelConfigPage *basicConfigPage_;
    BasicConfig *basicConfig_;
    KelConfigPage *consoleConfigPage_ = nullptr;
    ConsoleContent *consoleContent_ = nullptr;
    AboutPage *aboutPage_ = nullptr;
    bool aboutWarning_ = false;
    // What the tab widget holds for Manual Setup, Firmware Update and About:
    // each page goes into its holder when its tab is first shown, so that the
    // first tab shows without the others being laid out.
    DeferredPage *manualSetupTab_;
    DeferredPage *firmwareTab_;
    DeferredPage *aboutTab_;
    SysInfoDisplay *sysInfo_;
    KelAPIResult *apiResult_;
    QTimer *connectionPollTimer_;
    QTimer *ledPollTimer_;
    int disconSerialOnClose_ = 0;
    QTimer *altTimer_;
    QLabel *lights_[4];
    Look looks_[4];
    QLabel *hintLabels_[6];
    bool altOverlay_ = false;
    bool klv100FirstPoll_ = true;
    // No tabs offered: the connected controller is not of the current family.
    bool otherFamily_ = false;
    // A controller of the current family, in either mode, when the window was built.
    bool controllerAtStart_ = false;
};
