// The reference for bench/rawview: a minimal Qt program that makes a raw
// view's reads at its rate (every 50 ms) and draws one image per frame,
// scaled over its maximised window. "mt": the image hand-over of the MT
// families; "100": the KLV100 raw frames and, every 40th frame, the two
// thresholds.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstring>

#include "kelctrl.h"

namespace
{

class RefView : public QWidget
{
public:
    explicit RefView(bool mt) : mt_(mt)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        if (mt_) {
            u8 cols = 0, rows = 0;
            get_num_x_wires(&cols);
            get_num_y_wires(&rows);
            cols_ = cols;
            rows_ = rows;
            memset(buffer_, 0x30, sizeof buffer_);
            set_raw_data_buffer(buffer_);
            set_raw_test_mode(true);
            set_raw_data_next(0);
        } else {
            set_raw_mode(true);
        }
        connect(&timer_, &QTimer::timeout, this, &RefView::tick);
        timer_.start(50);
    }

private:
    void tick()
    {
        if (mt_) {
            set_raw_data_next(u16(++frame_));
            image_ = QImage(cols_, rows_, QImage::Format_RGB32);
            for (int c = 0; c < cols_; ++c)
                for (int r = 0; r < rows_; ++r) {
                    int v = buffer_[c * rows_ + r];
                    image_.setPixel(c, r, qRgb(v, 255 - v, 0));
                }
        } else {
            RawFrame f;
            if (get_raw_data(reinterpret_cast<u8 *>(&f)) != 0) return;
            if (frame_++ % 40 == 0) {
                u16 a = 0, d = 0;
                get_touch_threshold_upper(&a);
                get_touch_threshold_lower(&d);
            }
            image_ = QImage(RAW_FRAME_AXIS_MAX, 2, QImage::Format_RGB32);
            image_.fill(Qt::white);
            for (int i = 0; i < f.xCount && i < RAW_FRAME_AXIS_MAX; ++i)
                image_.setPixel(i, 0, qRgb(f.x[i], f.x[i], f.x[i]));
            for (int i = 0; i < f.yCount && i < RAW_FRAME_AXIS_MAX; ++i)
                image_.setPixel(i, 1, qRgb(f.y[i], f.y[i], f.y[i]));
        }
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!image_.isNull()) p.drawImage(rect(), image_);
    }

    bool mt_;
    QTimer timer_;
    QImage image_;
    int frame_ = 0, cols_ = 0, rows_ = 0;
    u8 buffer_[160 * 96];
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool mt = argc > 1 && strcmp(argv[1], "mt") == 0;
    select_device_family(mt ? 300 : 100);
    RefView view(mt);
    view.showMaximized();
    int rc = app.exec();
    if (mt)
        set_raw_test_mode(false);
    else
        set_raw_mode(false);
    return rc;
}
