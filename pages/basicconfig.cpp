/*
 * Builds the Install Wizard page: a status line, four numbered step rows each with a button, and
 * an arrow image beside them. The constructor has to build the widgets before updateConnection()
 * and the connections can use them. updateConnection() turns all four step buttons on or off by
 * device name. Each button reaches runStep(), which passes the step, the step buttons and the
 * shared press stamp to runGuardedAction, and turns KLV100 statistics polling off around the step.
 * The steps run modal dialogs and then emit APIResult and reReadThresholds. The calibration flags
 * are set by the lambda in watchStepResults() and read by calibrateStep().
 */
#include "basicconfig.h"

#include "familyprofile.h"
#include "kelctrl.h"
#include "kelsettingspage.h"
#include "processstate.h"
#include "shownbytes.h"
#include "startimages.h"
#include "touchtest.h"

#include <QBitmap>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace
{

// Shows a blocking Critical box whose only button is Ok, with removeCloseButton applied, and
// returns once it is dismissed.
void criticalBox(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    // What another program or a file name said is shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    removeCloseButton(box);
    box.exec();
}

// Each of these is the status label's whole style sheet, passed as setStatus()'s colour. Red is
// used only for states that also turn the steps off.
const char *const kBlack = "QLabel { background-color : white; color : black; }";
const char *const kRed = "QLabel { background-color : white; color : red; }";

} // namespace

// A function-local static is made on first call, so every BasicConfig instance shares this one
// stamp.
PressGuard &BasicConfig::lastStepTime()
{
    static PressGuard guard;
    return guard;
}

// Order matters: statusLabel must exist before buildStepColumn() adds it, and the buttons must
// exist before updateConnection() and connectSteps() touch them.
BasicConfig::BasicConfig(QWidget *parent)
    : KelContentFrame(parent), integTests(nullptr), setupDialog(nullptr), calibrationDialog(nullptr)
{
    buildStatusLine();
    QVBoxLayout *column = buildStepColumn();
    buildArrow();
    buildLayout(column);
    // "--" contains no "_BL" and is not "NoDevice", so the page starts with black text naming "--"
    // and all steps on.
    updateConnection("--");
    // Stamps the shared guard at construction, so presses are measured from when the page was
    // built.
    lastStepTime().stamp();
    connectSteps();
    watchStepResults();
}

void BasicConfig::buildStatusLine()
{
    statusLabel = new QLabel(tr("connected label"));
    statusLabel->setWordWrap(true);
    statusLabel->setMinimumSize(500, 30);
    statusLabel->setAlignment(Qt::AlignCenter);
    QFont statusFont = statusLabel->font();
    statusFont.setPointSize(11);
    statusLabel->setFont(statusFont);
}

QVBoxLayout *BasicConfig::buildStepColumn()
{
    // Arrays are indexed by step, 0 to 3. The '&' before each number gives Alt+1 to Alt+4.
    const QString buttons[StepCount] = {tr("&1. Integration Tests"), tr("&2. Basic Setup"),
                                        tr("&3. Calibrate"), tr("&4. Touch Test")};
    const QString texts[StepCount] = {
        tr("Run Integration Tests to verify the\nsensor and controller integration."),
        tr("Run Basic Setup and follow the onscreen instructions to configure sensitivity and "
           "sensor orientation."),
        tr("Run Calibrate and follow the onscreen instructions to calibrate the sensor to the "
           "display."),
        tr("Run Touch Test to verify the sensor and controller performance.")};

    auto *column = new QVBoxLayout;
    column->addStretch();
    // Centred by its text: a label aligned in the layout keeps its narrow
    // hint and cuts the wrapped second line.
    column->addWidget(statusLabel);
    column->addStretch();
    // A stretch follows every row, so spare height is shared evenly between the status line and
    // the rows.
    for (int i = 0; i < StepCount; ++i) {
        column->addLayout(buildStepRow(i, buttons[i], texts[i]));
        column->addStretch();
    }
    return column;
}

// Fills slot i of the three widget arrays, so i must be below StepCount. For i = 2 the label reads
// "Step 3".
QHBoxLayout *BasicConfig::buildStepRow(int i, const QString &button, const QString &text)
{
    stepLabels[i] = new QLabel(tr("Step %1").arg(i + 1));
    QFont f = stepLabels[i]->font();
    f.setPointSize(14);
    // Qt 4's weight 63 is Qt 6's DemiBold.
    f.setWeight(QFont::DemiBold);
    stepLabels[i]->setFont(f);
    stepLabels[i]->setAlignment(Qt::AlignTop);

    stepTexts[i] = new QLabel(text);
    stepTexts[i]->setWordWrap(true);
    stepTexts[i]->setMinimumWidth(250);
    stepTexts[i]->setAlignment(Qt::AlignTop);

    stepButtons[i] = new QPushButton(button);
    stepButtons[i]->setMinimumSize(168, 47);

    auto *row = new QHBoxLayout;
    // Stretches on both ends centre the label, text and button group, with 30 px between its
    // parts.
    row->addStretch();
    row->addWidget(stepLabels[i], 0, Qt::AlignTop);
    row->addSpacing(30);
    row->addWidget(stepTexts[i], 0, Qt::AlignTop);
    row->addSpacing(30);
    row->addWidget(stepButtons[i]);
    row->addStretch();
    return row;
}

void BasicConfig::buildArrow()
{
    // Read as the PNG it is: a reader left to find the format itself first
    // loads every image plugin to ask each whether it reads PNG.
    const QImage decoded = takeDecodedArrow();
    // A ready image from takeDecodedArrow() is used when it is not null. Otherwise the resource is
    // read here.
    if (!decoded.isNull()) {
        arrowPixmap = QPixmap::fromImage(decoded);
    } else {
        QImageReader reader(":/images/prog_arrow.png", "png");
        reader.setAutoDetectImageFormat(false);
        arrowPixmap = QPixmap::fromImageReader(&reader);
    }
    arrowLabel = new QLabel;
    arrowLabel->setPixmap(arrowPixmap);
    // The mask shapes the label to the image's opaque pixels. It is skipped when loading failed,
    // which leaves an empty label.
    if (!arrowPixmap.isNull()) arrowLabel->setMask(arrowPixmap.mask());
}

void BasicConfig::buildLayout(QVBoxLayout *column)
{
    // The arrow sits to the right of the step column, and the outer stretches centre the pair.
    auto *page = new QHBoxLayout;
    page->addStretch();
    page->addLayout(column);
    page->addWidget(arrowLabel);
    page->addStretch();
    setLayout(page);
}

void BasicConfig::connectSteps()
{
    // Button index matches step order. Each slot only picks the step that runStep() runs.
    connect(stepButtons[0], &QPushButton::clicked, this, &BasicConfig::execIntegTestDialog);
    connect(stepButtons[1], &QPushButton::clicked, this, &BasicConfig::execSenseDialog);
    connect(stepButtons[2], &QPushButton::clicked, this, &BasicConfig::execCaliDialog);
    connect(stepButtons[3], &QPushButton::clicked, this, &BasicConfig::execTestDialog);
}

void BasicConfig::watchStepResults()
{
    // The dialog returns 1 for any fit, kept or discarded; what it reported
    // tells whether the calibration was really set.
    connect(&calibrationDialog, &CalibrationDialog::APIResult, this,
            [this](KelAPIResult::ResultState state) {
                // The flags are cleared at the start of each calibrateStep() run. A failure report
                // still counts even if a set report also arrived.
                if (state == KelAPIResult::CalibrationSet)
                    calibrationSetSeen_ = true;
                else if (state == KelAPIResult::CalibrationSetFailed ||
                         state == KelAPIResult::CalibrationClearFailed)
                    calibrationFailSeen_ = true;
            });
}

void BasicConfig::setVersions(const QString &versions)
{
    // Only the integration tests receive the versions.
    integTests.setVersions(versions);
}

void BasicConfig::setControllerStats(ControllerStats *s)
{
    // Null is allowed: runStep() checks stats before touching polling. The calibration dialog is
    // not given the statistics.
    stats = s;
    integTests.setControllerStats(s);
    setupDialog.setControllerStats(s);
}

void BasicConfig::setStatus(const QString &text, const char *colour)
{
    statusLabel->setText(text);
    statusLabel->setStyleSheet(colour);
}

void BasicConfig::setStepsEnabled(bool on)
{
    for (QPushButton *b : stepButtons)
        b->setEnabled(on);
}

void BasicConfig::updateConnection(const char *name)
{
    // A null name is treated as empty, which lands in the last branch and turns the steps on.
    // "KLV200_BL" gives the red bootloader text, while "KLV200" gives "Follow the steps below to
    // configure the KLV200 sensor and controller."
    const QString device = QString::fromLatin1(name ? name : "");
    if (device.contains("_BL")) {
        setStatus(tr("Connected to a bootloader device. Please go to firmware update."), kRed);
        setStepsEnabled(false);
    } else if (device == "NoDevice") {
        setStatus(tr("Unable to find a touch controller attached to a USB port..."), kRed);
        setStepsEnabled(false);
    } else {
        setStatus(tr("Follow the steps below to configure the ") + device +
                      tr(" sensor and controller."),
                  kBlack);
        setStepsEnabled(true);
    }
}

void BasicConfig::runStep(void (BasicConfig::*step)())
{
    // The KLV100 status lights read the controller through the statistics
    // object; a step needs the controller to itself.
    const bool klv100 = familyProfile().kind == FamilyKind::Klv100 && stats;
    QList<QWidget *> buttons;
    for (QPushButton *b : stepButtons)
        buttons.append(b);
    // The lambda captures by reference and calls the step through the member pointer. Polling
    // comes back on only after the step returns.
    runGuardedAction(lastStepTime(), buttons, [&] {
        if (klv100) stats->setPollingEnabled(false);
        (this->*step)();
        if (klv100) stats->setPollingEnabled(true);
    });
}

void BasicConfig::setSuspended(bool on)
{
    // With no flag given through setPollSuspendFlag(), this does nothing.
    if (pollSuspend) *pollSuspend = on;
}

void BasicConfig::execIntegTestDialog()
{
    runStep(&BasicConfig::integrationTestStep);
}
void BasicConfig::execSenseDialog()
{
    runStep(&BasicConfig::basicSetupStep);
}
void BasicConfig::execCaliDialog()
{
    runStep(&BasicConfig::calibrateStep);
}
void BasicConfig::execTestDialog()
{
    runStep(&BasicConfig::touchTestStep);
}

void BasicConfig::integrationTestStep()
{
    // Details are shown only in advanced mode. Only a failed restore is reported, and a clean run
    // emits nothing.
    integTests.setShowDetails(advancedMode() != 0);
    setSuspended(true);
    integTests.exec();
    setSuspended(false);
    if (integTests.restoreFailed()) emit APIResult(KelAPIResult::ControllerUpdateFailed);
}

void BasicConfig::basicSetupStep()
{
    // The KLV100 text leaves out palm rejection.
    const QString outcome =
        familyProfile().kind == FamilyKind::Klv100
            ? tr("On exit, the touch sensitivity and sensor orientation should be correct.\n\n")
            : tr("On exit, the touch sensitivity, palm rejection sensitivity and sensor "
                 "orientation should be correct.\n\n");
    QMessageBox box(
        QMessageBox::Information, tr("Basic Setup"),
        tr("This process will instruct you to touch a set of 5 targets at various locations on "
           "the sensor.\n\n") +
            tr("At any point the 'ESC' key will exit the process.\n\n") +
            tr("There are times in the process when no fingers should be in contact with the "
               "sensor, these instructions are indicated with RED text.\n\n") +
            tr("When you are instructed to touch the sensor, initially place a single finger on "
               "the sensor in the centre of target 1 displayed on the screen.") +
            tr("For the remaining 4 targets slide your finger along the displayed arrows on the "
               "screen towards the numbered target and hold on the target until instructed to "
               "release the touch from the screen.\n\n") +
            outcome + tr("All current settings will be lost during this process."),
        QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Ok);
    removeCloseButton(box);
    // Cancel, Escape and the window manager's close all answer Cancel.
    const bool run = box.exec() == QMessageBox::Ok;
    // The setup dialog runs only after Ok. The poll-suspend flag is held true for as long as it is
    // open.
    if (run) {
        setSuspended(true);
        setupDialog.exec();
        setSuspended(false);
    }
    // Emitted after Cancel too.
    emit reReadThresholds();
    // The step ends with a result whatever the answer; after a run it says
    // whether its writes took, which its Finished screen does not tell.
    const bool failed = run && (setupDialog.updateFailed() || setupDialog.restoreFailed());
    // After Cancel, run is false, so ControllerUpdated is emitted. After a run whose
    // restoreFailed() is true, ControllerUpdateFailed is emitted.
    emit APIResult(failed ? KelAPIResult::ControllerUpdateFailed : KelAPIResult::ControllerUpdated);
}

void BasicConfig::calibrateStep()
{
    emit APIResult(KelAPIResult::RootOperation);
    // Cleared before exec() so that reports from an earlier run cannot count.
    calibrationSetSeen_ = calibrationFailSeen_ = false;
    const int result = calibrationDialog.exec();
    // For example, exec() returning 1 with no CalibrationSet report gives CalibrationSetFailed.
    const bool set = result == 1 && calibrationSetSeen_ && !calibrationFailSeen_;
    emit APIResult(set ? KelAPIResult::CalibrationSet : KelAPIResult::CalibrationSetFailed);
}

void BasicConfig::touchTestStep()
{
    // Read before any check, and used only when the program is started.
    const int touches = tapscopeTouchCount();
    const std::string program = sysroot_path(kTapscopeProgram);
    std::string device, reason;
    bool ran = false;
    if (!QFileInfo::exists(QString::fromStdString(program))) {
        criticalBox(this, tr("Touch Test"),
                    tr("Test Application missing: ") + QString::fromLatin1(kTapscopeProgram));
    } else if (!findTouchDevice(familyProfile().family, &device, &reason)) {
        criticalBox(this, tr("Find Device"),
                    tr("Can't find a KLV200/KLV300 connected\n") + QString::fromUtf8(reason));
    } else {
        // As root Tapscope runs directly, otherwise through the front-end;
        // the GUI waits until it ends. Its standard error is kept for the
        // window, where a failure to start must be seen.
        std::string errors;
        const int status =
            run_privileged(tapscopeCommandLine(touches, device), RUN_COLLECT_STDERR, &errors);
        // Saved right away, because the string and stderr calls below may change errno. It is read
        // only when status is negative.
        const int runErrno = errno;
        if (!errors.empty()) {
            // The collected text is written to stderr, with a newline added if it lacks one.
            const std::string shown = shownLines(errors);
            fwrite(shown.data(), 1, shown.size(), stderr);
            if (shown.back() != '\n') fputc('\n', stderr);
        }
        // Any non-zero status is logged with its code before a box is chosen.
        if (status != 0) fprintf(stderr, ">>> Touch Test Error : exit code %d\n", status);
        if (status < 0) {
            // When privilege_prefix() yields nothing, the box says no front-end is installed
            // instead of giving the system error.
            const QString why = privilege_prefix() ? QString::fromLocal8Bit(strerror(runErrno))
                                                   : tr("no privilege front-end is installed");
            criticalBox(this, tr("Touch Test"),
                        tr("Error running the test application as root\n") + why);
        } else if (status > 0) {
            // A front-end that refused, or Tapscope ending with an error, is a
            // test that did not run.
            criticalBox(this, tr("Touch Test"),
                        tr("The test application failed:\n") +
                            QString::fromUtf8(tapscopeFailure(status, errors)));
        }
        ran = status == 0;
    }
    // Both signals go out on every branch. A missing program or device reports
    // ControllerUpdateFailed.
    emit reReadThresholds();
    emit APIResult(ran ? KelAPIResult::ControllerUpdated : KelAPIResult::ControllerUpdateFailed);
}
