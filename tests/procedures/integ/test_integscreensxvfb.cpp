// SENSOR_TEST as a user starts it, full screen under openbox: the result rows
// stay inside the panel on 16:9, 16:10 and 4:3 screens.
#include <signal.h>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kelsetrun.h"
#include "shots.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "waituntil.h"
#include "xvfbwm.h"

namespace
{

struct RowScreen {
    int width, height;
};

class IntegRowsOnScreen : public ::testing::TestWithParam<RowScreen>
{
};

// Columns x0..x1 of rows y0..y1 that are not the dialog's white.
int inkIn(const QImage &img, int x0, int x1, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (img.pixelColor(x, y) != QColor(Qt::white)) ++n;
    return n;
}

TEST_P(IntegRowsOnScreen, RowsStayInsideThePanel)
{
    const RowScreen s = GetParam();
    XvfbSession x(s.width, s.height);
    ASSERT_TRUE(x.ready()) << x.error();
    SimMount sim(kSim200);
    Proc kelset(kelsetSpec(sim, {"SENSOR_TEST"},
                           {{"DISPLAY", x.display()},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"WAYLAND_DISPLAY", kUnset},
                            {"XDG_RUNTIME_DIR", sim.root()},
                            // A sanitizer build sees the X libraries' own
                            // allocations as leaks at exit.
                            {"ASAN_OPTIONS", "detect_leaks=0"}},
                           30));
    ASSERT_TRUE(kelset.started());
    XPlacement at;
    ASSERT_TRUE(x.waitForCoverage(kelset.pid(), at));

    // The panel as the dialog lays it out on this screen.
    const int m = std::min((s.height - 540) / 2, (s.width - 740) / 2);
    const int rowsTop = m + 70, rowsBottom = m + 70 + 9 * 35 + 2 * 15;
    const std::string path =
        shotPath(QString("integ_rows_%1x%2").arg(s.width).arg(s.height)).toStdString();
    QImage shot;
    // Until the dialog is on the screen: white to its corners, the rows'
    // blue names in the panel.
    auto painted = [&] {
        const QColor white(Qt::white);
        if (shot.pixelColor(1, 1) != white || shot.pixelColor(s.width - 2, s.height - 2) != white)
            return false;
        for (int y = rowsTop; y <= rowsBottom; ++y)
            for (int px = m + 20; px <= m + 200; ++px) {
                const QColor c = shot.pixelColor(px, y);
                if (c.blue() > 150 && c.red() < 100 && c.green() < 100) return true;
            }
        return false;
    };
    const bool seen = waitUntil(
        [&] {
            if (x.screenshot(path) && shot.load(QString::fromStdString(path)) && painted())
                return true;
            shot = QImage();
            return false;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100));
    ASSERT_TRUE(seen) << "no rows seen on the screen";
    // Right of the panel's outline (its antialiased pixels aside), the
    // dialog's white only.
    EXPECT_EQ(inkIn(shot, s.width - m + 2, s.width - 1, rowsTop, rowsBottom), 0)
        << "a row paints past the panel's right edge at x " << s.width - m;
    // Each row keeps its width where the panel holds it, and otherwise ends
    // 20 pixels short of the outline: its frame's right edge shows there.
    const int rowRight = m + 20 + std::min(920, s.width - 2 * m - 39) - 1;
    EXPECT_GT(inkIn(shot, rowRight - 3, rowRight, rowsTop, rowsBottom), 0)
        << "no row ends at x " << rowRight;
    EXPECT_EQ(inkIn(shot, rowRight + 2, rowRight + 12, rowsTop, rowsBottom), 0)
        << "a row goes on past x " << rowRight;

    kelset.kill(SIGTERM);
    ProcResult r = kelset.finish(10);
    EXPECT_EQ(r.status, 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Screens, IntegRowsOnScreen,
                         ::testing::Values(RowScreen{1024, 768}, RowScreen{1280, 800},
                                           RowScreen{1920, 1080}),
                         [](const ::testing::TestParamInfo<RowScreen> &info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

} // namespace
