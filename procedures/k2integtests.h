// The full-screen Integration Tests: a timed sequence of checks on the
// controller and sensor, one state per tick, each shown on a result row, and
// a plain-text report for the clipboard.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>

#include "controllerswitch.h"

class ControllerStats;
class TestResultRow;

using IntegTestState = int;

struct IntegStateDescriptor {
    QString name;
    int id;
    int ticks;
    bool hasRow;
};

struct IntegRunEntry {
    int id = 0;
    int ticks = 0;
    int count = 0;
    TestResultRow *row = nullptr; // own row, the shared capture row, or null
    bool hasRow = false;
};

// The sequence's timings; tests shorten them so a run takes no real seconds.
struct IntegTimings {
    int stepMs = 1000;      // one tick
    int mtEndMs = 50;       // end-state touch poll, MT
    int klvEndMs = 200;     // end-state touch poll, KLV100
    int collectMs = 25;     // raw-frame collection
    int touchWaitMs = 1000; // pause after the closing touch
};

class K2IntegTests : public QDialog
{
    Q_OBJECT
public:
    enum { MtFirst = 0, MtDone = 12, KlvFirst = 13, KlvDone = 28 };

    explicit K2IntegTests(QWidget *parent = nullptr);
    ~K2IntegTests() override;

    void setShowDetails(bool on);
    void setControllerStats(ControllerStats *stats);
    void setVersions(const QString &versions);
    // The report the user chooses to copy also goes to standard output.
    void setReportToStdout(bool on) { reportToStdout_ = on; }

    QString buildReport() const;
    static int frameRateLimit(int family);
    static const std::map<int, IntegStateDescriptor> &mtDescriptors();
    static const std::map<int, IntegStateDescriptor> &klvDescriptors();
    // Panel corners for a screen of w x h with margin m.
    static QRect panelCorners(int w, int h, int m);

    // Timings of dialogs made from now on, and of this one.
    static void setDefaultTimings(const IntegTimings &t);
    static IntegTimings defaultTimings();
    void setTimings(const IntegTimings &t);

    // For the owner's checks and the tests.
    IntegTestState state() const { return state_; }
    const std::map<int, IntegRunEntry> &runEntries() const { return runMap; }
    TestResultRow *row(int id) const;
    QString message() const { return message_; }
    QString title() const;
    QString footer() const;
    static QString controllerId();
    QString appVersion() const { return appVersion_; }
    QString libraryVersion() const { return libraryVersion_; }
    ControllerStats *blackStatistics() const { return blackStats; }
    int panelMarginValue() const { return panelMargin; }
    QRect panel() const { return panelRect; }
    // Whether the last run ended in an end state (the report was offered).
    bool offeredReport() const { return offered_; }
    // The last run could not put a mode back (said on standard error).
    bool restoreFailed() const { return restoreFailed_; }

public slots:
    int exec() override;
    void collectNewRawData();

signals:
    // After each tick's action: the state that ran and its tick number.
    void tickDone(int state, int count);

private slots:
    void changeState();
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void prepareRun();
    void offerClipboardCopy();
    void clearRun();
    // Escape, and a terminating signal: the modes back, the dialog rejected.
    void cancelRun();
    void putBackModes();
    // A line under the rows, and in the report: what the run could not do.
    void noteOnScreen(const QString &line);
    // The controller went away during the check `during`: the run ends there.
    void stopForLostController(const QString &lost, const QString &during);
    bool endState();
    static void setControllerId(const QString &id);
    // The row's pending details onto the screen, when details are shown.
    void flushDetails(TestResultRow *row) const;

    // The two families' states (k2integmttests.cpp, k2integklvtests.cpp).
    friend struct IntegMtSteps;
    friend struct IntegKlvSteps;

    std::map<int, IntegRunEntry> runMap;
    ControllerStats *whiteStats = nullptr;
    ControllerStats *blackStats = nullptr;
    bool captureBlack = false;
    IntegTestState state_ = 0;
    QTimer *stepTimer;
    QTimer collectTimer;
    bool showDetails = false;
    QRect panelRect, titleRect, messageRect, footerRect;
    QString message_;
    int panelMargin = 0;
    QString libraryVersion_, appVersion_;

    IntegTimings timings_;
    bool offered_ = false;
    bool reportToStdout_ = false;
    bool restoreFailed_ = false;
    bool lost_ = false;      // the controller went away; the run stopped
    bool rawModeOn_ = false; // a switch of the captures' raw mode took
    // The KLV100 raw mode of the captures, the MT test mode of Noise
    // Detection 2: put back however the run ends.
    ControllerSwitch switch_;
};

// SENSOR_TEST: the dialog for the found family; 0, or -1 when a mode could
// not be put back.
int runSensorTestVerb(const QStringList &args);
