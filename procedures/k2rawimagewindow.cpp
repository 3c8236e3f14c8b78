#include "k2rawimagewindow.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <unistd.h>

K2RawImageWindow::K2RawImageWindow(QWidget *parent) : QDialog(parent), pollTimer_(new QTimer(this))
{
    memset(buffer_, 0, sizeof buffer_);
    connect(pollTimer_, &QTimer::timeout, this, &K2RawImageWindow::monitor);
}

K2RawImageWindow::~K2RawImageWindow()
{
    // The driver must not write into this memory once it is gone.
    if (registered_) set_raw_data_buffer(nullptr);
}

void K2RawImageWindow::setDimensions(u16 cols, u16 rows)
{
    if (running_) return;
    int cells = int(cols) * int(rows);
    if (cells > RawImageBufferSize) {
        fprintf(stderr, "Raw image of %u x %u cells exceeds the %d-cell buffer\n", cols, rows,
                int(RawImageBufferSize));
        cols = rows = 0;
        cells = 0;
    }
    cols_ = cols;
    rows_ = rows;
    cells_ = cells;
}

int K2RawImageWindow::exec()
{
    if (cells_ == 0) {
        fputs("User must call setDimensions() before running ...\n", stderr);
        return 0;
    }
    startDelay_ = 200;
    backgroundPending_ = true;
    frameNumber_ = 0;
    memset(buffer_, 0x30, size_t(cells_));
    bool flip = false;
    if (get_axis_flip_x(&flip) == 0) flipX_ = flip;
    if (get_axis_flip_y(&flip) == 0) flipY_ = flip;

    setWindowTitle(tr("Test Sensor - Press 'ESC' to exit"));
    activateWindow();
    showMaximized();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setModal(true);
    pollTimer_->start(50);

    set_raw_data_buffer(buffer_);
    registered_ = true;
    set_raw_test_mode(true);
    running_ = true;
    set_raw_data_next(0);
    update();

    QDialog::exec();

    set_raw_test_mode(false);
    if (dumpFile_) {
        fclose(dumpFile_);
        dumpFile_ = nullptr;
    }
    pollTimer_->stop();
    running_ = false;
    return 1;
}

void K2RawImageWindow::monitor()
{
    if (!running_) {
        fputs("K2RawImageWindow - data transfers NOT RUNNING !!!! \n ", stderr);
        return;
    }
    ++frameNumber_;
    set_raw_data_next(u16(frameNumber_ & 0xFFFF));
    if (startDelay_ > 0) startDelay_ -= 50;
    dumpToFile();
    // Only the cells change from tick to tick; the margins are painted after
    // a start or a resize.
    if (backgroundPending_ || cellImage_.isNull())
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
    int w = width(), h = height();
    cellW_ = (w - 2) / cols_;
    cellH_ = (h - 2) / rows_;
    mark_ = std::min(cellW_, cellH_) / 4;
    left_ = (w - cellW_ * cols_) / 2;
    top_ = (h - cellH_ * rows_) / 2;
    cellImage_ = QImage(cols_, rows_, QImage::Format_RGB32);

    // Two strokes of mark + 1 pixels from the top-left corner of each cell in
    // a column or row that is a multiple of 8, where the cell is shown.
    marks_.clear();
    if (!(displayFlags_ & 1)) return;
    for (int c = 0; c < cols_; ++c) {
        for (int r = 0; r < rows_; ++r) {
            if (c % 8 != 0 && r % 8 != 0) continue;
            int sc = flipX_ ? cols_ - 1 - c : c;
            int sr = flipY_ ? rows_ - 1 - r : r;
            int x = left_ + sc * cellW_, y = top_ + sr * cellH_;
            marks_.append(QRect(x, y, 1, mark_ + 1));
            marks_.append(QRect(x, y, mark_ + 1, 1));
        }
    }
}

void K2RawImageWindow::paintEvent(QPaintEvent *)
{
    if (cells_ == 0) return;
    QPainter p(this);
    if (backgroundPending_) {
        backgroundPending_ = false;
        p.fillRect(rect(), (displayFlags_ & 8) ? QColor(Qt::white) : QColor(30, 30, 30));
        layOut();
    }
    if (startDelay_ > 0 || cellImage_.isNull()) return;

    for (int r = 0; r < rows_; ++r) {
        auto *line = reinterpret_cast<QRgb *>(cellImage_.scanLine(flipY_ ? rows_ - 1 - r : r));
        for (int c = 0; c < cols_; ++c) {
            int v = buffer_[c * rows_ + r];
            line[flipX_ ? cols_ - 1 - c : c] = v == 0 ? qRgb(0, 0, 0) : qRgb(v, 255 - v, 0);
        }
    }
    // Nearest neighbour (no smooth transform): every cell keeps its hard edges.
    p.drawImage(cellArea(), cellImage_);
    if (!marks_.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRects(marks_.constData(), int(marks_.size()));
    }
}

void K2RawImageWindow::resizeEvent(QResizeEvent *event)
{
    backgroundPending_ = true;
    QDialog::resizeEvent(event);
}

void K2RawImageWindow::keyPressEvent(QKeyEvent *event)
{
    pollTimer_->stop();
    if (event->key() == Qt::Key_Escape)
        reject();
    else
        accept();
}

void K2RawImageWindow::keyReleaseEvent(QKeyEvent *) {}
