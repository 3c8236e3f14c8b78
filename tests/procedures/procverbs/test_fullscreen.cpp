// SENSOR_TEST and SETUP cover the whole screen, under a window manager, on
// screens of 16:9, 16:10 and 4:3.
#include "kelsetrun.h"
#include "xvfbwm.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace
{

// Screen size in pixels for one instantiation; PrintTo makes gtest show it as, for example,
// 1920x1080.
struct Screen {
    int width, height;
};
void PrintTo(const Screen &s, std::ostream *os)
{
    *os << s.width << "x" << s.height;
}

// Writes a rectangle in X geometry form, width x height + x + y: a 1920 by 1080 rectangle at the
// origin gives "1920x1080+0+0". It is used only in failure messages.
std::string rectText(const XRect &r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
           "+" + std::to_string(r.y);
}

class FullScreen : public ::testing::TestWithParam<Screen>
{
};

TEST_P(FullScreen, ProceduresCoverTheScreen)
{
    const Screen s = GetParam();
    XvfbSession x(s.width, s.height);
    ASSERT_TRUE(x.ready()) << x.error();
    // Both verbs of a family run against one SimMount, one after the other. Each verb gets its own
    // kelset process, which is ended before the next one starts.
    for (std::string family : {"200", "100"}) {
        SimMount sim(simController(family));
        for (const char *verb : {"SENSOR_TEST", "SETUP"}) {
            SCOPED_TRACE(family + " " + verb);
            Proc kelset(kelsetSpec(sim, {verb},
                                   {{"DISPLAY", x.display()},
                                    {"QT_QPA_PLATFORM", "xcb"},
                                    // Qt's start-up notes would mix into the streams.
                                    {"WAYLAND_DISPLAY", kUnset},
                                    {"XDG_RUNTIME_DIR", sim.root()}},
                                   20));
            ASSERT_TRUE(kelset.started());
            XPlacement at;
            // waitForCoverage fills at with the frame and client rectangles it found for kelset's
            // pid, so both can be printed when coverage never comes.
            EXPECT_TRUE(x.waitForCoverage(kelset.pid(), at))
                << "frame " << rectText(at.frame) << ", window " << rectText(at.client);
            // The client area itself must equal the whole screen, not just the window manager's
            // frame.
            EXPECT_TRUE(at.client == x.screen()) << rectText(at.client);
            // One screenshot per verb: family 200 on the 1920-wide screen only. mkdir's result is
            // ignored, so a directory that already exists does not stop the shot.
            if (family == "200" && s.width == 1920) {
                mkdir(SHOTS_DIR, 0755);
                x.screenshot(std::string(SHOTS_DIR) + "/fullscreen_" + verb + ".png");
            }
            // The window is ended with SIGTERM and must still exit with status 0.
            kelset.kill(SIGTERM);
            ProcResult r = kelset.finish(10);
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, FullScreen,
                         ::testing::Values(Screen{1920, 1080}, Screen{1280, 800},
                                           Screen{1024, 768}),
                         [](const auto &info) {
                             // Each case is named by its screen size, giving names such as
                             // Screens/FullScreen.ProceduresCoverTheScreen/1280x800.
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
