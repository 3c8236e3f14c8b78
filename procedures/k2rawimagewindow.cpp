#include "k2rawimagewindow.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "rawdisplayflags.h"

K2RawImageWindow::K2RawImageWindow(QWidget *parent)
    : RawViewDialog(parent, "K2RawImageWindow", RawImageBufferSize)
{
    memset(buffer_, 0, sizeof buffer_);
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
    bool flip = false;
    if (get_axis_flip_x(&flip) == 0) flipX_ = flip;
    if (get_axis_flip_y(&flip) == 0) flipY_ = flip;
}

QString K2RawImageWindow::runTitle() const
{
    return tr("Test Sensor - Press 'ESC' to exit");
}

void K2RawImageWindow::enterRawMode()
{
    set_raw_data_buffer(buffer_);
    registered_ = true;
    set_raw_test_mode(true);
    set_raw_data_next(0);
}

void K2RawImageWindow::leaveRawMode()
{
    set_raw_test_mode(false);
}

void K2RawImageWindow::poll()
{
    ++frameNumber_;
    set_raw_data_next(u16(frameNumber_ & 0xFFFF));
    if (startDelay_ > 0) startDelay_ -= kFrameMs;
    dumpToFile();
    // Only the cells change from tick to tick; the margins are painted after
    // a start or a resize.
    if (backgroundPending() || !laidOut_)
        update();
    else
        update(cellArea());
}

void K2RawImageWindow::dumpToFile()
{
    if (!dumpFile_) return;
    buffer_[0] = 0xEE;
    if (write(fileno(dumpFile_), buffer_, sizeof buffer_) < ssize_t(sizeof buffer_))
        fputs("dumpFile write error\n", stderr);
}

void K2RawImageWindow::layOut()
{
    const int cols = columns(), rows = this->rows();
    int w = width(), h = height();
    cellW_ = (w - 2) / cols;
    cellH_ = (h - 2) / rows;
    mark_ = std::min(cellW_, cellH_) / 4;
    left_ = (w - cellW_ * cols) / 2;
    top_ = (h - cellH_ * rows) / 2;
    strip_ =
        cellW_ > 0 && cellH_ > 0 ? QImage(cellW_ * cols, cellH_, QImage::Format_RGB32) : QImage();
    laidOut_ = true;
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
    const int width = cellW_ * cols;
    auto *first = reinterpret_cast<QRgb *>(strip_.scanLine(0));
    for (int sc = 0; sc < cols; ++sc) {
        const int v = buffer_[(flipX_ ? cols - 1 - sc : sc) * rows + r];
        std::fill_n(first + sc * cellW_, cellW_, v == 0 ? qRgb(0, 0, 0) : qRgb(v, 255 - v, 0));
    }
    for (int y = 1; y < cellH_; ++y)
        memcpy(strip_.scanLine(y), first, size_t(width) * sizeof(QRgb));
    if (!(displayFlags() & kDisplayGridMarks)) return;
    const bool wholeRow = r % 8 == 0;
    for (int sc = 0; sc < cols; ++sc) {
        if (!wholeRow && !markedColumn_[sc]) continue;
        const int x = sc * cellW_;
        std::fill_n(first + x, mark_ + 1, qRgb(0, 0, 0));
        for (int y = 1; y <= mark_; ++y)
            reinterpret_cast<QRgb *>(strip_.scanLine(y))[x] = qRgb(0, 0, 0);
    }
}

void K2RawImageWindow::paintEvent(QPaintEvent *event)
{
    if (cellCount() == 0) return;
    QPainter p(this);
    if (paintBackground(p)) layOut();
    if (startDelay_ > 0 || strip_.isNull()) return;

    const QRect dirty = event->rect();
    for (int sr = 0; sr < rows(); ++sr) {
        const QPoint at(left_, top_ + sr * cellH_);
        if (!dirty.intersects(QRect(at, strip_.size()))) continue;
        fillStrip(sr);
        p.drawImage(at, strip_);
    }
}
