// K2TestSensorFrame and the RAWVIEW verb against klvsim.
#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "k2testsensorframe.h"
#include "kelctrl.h"
#include "modal.h"
#include "processstate.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

// What press saw while the view was up; if it never came up, ran stays false and buttonEnabled
// stays true.
struct ViewRun {
    bool ran = false;
    int cols = 0, rows = 0;
    bool buttonEnabled = true;
};

// Clicks the button; if the view comes up, records its size and closes it.
template <class View> ViewRun press(K2TestSensorFrame &page, View *view)
{
    ViewRun run;
    // The callback runs while the view is modal: up tells whether it came up, and the size and
    // button state are read before it closes.
    auto look = atModal(80, view, [&](bool up) {
        run.ran = up;
        run.cols = view->columns();
        run.rows = view->rows();
        run.buttonEnabled = page.button()->isEnabled();
    });
    // The click returns only once the view has closed, so the callback above is the only look at
    // the open view.
    page.button()->click();
    pump(100); // let the guard timer fire when nothing ran
    return run;
}

// Status word 0xED picks how the size is found: 0x0026 gives 160 by 96 whatever 0xDA and 0xD9 say,
// 0x0027 follows them, here 100 by 50.
TEST(TestSensorPage, MtImageSizeFollowsStatusFormat)
{
    auto sim = startSim(300);
    sim->param(300, SimParam::Status, 0xDA, 0x0064); // 100 columns
    sim->param(300, SimParam::Status, 0xD9, 0x0032); // 50 rows
    K2TestSensorFrame page;
    struct Case {
        unsigned format;
        int cols, rows;
    } cases[] = {{0x0026, 160, 96}, {0x0027, 100, 50}};
    for (const Case &c : cases) {
        // Each format change is followed by a wait past the 400 ms guard, so the press is not
        // ignored.
        sim->param(300, SimParam::Status, 0xED, c.format);
        pump(410);
        ViewRun run = press(page, page.mtView());
        EXPECT_TRUE(run.ran) << c.format;
        EXPECT_EQ(run.cols, c.cols) << c.format;
        EXPECT_EQ(run.rows, c.rows) << c.format;
        EXPECT_FALSE(run.buttonEnabled);
        EXPECT_TRUE(page.button()->isEnabled());
        EXPECT_EQ(page.mtView()->displayFlags(), 9);
    }
}

// A reported size beyond the view's buffer is refused, not overrun.
TEST(TestSensorPage, OversizedImageIsRefused)
{
    // Format 0x0027 takes the size from 0xDA and 0xD9, here 200 columns by 100 rows.
    auto sim = startSim(300);
    sim->param(300, SimParam::Status, 0xED, 0x0027);
    sim->param(300, SimParam::Status, 0xDA, 0x00C8);
    sim->param(300, SimParam::Status, 0xD9, 0x0064);
    K2TestSensorFrame page;
    pump(410);
    sim->clearLog();
    testing::internal::CaptureStderr();
    ViewRun run = press(page, page.mtView());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(run.ran);
    EXPECT_TRUE(writesTo(*sim, "raw_data_buffer").empty());
    EXPECT_TRUE(page.button()->isEnabled());
}

TEST(TestSensorPage, PressesWithin400msAreIgnored)
{
    auto sim = startSim(200);
    K2TestSensorFrame page;
    EXPECT_FALSE(press(page, page.mtView()).ran); // just constructed
    pump(410);
    ViewRun first = press(page, page.mtView());
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.cols, 80);
    EXPECT_EQ(first.rows, 48);
    sim->clearLog();
    page.button()->click(); // right after the view closed
    EXPECT_TRUE(writesTo(*sim, "raw_test_mode").empty());
    pump(410);
    page.reReadValues(); // one connection, however often
    page.reReadValues();
    sim->clearLog();
    EXPECT_TRUE(press(page, page.mtView()).ran);
    // reReadValues was called twice, yet one press writes raw_test_mode exactly twice.
    EXPECT_EQ(writesTo(*sim, "raw_test_mode").size(), 2u);
}

TEST(TestSensorPage, Klv100UsesDefaultsWhenWireCountsFail)
{
    auto sim = startSim(100);
    // One failing read each of num_x_wires and num_y_wires: the first press falls back to 80 by
    // 48.
    sim->inject(settingsDir(100) + "num_x_wires", EIO, 1, SimOp::Read);
    sim->inject(settingsDir(100) + "num_y_wires", EIO, 1, SimOp::Read);
    K2TestSensorFrame page;
    pump(410);
    ViewRun run = press(page, page.klv100View());
    EXPECT_TRUE(run.ran);
    EXPECT_EQ(run.cols, 80);
    EXPECT_EQ(run.rows, 48);
    EXPECT_EQ(page.klv100View()->displayFlags(), 9);
    // The second press, 410 ms later, reads the counts again and now gets the simulator's 32 by
    // 32.
    pump(410);
    run = press(page, page.klv100View());
    EXPECT_EQ(run.cols, 32); // klvsim's factory counts
    EXPECT_EQ(run.rows, 32);
}

// A view that could not switch the controller back makes the page report a
// failed update for the banner; a clean one reports nothing.
TEST(TestSensorPage, ReportsARestoreThatFailed)
{
    // attr names the settings file whose write is made to fail: raw_mode for family 100,
    // raw_test_mode or raw_data_buffer for family 200.
    struct Case {
        int family;
        const char *attr; // "" for a clean run
    } cases[] = {
        {200, ""}, {200, "raw_test_mode"}, {200, "raw_data_buffer"}, {100, ""}, {100, "raw_mode"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + " " + c.attr);
        auto sim = startSim(c.family);
        K2TestSensorFrame page;
        QSignalSpy api(&page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult));
        pump(410);
        RawViewDialog *view =
            c.family == 100 ? static_cast<RawViewDialog *>(page.klv100View()) : page.mtView();
        if (*c.attr) {
            // The fault is armed only once the view is up, so it hits the writes that switch the
            // controller back on closing.
            auto failLater = atModal(40, view, [&](bool) {
                sim->inject(settingsDir(c.family) + c.attr, EIO, 1, SimOp::Write);
            });
            testing::internal::CaptureStderr();
            page.button()->click();
            const std::string err = testing::internal::GetCapturedStderr();
            // The error line names the failing attribute in parentheses, followed by the text for
            // EIO.
            EXPECT_NE(err.find(std::string("(") + c.attr + "): Input/output error\n"),
                      std::string::npos)
                << err;
            EXPECT_TRUE(view->restoreFailed());
            ASSERT_EQ(api.count(), 1);
            EXPECT_EQ(api.at(0).at(0).value<KelAPIResult::ResultState>(),
                      KelAPIResult::ControllerUpdateFailed);
        } else {
            auto look = atModal(40, view, [](bool) {});
            page.button()->click();
            EXPECT_FALSE(view->restoreFailed());
            EXPECT_EQ(api.count(), 0);
        }
    }
}

class RawViewVerb : public ::testing::TestWithParam<int>
{
};

TEST_P(RawViewVerb, OpensTheFamilyViewOnTop)
{
    auto sim = startSim(GetParam());
    // g_stayOnTop is set just for this verb run and cleared afterwards.
    g_stayOnTop = true;
    QString seen;
    int cols = 0;
    bool onTop = false;
    // 150 ms in, the visible dialog's class, columns and on-top flag are recorded, then Escape
    // closes it so runRawViewVerb returns.
    QTimer::singleShot(150, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QDialog *>(w);
            if (!d || !d->isVisible()) continue;
            seen = d->metaObject()->className();
            onTop = d->windowFlags() & Qt::WindowStaysOnTopHint;
            if (auto *k2 = qobject_cast<K2RawImageWindow *>(d)) cols = k2->columns();
            if (auto *k1 = qobject_cast<K1_RawImageWindow *>(d)) cols = k1->columns();
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(runRawViewVerb({"RAWVIEW"}), 0);
    g_stayOnTop = false;
    EXPECT_EQ(seen, GetParam() == 100 ? "K1_RawImageWindow" : "K2RawImageWindow");
    EXPECT_EQ(cols, GetParam() == 100 ? 64 : GetParam() == 300 ? 160 : 80);
    EXPECT_TRUE(onTop);
}

// One simulated touch on an MT family shows as one mark, in the cell of the
// family's own image size where the touch lies.
class MtRawViewVerb : public ::testing::TestWithParam<int>
{
};

TEST_P(MtRawViewVerb, OneTouchShowsAsOneMarkAtItsCell)
{
    const int family = GetParam();
    const int cols = family == 300 ? 160 : 80, rows = family == 300 ? 96 : 48;
    auto sim = startSim(family);
    sim->sensor(family, 16, 0);
    sim->touch(family, 1024, 3072, 200);
    std::vector<QPoint> marks;
    int shownCols = 0, shownRows = 0;
    // Samples each cell one pixel right of and below its centre; a strongly red, low-green pixel
    // marks that cell, returned as cell coordinates.
    auto marksOf = [&](K2RawImageWindow *v) {
        std::vector<QPoint> found;
        QImage img = v->grab().toImage();
        for (int c = 0; c < v->columns(); ++c)
            for (int r = 0; r < v->rows(); ++r) {
                QColor k =
                    img.pixelColor(v->leftMargin() + c * v->cellWidth() + v->cellWidth() / 2 + 1,
                                   v->topMargin() + r * v->cellHeight() + v->cellHeight() / 2 + 1);
                if (k.red() > 150 && k.green() < 105) found.push_back({c, r});
            }
        return found;
    };
    // 400 ms in, the visible window is measured, polled up to 4 s for a mark, then closed with
    // Escape.
    QTimer::singleShot(400, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *v = qobject_cast<K2RawImageWindow *>(w);
            if (!v || !v->isVisible()) continue;
            shownCols = v->columns();
            shownRows = v->rows();
            // A loaded machine may not have drawn the first touched frame yet.
            spinUntil([&] { return !(marks = marksOf(v)).empty(); }, 4000);
            QTest::keyClick(v, Qt::Key_Escape);
        }
    });
    EXPECT_EQ(runRawViewVerb({"RAWVIEW"}), 0);
    EXPECT_EQ(shownCols, cols);
    EXPECT_EQ(shownRows, rows);
    ASSERT_EQ(marks.size(), 1u);
    // Worked example: family 300 gives 1024 * 160 / 4096 = 40, 3072 * 96 / 4096 = 72; family 200
    // gives 20, 36.
    EXPECT_EQ(marks[0], QPoint(1024 * cols / 4096, 3072 * rows / 4096));
}

// Every family runs the verb test; only 200 and 300 run the mark test.
INSTANTIATE_TEST_SUITE_P(Families, RawViewVerb, ::testing::Values(100, 200, 300));
INSTANTIATE_TEST_SUITE_P(Families, MtRawViewVerb, ::testing::Values(200, 300));

} // namespace
