#include "k1rawimagewindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "wireleveldisplay.h"

namespace
{

// Shared by every view: thresholds are re-read on the first good poll, then
// every 40th (about 2 s at 50 ms).
int g_pollCount = 0;

} // namespace

K1_RawImageWindow::K1_RawImageWindow(QWidget *parent)
    : RawViewDialog(parent, "K1_RawImageWindow", 0), display_(new WireLevelDisplay(this)),
      xLabels_(new WireLevelXLabels(this)), yLabels_(new WireLevelYLabels(this)),
      xCaption_(new QLabel(tr("X-Axis Wires"), this)),
      yCaption_(new QLabel(tr("Y-Axis Wires"), this))
{
    xCaption_->setStyleSheet("QLabel { color : blue; }");
    yCaption_->setStyleSheet("QLabel { color : blue; }");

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

void K1_RawImageWindow::prepareRun()
{
    for (QWidget *w : sensorWidgets())
        w->show();
    readThresholds();
}

std::array<QWidget *, 5> K1_RawImageWindow::sensorWidgets() const
{
    return {display_, xLabels_, yLabels_, xCaption_, yCaption_};
}

// The bars and the legend would show the levels of no frame.
void K1_RawImageWindow::showSwitchFailure()
{
    for (QWidget *w : sensorWidgets())
        w->hide();
}

QString K1_RawImageWindow::runTitle() const
{
    return tr("KLV100 Test Sensor - Press 'ESC' to exit");
}

void K1_RawImageWindow::shownForRun()
{
    display_->resetAverages();
}

bool K1_RawImageWindow::enterRawMode(ControllerSwitch &sw)
{
    const auto off = [] {
        return libraryFailure(set_raw_mode(false))
            .prefixed("the raw mode could not be switched off (raw_mode)");
    };
    return switchWrite(sw, "raw_mode", [] { return set_raw_mode(true); }, {off});
}

// The display and the strips repaint what the frame changed; the window
// itself only has its background, painted after a start or a resize.
void K1_RawImageWindow::poll()
{
    pollRawData();
    // Painted now, not on another pass of the event loop after this one.
    QCoreApplication::sendPostedEvents(this, QEvent::UpdateRequest);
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
    if (!backgroundPending()) return;
    QPainter p(this);
    paintBackground(p);
    paintSwitchFailure(p);
}
