// K2RawImageWindow against a KLV200 klvsim: the driver writes each image
// into the view's buffer, and the view paints what it wrote.
#include <QImage>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "k2rawimagewindow.h"
#include "kelctrl.h"
#include "modal.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

constexpr int kCols = 80, kRows = 48;

class K2RawImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sim = startSim(200);
        sim->sensor(200, 16, 0);
        view = std::make_unique<K2RawImageWindow>(nullptr);
        view->setDimensions(kCols, kRows);
        view->setDisplayFlags(9);
    }
    void TearDown() override
    {
        view.reset();
        sim.reset();
    }
    // The colour in the middle of the shown cell (col, row).
    static QColor cellColour(const QImage &img, K2RawImageWindow *v, int col, int row)
    {
        int x = v->leftMargin() + col * v->cellWidth() + v->cellWidth() / 2 + 1;
        int y = v->topMargin() + row * v->cellHeight() + v->cellHeight() / 2 + 1;
        return img.pixelColor(x, y);
    }
    std::unique_ptr<SimMount> sim;
    std::unique_ptr<K2RawImageWindow> view;
};

TEST_F(K2RawImageTest, CellsFollowTheImageKlvsimWrites)
{
    sim->touch(200, 2048, 2048, 200);
    int touchCol = 2048 * kCols / 4096, touchRow = 2048 * kRows / 4096;
    QImage img;
    std::vector<u8> seen;
    auto look = atModal(400, view.get(), [&](bool up) {
        EXPECT_TRUE(up);
        EXPECT_TRUE(view->isRunning());
        // The delay is counted in ticks, which a loaded machine delivers late.
        EXPECT_TRUE(spinUntil([&] { return view->frameNumber() >= 4; }, 4000));
        EXPECT_EQ(view->startDelay(), 0);
        EXPECT_TRUE(spinUntil(
            [&] {
                return view->frameNumber() >= 5 &&
                       view->rawImageBuffer()[touchCol * kRows + touchRow] == 216;
            },
            4000));
        seen.assign(view->rawImageBuffer(), view->rawImageBuffer() + kCols * kRows);
        img = view->grab().toImage();
    });
    EXPECT_EQ(view->exec(), 1);
    EXPECT_FALSE(view->isRunning());

    ASSERT_EQ(seen.size(), size_t(kCols * kRows));
    EXPECT_EQ(seen[0], 16);
    EXPECT_EQ(seen[touchCol * kRows + touchRow], 216);
    EXPECT_EQ(seen[(touchCol + 1) * kRows + touchRow], 116); // half one step away
    EXPECT_EQ(cellColour(img, view.get(), 3, 3), QColor(16, 239, 0));
    EXPECT_EQ(cellColour(img, view.get(), touchCol, touchRow), QColor(216, 39, 0));

    // The hand-over: this buffer's address, the enable key, frames 0, 1, 2...
    char addr[32];
    snprintf(addr, sizeof addr, "%p\n", static_cast<const void *>(view->rawImageBuffer()));
    EXPECT_EQ(writesTo(*sim, "raw_data_buffer").at(0), addr);
    EXPECT_EQ(writesTo(*sim, "raw_test_mode"), (std::vector<std::string>{"A5A5\n", "0\n"}));
    auto next = writesTo(*sim, "raw_data_next");
    ASSERT_GE(next.size(), 5u);
    EXPECT_EQ(next[0], "0000\n");
    EXPECT_EQ(next[1], "0001\n");
    EXPECT_EQ(next[4], "0004\n");
}

TEST_F(K2RawImageTest, OnlyBackgroundDuringStartDelay)
{
    sim->sensor(200, 0, 0);
    QImage early, later;
    auto look = atModal(
        0, view.get(), [&](bool) { early = view->grab().toImage(); }, Qt::Key_Space);
    EXPECT_EQ(view->exec(), 1);
    EXPECT_EQ(cellColour(early, view.get(), 3, 3), QColor(Qt::white));

    look = atModal(400, view.get(), [&](bool) {
        spinUntil(
            [&] {
                later = view->grab().toImage();
                return cellColour(later, view.get(), 3, 3) == QColor(Qt::black);
            },
            4000);
    });
    EXPECT_EQ(view->exec(), 1);
    EXPECT_EQ(cellColour(later, view.get(), 3, 3), QColor(Qt::black)); // value 0
}

// Until the driver delivers a frame every cell shows the 0x30 fill, on each
// run, not the last run's image.
TEST_F(K2RawImageTest, CellsShowTheFillUntilAFrameArrives)
{
    auto look = atModal(200, view.get(), [&](bool) {
        spinUntil([&] { return view->rawImageBuffer()[0] == 16; }, 4000);
    });
    view->exec();
    ASSERT_EQ(view->rawImageBuffer()[0], 16); // a frame arrived

    sim->inject(settingsDir(200) + "raw_data_next", EIO, 1000, SimOp::Write);
    QImage img;
    std::vector<u8> seen;
    look = atModal(400, view.get(), [&](bool) {
        // Cells are drawn once the start delay's ticks have passed.
        EXPECT_TRUE(spinUntil([&] { return view->startDelay() == 0; }, 4000));
        seen.assign(view->rawImageBuffer(), view->rawImageBuffer() + kCols * kRows);
        img = view->grab().toImage();
    });
    view->exec();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0x30), kCols * kRows);
    for (auto [c, r] : {std::pair{0, 0}, std::pair{40, 24}, std::pair{kCols - 1, kRows - 1}})
        EXPECT_EQ(cellColour(img, view.get(), c, r), QColor(48, 207, 0)) << c << "," << r;
}

TEST_F(K2RawImageTest, FlipsMoveCellsAndGridMarksFollowTheData)
{
    sim->set(settingsDir(200) + "axis_flip_x", "0001");
    sim->set(settingsDir(200) + "axis_flip_y", "0001");
    sim->touch(200, 0, 0, 200); // buffer column 0, row 0
    QImage img;
    auto look = atModal(400, view.get(), [&](bool) {
        spinUntil(
            [&] {
                img = view->grab().toImage();
                return cellColour(img, view.get(), kCols - 1, kRows - 1) == QColor(216, 39, 0);
            },
            4000);
    });
    view->exec();
    EXPECT_EQ(cellColour(img, view.get(), kCols - 1, kRows - 1), QColor(216, 39, 0));
    EXPECT_EQ(cellColour(img, view.get(), 0, 0), QColor(16, 239, 0));

    // Marks at the top-left corners of buffer columns and rows 0, 8, ...
    auto corner = [&](int c, int r) {
        int sc = kCols - 1 - c, sr = kRows - 1 - r;
        return img.pixelColor(view->leftMargin() + sc * view->cellWidth(),
                              view->topMargin() + sr * view->cellHeight() + 1);
    };
    EXPECT_EQ(corner(8, 3), QColor(Qt::black));
    EXPECT_EQ(corner(3, 16), QColor(Qt::black));
    EXPECT_NE(corner(3, 3), QColor(Qt::black));
}

// The picture cell by cell, one fill per cell and two strokes per grid mark:
// what the view's one scaled image and cached marks must reproduce exactly.
QImage cellByCell(const std::vector<u8> &buf, int cols, int rows, bool flipX, bool flipY,
                  bool marks, QSize size, QRect area)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const int cw = area.width() / cols, ch = area.height() / rows;
    const int mark = std::min(cw, ch) / 4;
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            int v = buf[c * rows + r];
            int x = area.left() + (flipX ? cols - 1 - c : c) * cw;
            int y = area.top() + (flipY ? rows - 1 - r : r) * ch;
            p.fillRect(x, y, cw, ch, v == 0 ? QColor(Qt::black) : QColor(v, 255 - v, 0));
        }
    p.setPen(Qt::black);
    for (int c = 0; marks && c < cols; ++c)
        for (int r = 0; r < rows; ++r) {
            if (c % 8 != 0 && r % 8 != 0) continue;
            int x = area.left() + (flipX ? cols - 1 - c : c) * cw;
            int y = area.top() + (flipY ? rows - 1 - r : r) * ch;
            p.drawLine(x, y, x, y + mark);
            p.drawLine(x, y, x + mark, y);
        }
    return img;
}

// Noisy images with a touch, at both families' sizes, on 16:9, 16:10 and
// 4:3 clients, with and without flips and marks: every pixel of the cells
// as the cell-by-cell picture has it.
TEST_F(K2RawImageTest, PictureIsTheCellByCellPicture)
{
    struct Case {
        int family, cols, rows;
        bool flipX, flipY;
        int flags;
        QSize client;
    };
    const Case cases[] = {
        {300, 160, 96, false, false, 9, {1920, 1061}},
        {200, 80, 48, true, true, 9, {1280, 781}},
        {300, 160, 96, true, false, 9, {1024, 749}},
        {300, 160, 96, false, true, 8, {1280, 781}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.cols) + "x" + std::to_string(k.rows) + " on " +
                     std::to_string(k.client.width()));
        auto s = startSim(k.family);
        s->sensor(k.family, 16, 40);
        s->touch(k.family, 1300, 2500, 150);
        s->set(settingsDir(k.family) + "axis_flip_x", (k.flipX ? "0001" : "0000"));
        s->set(settingsDir(k.family) + "axis_flip_y", (k.flipY ? "0001" : "0000"));
        K2RawImageWindow v(nullptr);
        v.setDimensions(u16(k.cols), u16(k.rows));
        v.setDisplayFlags(k.flags);
        QImage shown;
        std::vector<u8> buf;
        auto look = atModal(100, &v, [&](bool) {
            // The maximised size comes through the event loop, late on a
            // loaded machine; a resize before it would be undone by it.
            const QSize maximised = v.screen()->availableGeometry().size();
            EXPECT_TRUE(spinUntil([&] { return v.frameGeometry().size() == maximised; }, 4000));
            v.resize(k.client);
            EXPECT_TRUE(spinUntil(
                [&] { return v.size() == k.client && v.frameNumber() >= 6 && v.cellWidth() > 0; },
                4000));
            pump(60);
            shown = v.grab().toImage().convertToFormat(QImage::Format_RGB32);
            buf.assign(v.rawImageBuffer(), v.rawImageBuffer() + k.cols * k.rows);
        });
        v.exec();
        ASSERT_EQ(shown.size(), k.client);
        const QRect area = v.cellArea();
        EXPECT_EQ(area.width(), (k.client.width() - 2) / k.cols * k.cols);
        const QImage want =
            cellByCell(buf, k.cols, k.rows, k.flipX, k.flipY, k.flags & 1, k.client, area);
        int differ = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                differ += shown.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(differ, 0);
        EXPECT_GT(std::set<u8>(buf.begin(), buf.end()).size(), 20u); // noisy, not flat
    }
}

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// The requests go on every tick, but an image the driver did not change is
// not painted again; a change is painted at the next tick.
TEST_F(K2RawImageTest, UnchangedImageIsNotRepainted)
{
    PaintCounter counter;
    view->installEventFilter(&counter);
    int idlePaints = -1, idleFrames = 0, afterTouch = 0;
    QColor touched;
    auto look = atModal(100, view.get(), [&](bool) {
        EXPECT_TRUE(spinUntil([&] { return view->frameNumber() >= 8; }, 4000));
        pump(60);
        const int paints = counter.paints, frames = view->frameNumber();
        // Some ticks with nothing new, however slowly they come.
        EXPECT_TRUE(spinUntil([&] { return view->frameNumber() >= frames + 8; }, 4000));
        idlePaints = counter.paints - paints;
        idleFrames = view->frameNumber() - frames;
        sim->touch(200, 2048, 2048, 200);
        const int before = counter.paints;
        EXPECT_TRUE(spinUntil([&] { return counter.paints > before; }, 2000));
        afterTouch = counter.paints - before;
        touched = view->grab().toImage().pixelColor(
            view->leftMargin() + 40 * view->cellWidth() + view->cellWidth() / 2 + 1,
            view->topMargin() + 24 * view->cellHeight() + view->cellHeight() / 2 + 1);
    });
    view->exec();
    EXPECT_GE(idleFrames, 5);
    EXPECT_EQ(idlePaints, 0);
    EXPECT_GT(afterTouch, 0);
    EXPECT_EQ(touched, QColor(216, 39, 0));
}

TEST_F(K2RawImageTest, FrameRequestWrapsAfterFFFF)
{
    auto look = atModal(150, view.get(), [&](bool) {
        view->setFrameNumber(65534);
        // Two ticks: the request for FFFF and the one after it.
        EXPECT_TRUE(spinUntil([&] { return view->frameNumber() >= 65536; }, 4000));
    });
    view->exec();
    auto next = writesTo(*sim, "raw_data_next");
    auto at = std::find(next.begin(), next.end(), "FFFF\n");
    ASSERT_NE(at, next.end());
    ASSERT_NE(at + 1, next.end());
    EXPECT_EQ(*(at + 1), "0000\n");
}

TEST_F(K2RawImageTest, DimensionsWhileRunningAreIgnored)
{
    auto look = atModal(100, view.get(), [&](bool) { view->setDimensions(10, 10); });
    view->exec();
    EXPECT_EQ(view->columns(), kCols);
    EXPECT_EQ(view->rows(), kRows);
}

// No dimensions, or more cells than the buffer holds: refused before the
// controller is touched.
TEST_F(K2RawImageTest, RefusesMissingOrOversizedDimensions)
{
    for (auto [c, r] : {std::pair{0, 0}, std::pair{161, 96}, std::pair{200, 100}}) {
        K2RawImageWindow v(nullptr);
        v.setDimensions(u16(c), u16(r));
        sim->clearLog();
        testing::internal::CaptureStderr();
        EXPECT_EQ(v.exec(), 0) << c << "x" << r;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("User must call setDimensions() before running ...\n"),
                  std::string::npos);
        EXPECT_TRUE(writesTo(*sim, "raw_test_mode").empty());
        EXPECT_TRUE(writesTo(*sim, "raw_data_buffer").empty());
    }
    K2RawImageWindow full(nullptr);
    full.setDimensions(160, 96);
    EXPECT_EQ(full.columns(), 160);
}

TEST_F(K2RawImageTest, AnyKeyEndsTheView)
{
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_A), int(Qt::Key_Return)}) {
        auto look = atModal(
            60, view.get(), [](bool) {}, key);
        EXPECT_EQ(view->exec(), 1) << key;
        EXPECT_FALSE(view->isRunning());
    }
}

TEST_F(K2RawImageTest, DestructionWithdrawsTheBuffer)
{
    auto look = atModal(60, view.get(), [](bool) {});
    view->exec();
    view.reset();
    EXPECT_EQ(writesTo(*sim, "raw_data_buffer").back(), "(nil)\n");
}

} // namespace
