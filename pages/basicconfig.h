// The Install Wizard steps page: a status line and four numbered steps
// (Integration Tests, Basic Setup, Calibrate, Touch Test) run in order.
#pragma once

#include <QPixmap>
#include <QString>

#include "calibrationdialog.h"
#include "k2integtests.h"
#include "k2setupsensdialog.h"
#include "kelcontentframe.h"

class ControllerStats;
class QLabel;
class QPushButton;
class PressGuard;
class QHBoxLayout;
class QVBoxLayout;

class BasicConfig : public KelContentFrame
{
    Q_OBJECT
public:
    enum { StepCount = 4 };

    explicit BasicConfig(QWidget *parent = nullptr);

    void setPollSuspendFlag(bool *flag) { pollSuspend = flag; }
    void setVersions(const QString &versions);
    void setControllerStats(ControllerStats *stats);

    // The stamp every step press is measured against (process-wide).
    static PressGuard &lastStepTime();

    QLabel *statusLine() const { return statusLabel; }
    QLabel *arrow() const { return arrowLabel; }
    QLabel *stepLabel(int i) const { return stepLabels[i]; }
    QPushButton *stepButton(int i) const { return stepButtons[i]; }
    QLabel *stepText(int i) const { return stepTexts[i]; }
    K2IntegTests &integrationTests() { return integTests; }
    K2SetupSensDialog &basicSetup() { return setupDialog; }
    CalibrationDialog &calibration() { return calibrationDialog; }
    ControllerStats *controllerStats() const { return stats; }
    bool *pollSuspendFlag() const { return pollSuspend; }

public slots:
    // "KLV100", "KLV200", "KLV300", "_BL" or "NoDevice".
    void updateConnection(const char *name);

signals:
    void reReadThresholds();

private slots:
    void execIntegTestDialog();
    void execSenseDialog();
    void execCaliDialog();
    void execTestDialog();

private:
    void buildStatusLine();
    QVBoxLayout *buildStepColumn();
    QHBoxLayout *buildStepRow(int i, const QString &button, const QString &text);
    void buildArrow();
    void buildLayout(QVBoxLayout *column);
    void connectSteps();
    // What the step dialogs report, which their return values do not tell.
    void watchStepResults();
    void runStep(void (BasicConfig::*step)());
    void integrationTestStep();
    void basicSetupStep();
    void calibrateStep();
    void touchTestStep();
    void setSuspended(bool on);
    void setStepsEnabled(bool on);
    void setStatus(const QString &text, const char *colour);

    QLabel *statusLabel;
    QLabel *arrowLabel;
    QPixmap arrowPixmap;
    QLabel *stepLabels[StepCount];
    QPushButton *stepButtons[StepCount];
    QLabel *stepTexts[StepCount];
    K2IntegTests integTests;
    K2SetupSensDialog setupDialog;
    CalibrationDialog calibrationDialog;
    ControllerStats *stats = nullptr;
    bool *pollSuspend = nullptr;
    // What the calibration dialog reported during the current run.
    bool calibrationSetSeen_ = false;
    bool calibrationFailSeen_ = false;
};
