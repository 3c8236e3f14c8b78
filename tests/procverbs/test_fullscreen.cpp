// SENSOR_TEST and SETUP cover the whole screen, under a window manager, on
// screens of 16:9, 16:10 and 4:3.
#include "kelsetproc.h"
#include "xsession.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace
{

// Starts kelset with SENSOR_TEST and then SETUP, against simulated 200 and 100 controllers, inside
// an X session sized to each parameter screen. For each run it waits for the process's window to
// become viewable. It then requires the geometry to be exactly the screen at 0,0 on 15 consecutive
// polls. On family 200 at 1920 wide, it saves a screenshot per verb. Finally it stops kelset with
// SIGTERM and expects exit status 0.
struct Screen {
    int width, height;
};
// Lets gtest print a Screen parameter as WxH.
void PrintTo(const Screen &s, std::ostream *os)
{
    *os << s.width << "x" << s.height;
}

class FullScreen : public ::testing::TestWithParam<Screen>
{
};

TEST_P(FullScreen, ProceduresCoverTheScreen)
{
    const Screen s = GetParam();
    XSession x(s.width, s.height);
    ASSERT_TRUE(x.ok()) << x.error();
    for (std::string family : {"200", "100"}) {
        SimMount sim({"--controller", family});
        for (const char *verb : {"SENSOR_TEST", "SETUP"}) {
            SCOPED_TRACE(family + " " + verb);
            Proc kelset(
                kelsetSpec(sim, {verb}, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}));
            ASSERT_TRUE(kelset.started());
            unsigned long w = 0;
            // The assignment inside the predicate keeps the found window in w for the geometry
            // checks. On a timeout, the child's stderr is shown.
            ASSERT_TRUE(XSession::waitFor(
                [&] { return (w = x.windowOf(kelset.pid())) && x.viewable(w); }, 15))
                << kelset.finish(0).err;
            // The window manager places it after mapping: it must end up over
            // the whole screen and stay there.
            int gx = 0, gy = 0, gw = 0, gh = 0, still = 0;
            auto whole = [&] {
                return x.geometry(w, gx, gy, gw, gh) && gx == 0 && gy == 0 && gw == s.width &&
                       gh == s.height;
            };
            // Any poll away from the full screen resets still to 0, so a window that moves after
            // being placed fails.
            EXPECT_TRUE(
                XSession::waitFor([&] { return (still = whole() ? still + 1 : 0) >= 15; }, 10))
                << "at " << gx << "," << gy << " size " << gw << "x" << gh;
            if (family == "200" && s.width == 1920) {
                mkdir(SHOTS_DIR, 0755);
                x.screenshot(std::string(SHOTS_DIR) + "/fullscreen_" + verb + ".png");
            }
            kelset.kill(SIGTERM);
            ProcResult r = kelset.finish(10);
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

// The generator gives cases names such as 1920x1080.
INSTANTIATE_TEST_SUITE_P(Screens, FullScreen,
                         ::testing::Values(Screen{1920, 1080}, Screen{1280, 800},
                                           Screen{1024, 768}),
                         [](const auto &info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
