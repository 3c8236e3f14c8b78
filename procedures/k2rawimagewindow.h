// The MT raw sensor view: one cell per wire crossing, filled by the driver.
#pragma once

#include <QImage>
#include <QRect>
#include <QVector>

#include "rawviewdialog.h"

class QPaintEvent;

class K2RawImageWindow : public RawViewDialog
{
    Q_OBJECT
public:
    enum { RawImageBufferSize = 160 * 96 };

    explicit K2RawImageWindow(QWidget *parent);
    ~K2RawImageWindow() override;

    int startDelay() const { return startDelay_; }
    int frameNumber() const { return frameNumber_; }
    // The number the next tick increments; for tests of the wrap.
    void setFrameNumber(int n) { frameNumber_ = n; }
    const u8 *rawImageBuffer() const { return buffer_; }
    int cellWidth() const { return cellW_; }
    int cellHeight() const { return cellH_; }
    int leftMargin() const { return left_; }
    int topMargin() const { return top_; }
    // The part of the window the cells cover.
    QRect cellArea() const { return QRect(left_, top_, cellW_ * columns(), cellH_ * rows()); }

protected:
    void prepareRun() override;
    QString runTitle() const override;
    bool enterRawMode(ControllerSwitch &sw) override;
    void poll() override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void dumpToFile();

private:
    void layOut();
    // One row of cells, as the window shows it, into the strip.
    void fillStrip(int shownRow);

    int frameNumber_ = 0;
    bool flipX_ = false, flipY_ = false;
    bool registered_ = false;
    bool laidOut_ = false;
    int startDelay_ = 200;
    int cellW_ = 0, cellH_ = 0, mark_ = 0, left_ = 0, top_ = 0;
    // The distinct pixel rows of one row of cells at its size on the screen,
    // drawn unscaled: blitting a cached row is much cheaper than a scaled
    // draw. Laid out with the cells, until the next start or resize; the
    // columns whose every cell carries a grid mark.
    enum { kFirstLine, kStrokeLine, kPlainLine };
    QImage strip_;
    QVector<bool> markedColumn_;
    u8 buffer_[RawImageBufferSize];
    // The image the cells show, when all of them show it.
    u8 shown_[RawImageBufferSize];
    bool shownValid_ = false;
};
