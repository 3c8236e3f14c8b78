// kelset calibrate as a shell runs it: the verb reaches the dialog, and a
// calibration that cannot be switched off ends at once with status 255 and
// the reason.
#include "kelsetrun.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "simstart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(CalibrateVerb, ClearFailureEndsAtOnceWithAFailure)
{
    SimMount sim(kSim200);
    mkdir((sim.root() + "/var").c_str(), 0755);
    mkdir((sim.root() + "/var/lock").c_str(), 0755);
    sim.inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write);
    sim.clearLog();
    ProcResult r = runProcess(kelsetSpec(sim, {"calibrate", "NO_INFO", "NO_CONFIRM"},
                                         {{"QT_QPA_PLATFORM", "offscreen"}}));
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_NE(r.err.find("kelset: the calibration could not be switched off (cal_kernel): "
                         "Input/output error\n"),
              std::string::npos)
        << r.err;
    std::vector<std::string> writes;
    for (const auto &e : sim.log())
        if (e.op == "write" && e.path.find("cal_") != std::string::npos)
            writes.push_back(e.path.substr(e.path.rfind('/') + 1) + "=" + e.bytes);
    EXPECT_EQ(writes, (std::vector<std::string>{"cal_kernel=00\n", "cal_kernel=01\n"}));
}
