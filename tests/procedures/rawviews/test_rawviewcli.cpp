// kelset TOP RAWVIEW as a process: the MT view registers its buffer and asks
// for frames until it is ended.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "kelsetrun.h"
#include "modal.h"
#include "simcontrollers.h"
#include "waituntil.h"

using namespace rawtest;

TEST(RawViewCli, MtViewRunsUntilTerminated)
{
    SimMount sim(kSim200);
    Proc kelset(kelsetSpec(sim, {"top", "rawview"}, {{"QT_QPA_PLATFORM", "offscreen"}}));
    std::vector<std::string> next;
    waitUntil([&] { return (next = writesTo(sim, "raw_data_next")).size() >= 3; },
              std::chrono::seconds(5), std::chrono::milliseconds(50));
    kelset.kill(SIGTERM);
    ProcResult r = kelset.wait();
    ASSERT_GE(next.size(), 3u);
    EXPECT_EQ(next[0], "0000\n");
    EXPECT_EQ(next[2], "0002\n");
    auto mode = writesTo(sim, "raw_test_mode"); // start-up switches it off first
    EXPECT_NE(std::find(mode.begin(), mode.end(), "A5A5\n"), mode.end());
    EXPECT_EQ(r.status, 0);
}
