// A raw view whose raw mode the controller will not switch on says so and
// why, shows nothing of the sensor it did not read, and RAWVIEW and the Test
// Sensor page end as failures.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "k2testsensorframe.h"
#include "kelctrl.h"
#include "modal.h"
#include "wireleveldisplay.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

struct RefusedCase {
    const char *name;
    int family;
    const char *attr; // the switch-on write refused
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
    *os << c.name;
}

// What the view shows on the screen: of the sensor, bars and legend (KLV100)
// or cells (MT); and the red of its message.
struct Shown {
    int sensor = 0, red = 0;
};

Shown shownPixels(RawViewDialog *view)
{
    const QImage img = view->screen()->grabWindow(view->winId()).toImage();
    Shown s;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Bars and levels are orange, the legend blue; a cell is
            // rgb(v, 255 - v, 0), green for the buffer's fill. The message's
            // red, smoothed onto white, keeps its green and blue equal.
            const bool orange = c.red() > 200 && c.green() - c.blue() > 60;
            const bool blue = c.blue() > 150 && c.red() < 120;
            const bool green = c.green() > 120 && c.red() < 120 && c.blue() < 90;
            s.sensor += orange || blue || green;
            s.red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return s;
}

// Runs `start`, which opens the view of `family`; once it shows its message,
// notes what it shows and ends it with Escape.
Shown duringRun(int family, K2TestSensorFrame *page, const std::function<void()> &start)
{
    Shown seen;
    QTimer::singleShot(100, [&] {
        RawViewDialog *view = nullptr;
        if (page)
            view =
                family == 100 ? static_cast<RawViewDialog *>(page->klv100View()) : page->mtView();
        else
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *v = qobject_cast<RawViewDialog *>(w); v && v->isVisible()) view = v;
        if (!view) {
            ADD_FAILURE() << "no view";
            return;
        }
        spinUntil([&] { return (seen = shownPixels(view)).red > 0; }, 4000);
        if (auto *k1 = qobject_cast<K1_RawImageWindow *>(view)) {
            EXPECT_FALSE(k1->display()->isVisible());
        }
        QTest::keyClick(view, Qt::Key_Escape);
    });
    start();
    return seen;
}

class RawSwitchOnRefused : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RawSwitchOnRefused, SaidNothingUnreadShownAndAFailure)
{
    const RefusedCase &c = GetParam();
    auto sim = startSim(c.family);
    auto inject = [&] { sim->inject(settingsDir(c.family) + c.attr, EIO, 1, SimOp::Write); };
    const std::string said = std::string("kelset: the raw mode could not be switched on (") +
                             c.attr + "): Input/output error\n";
    const QString shown =
        QString("The raw mode could not be switched on (%1): Input/output error").arg(c.attr);

    // RAWVIEW: 255.
    inject();
    sim->clearLog();
    testing::internal::CaptureStderr();
    int status = 0;
    const Shown byVerb =
        duringRun(c.family, nullptr, [&] { status = runRawViewVerb({"RAWVIEW"}); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
    EXPECT_EQ(status, -1);
    EXPECT_GT(byVerb.red, 0);
    EXPECT_EQ(byVerb.sensor, 0);
    // Nothing asked of a raw mode that is not on.
    EXPECT_TRUE(writesTo(*sim, "raw_data_next").empty());
    EXPECT_EQ(reads(*sim, settingsDir(c.family) + "raw_data"), 0);

    // The Test Sensor page: the banner's failure.
    K2TestSensorFrame page;
    QSignalSpy api(&page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
    pump(410);
    inject();
    testing::internal::CaptureStderr();
    const Shown byPage = duringRun(c.family, &page, [&] { page.button()->click(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
    EXPECT_GT(byPage.red, 0);
    EXPECT_EQ(byPage.sensor, 0);
    RawViewDialog *view =
        c.family == 100 ? static_cast<RawViewDialog *>(page.klv100View()) : page.mtView();
    EXPECT_EQ(view->switchFailure(), shown);
    EXPECT_TRUE(view->failed());
    ASSERT_EQ(api.count(), 1);
    EXPECT_EQ(api.at(0).at(0).value<KelAPIResult::ResultState>(),
              KelAPIResult::ControllerUpdateFailed);

    // A run that switches shows the sensor again and is no failure.
    pump(410);
    auto look = atModal(150, view, [&](bool up) {
        EXPECT_TRUE(up);
        EXPECT_TRUE(view->switchFailure().isEmpty());
        if (auto *k1 = qobject_cast<K1_RawImageWindow *>(view)) {
            EXPECT_TRUE(k1->display()->isVisible());
        }
    });
    page.button()->click();
    EXPECT_FALSE(view->failed());
    EXPECT_EQ(api.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Writes, RawSwitchOnRefused,
                         ::testing::Values(RefusedCase{"Klv100RawMode", 100, "raw_mode"},
                                           RefusedCase{"MtBuffer", 200, "raw_data_buffer"},
                                           RefusedCase{"MtTestMode", 300, "raw_test_mode"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
