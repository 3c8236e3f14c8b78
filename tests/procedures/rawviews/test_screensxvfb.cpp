// The calibration and the raw views as a user starts them, on a private X
// server with openbox: each covers the whole screen, full screen or
// maximised, on 16:9, 16:10 and 4:3 screens.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelsetrun.h"
#include "pagechecks.h"
#include "simmount.h"
#include "xvfbwm.h"

namespace
{

struct Screen {
    int width, height;
};

class ScreenCoverage : public ::testing::TestWithParam<Screen>
{
};

// Formats a rectangle as WIDTHxHEIGHT+X+Y, so a 1280x800 window at the origin reads
// "1280x800+0+0".
std::string rectText(const XRect &r)
{
    return std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) +
           "+" + std::to_string(r.y);
}

TEST_P(ScreenCoverage, ProceduresAndViewsCoverTheScreen)
{
    const Screen screen = GetParam();
    XvfbSession x(screen.width, screen.height);
    ASSERT_TRUE(x.ready()) << x.error();

    struct Case {
        std::vector<std::string> args;
        int family;
        bool fullScreen; // else maximised, with the window manager's frame
    };
    const Case cases[] = {
        {{"calibrate", "NO_CONFIRM"}, 200, true},
        {{"rawview"}, 100, false},
        {{"top", "rawview"}, 300, false},
    };
    // Each case starts its own kelset against its own simulated controller of that family, on the
    // one X session made for this screen size.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.back() + " on " + std::to_string(c.family));
        SimMount sim(simController(c.family));
        Proc kelset(
            kelsetSpec(sim, c.args, {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}}, 20));
        ASSERT_TRUE(kelset.started());

        XPlacement at;
        // `at` is printed whether or not coverage was reached, so a failure shows both where the
        // frame and where the client window ended up.
        const bool covered = x.waitForCoverage(kelset.pid(), at);
        EXPECT_TRUE(covered) << "frame " << rectText(at.frame) << ", window "
                             << rectText(at.client);
        // Only a full-screen case must have its client match the screen exactly; a maximised
        // window is checked for coverage alone, since the window manager's frame takes part of the
        // screen.
        if (c.fullScreen) {
            EXPECT_TRUE(at.client == x.screen()) << rectText(at.client);
        }
        // One screenshot per run: the KLV100 raw view on the 1280-wide screen, 1280x800 in these
        // cases.
        if (covered && c.family == 100 && screen.width == 1280)
            x.screenshot(shotPath("rawview_klv100_1280x800").toStdString());

        kelset.kill(SIGTERM);
        ProcResult r = kelset.wait();
        // kelset is expected to exit with status 0 after SIGTERM; its error output is shown if
        // not.
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenCoverage,
                         ::testing::Values(Screen{1920, 1080}, Screen{1280, 800},
                                           Screen{1024, 768}),
                         [](const ::testing::TestParamInfo<Screen> &info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
