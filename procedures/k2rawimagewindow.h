// The MT raw sensor view: one cell per wire crossing, filled by the driver.
#pragma once

#include <QDialog>
#include <QImage>
#include <QRect>
#include <QVector>

#include <cstdio>

#include "kelctrl.h"

class QKeyEvent;
class QPaintEvent;
class QResizeEvent;
class QTimer;

class K2RawImageWindow : public QDialog
{
    Q_OBJECT
public:
    enum { RawImageBufferSize = 160 * 96 };

    explicit K2RawImageWindow(QWidget *parent);
    ~K2RawImageWindow() override;

    // A size beyond the buffer is refused (message on stderr, no dimensions).
    void setDimensions(u16 cols, u16 rows);
    void setDisplayFlags(int flags) { displayFlags_ = flags; }

    int columns() const { return cols_; }
    int rows() const { return rows_; }
    int displayFlags() const { return displayFlags_; }
    bool isRunning() const { return running_; }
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
    QRect cellArea() const { return QRect(left_, top_, cellW_ * cols_, cellH_ * rows_); }

public slots:
    int exec() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void monitor();
    void dumpToFile();

private:
    void layOut();

    QTimer *pollTimer_;
    int displayFlags_ = 0;
    int frameNumber_ = 0;
    bool backgroundPending_ = false;
    FILE *dumpFile_ = nullptr;
    bool running_ = false, flipX_ = false, flipY_ = false;
    bool registered_ = false;
    int startDelay_ = 200;
    int cols_ = 0, rows_ = 0, cells_ = 0;
    int cellW_ = 0, cellH_ = 0, mark_ = 0, left_ = 0, top_ = 0;
    // One pixel per cell, drawn scaled; the grid marks, laid out with the
    // cells and kept until the next start or resize.
    QImage cellImage_;
    QVector<QRect> marks_;
    u8 buffer_[RawImageBufferSize];
};
