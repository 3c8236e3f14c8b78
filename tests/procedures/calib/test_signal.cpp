// A terminating signal while the calibration asks whether to write its file:
// the question is closed unanswered, nothing of the fit is stored, the
// calibration is switched back on and the program ends. The signal ends the
// process, so the dialog runs in a child: this test program started again.
#include "calibrationdialog.h"
#include "kelctrl.h"
#include "procrun.h"
#include "signalholds.h"
#include "simcontrollers.h"
#include "simlog.h"
#include "simmount.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

namespace
{

const char kChildVariable[] = "KELSET_CALIBRATION_SIGNAL_CHILD";

[[noreturn]] void runChild()
{
    installSignalHandlers();
    select_device_family(FAMILY_200);
    CalibrationDialog dlg;
    QTimer watch;
    watch.setInterval(10);
    bool raised = false;
    QObject::connect(&watch, &QTimer::timeout, [&raised] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (raised || !box || !box->isVisible()) return;
        raised = true;
        raise(SIGTERM);
    });
    watch.start();
    QTimer::singleShot(0, &dlg, [&dlg] {
        while (dlg.storedPoints() < 9 && dlg.isVisible())
            QTest::mouseRelease(&dlg, Qt::LeftButton, {}, dlg.targetPosition(dlg.storedPoints()));
    });
    dlg.exec();
    // The held signal should have ended the program when the run returned.
    fputs("still running\n", stderr);
    fflush(stderr);
    _exit(3);
}

} // namespace

TEST(CalibrationSignal, TheOpenQuestionIsDroppedAndTheCalibrationSwitchedBackOn)
{
    if (getenv(kChildVariable)) runChild();
    SimMount sim(kSim200);
    std::filesystem::create_directories(sim.root() + "/etc");
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    sim.clearLog();
    ProcResult r = runProcess(
        {{self, "--gtest_filter=CalibrationSignal.*"},
         {{kChildVariable, "1"}, {"KELSET_SYSROOT", sim.root()}, {"QT_QPA_PLATFORM", "offscreen"}},
         "",
         30});
    EXPECT_EQ(r.status, 0) << r.err;
    // The child's own checks: the question did not stay open until closed.
    EXPECT_EQ(r.out.find("Failure"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("handling signal 15\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("kelset: cancelling the running procedure"), std::string::npos) << r.err;
    std::vector<std::string> cal;
    for (const std::string &w : settingWrites(sim))
        if (w.rfind("cal_", 0) == 0) cal.push_back(w);
    EXPECT_EQ(cal, (std::vector<std::string>{"cal_kernel=00", "cal_kernel=01"}));
    EXPECT_FALSE(std::filesystem::exists(sim.root() + "/etc/klv200_calibration.conf"));
}
