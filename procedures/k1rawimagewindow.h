// The KLV100 raw sensor view: wire levels and thresholds, maximised, modal.
#pragma once

#include <QDialog>

#include <cstdio>

#include "kelctrl.h"

class QKeyEvent;
class QLabel;
class QPaintEvent;
class QResizeEvent;
class QTimer;
class WireLevelDisplay;
class WireLevelXLabels;
class WireLevelYLabels;

class K1_RawImageWindow : public QDialog
{
    Q_OBJECT
public:
    explicit K1_RawImageWindow(QWidget *parent);

    void setDimensions(u16 cols, u16 rows);
    void setDisplayFlags(int flags) { displayFlags_ = flags; }

    int columns() const { return cols_; }
    int rows() const { return rows_; }
    int displayFlags() const { return displayFlags_; }
    bool isRunning() const { return running_; }
    WireLevelDisplay *display() const { return display_; }
    WireLevelXLabels *xLabels() const { return xLabels_; }
    WireLevelYLabels *yLabels() const { return yLabels_; }

public slots:
    int exec() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void monitor();
    void pollRawData();
    void readThresholds();
    void dumpToFile();

private:
    WireLevelDisplay *display_;
    WireLevelXLabels *xLabels_;
    WireLevelYLabels *yLabels_;
    QLabel *xCaption_;
    QLabel *yCaption_;
    QTimer *pollTimer_;
    int displayFlags_ = 0;
    bool backgroundPending_ = false;
    FILE *dumpFile_ = nullptr;
    bool running_ = false;
    int cols_ = 0, rows_ = 0, cells_ = 0;
};
