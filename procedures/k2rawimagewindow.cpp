#include "k2rawimagewindow.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "rawdisplayflags.h"

K2RawImageWindow::K2RawImageWindow(QWidget *parent)
    : RawViewDialog(parent, "K2RawImageWindow", RawImageBufferSize)
{
    memset(buffer_, 0, sizeof buffer_);
    memset(shown_, 0, sizeof shown_);
}

K2RawImageWindow::~K2RawImageWindow()
{
    // The driver must not write into this memory once it is gone.
    if (registered_) set_raw_data_buffer(nullptr);
}

void K2RawImageWindow::prepareRun()
{
    startDelay_ = 200;
    frameNumber_ = 0;
    memset(buffer_, 0x30, size_t(cellCount()));
    shownValid_ = false;
    bool flip = false;
    if (get_axis_flip_x(&flip) == 0) flipX_ = flip;
    if (get_axis_flip_y(&flip) == 0) flipY_ = flip;
}

QString K2RawImageWindow::runTitle() const
{
    return tr("Test Sensor - Press 'ESC' to exit");
}

bool K2RawImageWindow::enterRawMode(ControllerSwitch &sw)
{
    const auto off = [] {
        return libraryFailure(set_raw_test_mode(false))
            .prefixed("the raw test mode could not be switched off (raw_test_mode)");
    };
    // Withdrawn at every end, not only by the destructor: a held signal ends
    // the program when the run returns, and a failure must be known by then.
    const auto withdraw = [this] {
        Failure withdrawn = libraryFailure(set_raw_data_buffer(nullptr));
        if (withdrawn)
            return std::move(withdrawn).prefixed(
                "the raw image buffer could not be withdrawn (raw_data_buffer)");
        registered_ = false;
        return withdrawn;
    };
    // The buffer first: without it the driver has nowhere to put an image.
    const bool registered = switchWrite(sw, "raw_data_buffer",
                                        [this] {
                                            // A refused write may still have reached the driver.
                                            registered_ = true;
                                            return set_raw_data_buffer(buffer_);
                                        },
                                        {off, withdraw});
    if (!registered ||
        !switchWrite(sw, "raw_test_mode", [] { return set_raw_test_mode(true); }, {}))
        return false;
    set_raw_data_next(0);
    return true;
}

void K2RawImageWindow::poll()
{
    ++frameNumber_;
    set_raw_data_next(u16(frameNumber_ & 0xFFFF));
    if (startDelay_ > 0) startDelay_ -= kFrameMs;
    dumpToFile();
    // Only the cells change from tick to tick, and only when the driver
    // delivered a different image; the margins are painted after a start or
    // a resize.
    if (backgroundPending() || !laidOut_)
        update();
    else if (!shownValid_ || memcmp(shown_, buffer_, size_t(cellCount())) != 0)
        update(cellArea());
}

// No dump file is offered: the hook stays for a build that wants one.
void K2RawImageWindow::dumpToFile() {}

void K2RawImageWindow::layOut()
{
    const int cols = columns(), rows = this->rows();
    int w = width(), h = height();
    cellW_ = (w - 2) / cols;
    cellH_ = (h - 2) / rows;
    mark_ = std::min(cellW_, cellH_) / 4;
    left_ = (w - cellW_ * cols) / 2;
    top_ = (h - cellH_ * rows) / 2;
    // Three pixel rows of a row of cells: its first, the next `mark_` (the
    // vertical strokes of the marks) and the plain rest.
    strip_ = cellW_ > 0 && cellH_ > 0 ? QImage(cellW_ * cols, 3, QImage::Format_RGB32) : QImage();
    laidOut_ = true;
    shownValid_ = false;
    markedColumn_.fill(false, cols);
    for (int c = 0; c < cols; c += 8)
        markedColumn_[flipX_ ? cols - 1 - c : c] = true;
}

// Two strokes of mark + 1 pixels from the top-left corner of each cell in a
// column or row that is a multiple of 8, where the cell is shown.
void K2RawImageWindow::fillStrip(int shownRow)
{
    const int cols = columns(), rows = this->rows();
    const int r = flipY_ ? rows - 1 - shownRow : shownRow;
    const size_t bytes = size_t(cellW_) * size_t(cols) * sizeof(QRgb);
    auto *plain = reinterpret_cast<QRgb *>(strip_.scanLine(kPlainLine));
    for (int sc = 0; sc < cols; ++sc) {
        const int v = shown_[(flipX_ ? cols - 1 - sc : sc) * rows + r];
        std::fill_n(plain + sc * cellW_, cellW_, v == 0 ? qRgb(0, 0, 0) : qRgb(v, 255 - v, 0));
    }
    auto *first = reinterpret_cast<QRgb *>(strip_.scanLine(kFirstLine));
    auto *stroke = reinterpret_cast<QRgb *>(strip_.scanLine(kStrokeLine));
    memcpy(first, plain, bytes);
    memcpy(stroke, plain, bytes);
    if (!(displayFlags() & kDisplayGridMarks)) return;
    const bool wholeRow = r % 8 == 0;
    for (int sc = 0; sc < cols; ++sc) {
        if (!wholeRow && !markedColumn_[sc]) continue;
        const int x = sc * cellW_;
        std::fill_n(first + x, mark_ + 1, qRgb(0, 0, 0));
        stroke[x] = qRgb(0, 0, 0);
    }
}

void K2RawImageWindow::paintEvent(QPaintEvent *event)
{
    if (cellCount() == 0) return;
    QPainter p(this);
    const bool cleared = paintBackground(p);
    if (cleared) layOut();
    // No cells: the buffer holds no image the driver wrote.
    if (!switchFailure().isEmpty()) {
        if (cleared) paintSwitchFailure(p);
        return;
    }
    if (startDelay_ > 0 || strip_.isNull()) return;

    // The image is taken once, so that one paint shows one image while the
    // driver writes the next.
    const QRect dirty = event->rect();
    memcpy(shown_, buffer_, size_t(cellCount()));
    shownValid_ = dirty.contains(cellArea());
    // Each pixel row is one unscaled blit of a row the cache holds: every
    // pixel of the cells is written once.
    const int width = strip_.width();
    for (int sr = 0; sr < rows(); ++sr) {
        const int top = top_ + sr * cellH_;
        const int from = std::max(top, dirty.top()),
                  to = std::min(top + cellH_, dirty.bottom() + 1);
        if (from >= to || left_ + width <= dirty.left() || left_ > dirty.right()) continue;
        fillStrip(sr);
        for (int y = from; y < to; ++y) {
            const int line = y == top ? kFirstLine : y - top <= mark_ ? kStrokeLine : kPlainLine;
            p.drawImage(QPoint(left_, y), strip_, QRect(0, line, width, 1));
        }
    }
}
