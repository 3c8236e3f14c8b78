#include "k1rawimagewindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "wireleveldisplay.h"

namespace
{

// Shared by every view: thresholds are re-read on the first good poll, then
// every 40th (about 2 s at 50 ms).
int g_pollCount = 0;

} // namespace

K1_RawImageWindow::K1_RawImageWindow(QWidget *parent)
    : QDialog(parent), display_(new WireLevelDisplay(this)), xLabels_(new WireLevelXLabels(this)),
      yLabels_(new WireLevelYLabels(this)), xCaption_(new QLabel(tr("X-Axis Wires"), this)),
      yCaption_(new QLabel(tr("Y-Axis Wires"), this)), pollTimer_(new QTimer(this))
{
    xCaption_->setStyleSheet("QLabel { color : blue; }");
    yCaption_->setStyleSheet("QLabel { color : blue; }");
    connect(pollTimer_, &QTimer::timeout, this, &K1_RawImageWindow::monitor);

    auto *grid = new QGridLayout;
    grid->setSpacing(0);
    grid->addWidget(xCaption_, 0, 2);
    grid->addWidget(xLabels_, 1, 2);
    grid->addWidget(yCaption_, 2, 0, Qt::AlignTop);
    grid->addWidget(yLabels_, 2, 1);
    grid->addWidget(display_, 2, 2);
    auto *box = new QHBoxLayout(this);
    box->addSpacing(50);
    box->addLayout(grid);
    box->addSpacing(50);
}

void K1_RawImageWindow::setDimensions(u16 cols, u16 rows)
{
    if (running_) return;
    cols_ = cols;
    rows_ = rows;
    cells_ = int(cols) * int(rows);
}

int K1_RawImageWindow::exec()
{
    if (cells_ == 0) {
        fputs("User must call setDimensions() before running ...\n", stderr);
        return 0;
    }
    backgroundPending_ = true;
    readThresholds();
    setWindowTitle(tr("KLV100 Test Sensor - Press 'ESC' to exit"));
    activateWindow();
    showMaximized();
    display_->resetAverages();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setModal(true);
    pollTimer_->start(50);
    set_raw_mode(true);
    running_ = true;
    update();

    QDialog::exec();

    set_raw_mode(false);
    if (dumpFile_) {
        fclose(dumpFile_);
        dumpFile_ = nullptr;
    }
    pollTimer_->stop();
    running_ = false;
    return 1;
}

void K1_RawImageWindow::monitor()
{
    if (!running_) {
        fputs("K1_RawImageWindow - data transfers NOT RUNNING !!!! \n ", stderr);
        return;
    }
    // The display and the strips repaint what the frame changed; the window
    // itself only has its background, painted after a start or a resize.
    pollRawData();
}

void K1_RawImageWindow::pollRawData()
{
    if (!showRawFrame(display_, xLabels_, yLabels_)) return;
    if (g_pollCount++ % 40 == 0) readThresholds();
}

void K1_RawImageWindow::readThresholds()
{
    readWireThresholds(display_);
}

void K1_RawImageWindow::dumpToFile() {}

void K1_RawImageWindow::paintEvent(QPaintEvent *)
{
    if (!backgroundPending_) return;
    backgroundPending_ = false;
    QPainter p(this);
    p.fillRect(rect(), (displayFlags_ & 8) ? QColor(Qt::white) : QColor(30, 30, 30));
}

void K1_RawImageWindow::resizeEvent(QResizeEvent *event)
{
    backgroundPending_ = true;
    QDialog::resizeEvent(event);
}

void K1_RawImageWindow::keyPressEvent(QKeyEvent *event)
{
    pollTimer_->stop();
    if (event->key() == Qt::Key_Escape)
        reject();
    else
        accept();
}

void K1_RawImageWindow::keyReleaseEvent(QKeyEvent *) {}
