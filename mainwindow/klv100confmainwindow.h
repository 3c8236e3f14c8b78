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
class FirmwareContent;
class KelAPIResult;
class KelConfigPage;
class QCloseEvent;
class QEvent;
class QLabel;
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
    enum { ConnectPollMs = 500, ConnectedPollMs = 3000, LedPollMs = 100, AltHintMs = 10000 };
    enum Look { Off, Green, Yellow, Red };

    KLV100ConfMainWindow();

    int connectionState() const { return state; }
    QTabWidget *tabs() const { return tabWidget; }
    QTimer *connectionTimer() const { return connectionPollTimer; }
    QTimer *ledTimer() const { return ledPollTimer; }
    QLabel *light(int i) const { return lights[i]; }
    Look lightLook(int i) const { return looks[i]; }
    static QString lookStyle(Look look);
    KelConfigPage *wizardPage() const { return basicConfigPage; }
    BasicConfig *wizard() const { return basicConfig; }
    ConfigurationTab *manualSetup() const { return configTab; }
    KelConfigPage *firmwarePage() const { return firmwareConfigPage; }
    FirmwareContent *firmware() const { return firmwareContent; }
    AboutPage *about() const { return aboutPage; }
    ConnectFrame *connectFrame() const { return connectContent; }
    ConsoleContent *console() const { return consoleContent; }
    SysInfoDisplay *infoBar() const { return sysInfo; }
    KelAPIResult *banner() const { return apiResult; }
    bool serialDisconnectOnClose() const { return disconSerialOnClose != 0; }
    QTimer *altHintTimer() const { return altTimer; }

signals:
    void connection(const char *name);

private slots:
    void reReadValues();
    void pollForConnection();
    void pollForLEDs_KLV200();
    void pollForLEDs_KLV100();
    void reReadThresholds();
    void previousClicked();
    void nextClicked();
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
    void setConnectionState(int newState);
    void keyChord(const QString &key);
    void hideAltHints();
    void setLight(int i, const QString &text, Look look);
    QLabel *makeLight(const char *name, const QString &text, Look look);

    int state = NotPolled;
    bool consoleTab = false;
    bool chordStep1 = false;
    bool chordStep2 = false;
    QTabWidget *tabWidget;
    KelConfigPage *connectConfigPage;
    ConnectFrame *connectContent;
    ConfigurationTab *configTab;
    KelConfigPage *firmwareConfigPage;
    FirmwareContent *firmwareContent;
    KelConfigPage *basicConfigPage;
    BasicConfig *basicConfig;
    KelConfigPage *consoleConfigPage;
    ConsoleContent *consoleContent;
    AboutPage *aboutPage;
    SysInfoDisplay *sysInfo;
    KelAPIResult *apiResult;
    QTimer *connectionPollTimer;
    QTimer *ledPollTimer;
    int disconSerialOnClose = 0;
    QTimer *altTimer;
    QLabel *lights[4];
    Look looks[4];
    QLabel *hintLabels[6];
    bool altOverlay = false;
    bool klv100FirstPoll = true;
};
