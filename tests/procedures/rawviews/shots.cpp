// Pictures of the KLV100 raw-mode page and the raw views for review, into
// <build>/shots/, against simulated controllers with one touch and no noise,
// so that two builds' pictures can be compared pixel for pixel. Run on a
// real X server by xvfb-shots.sh; elsewhere it renders offscreen.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "k1rawimagewindow.h"
#include "k2rawimagewindow.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "qtwait.h"
#include "testtab.h"
#include "wireleveldisplay.h"

using namespace pagetest;

namespace
{

int g_failed = 0;

void report(bool ok, const char *name)
{
    if (ok) {
        printf("%s\n", qPrintable(shotPath(name)));
    } else {
        fprintf(stderr, "rawviews_shots: %s failed\n", name);
        ++g_failed;
    }
}

void touch(SimMount &sim, int family = 100)
{
    sim.sensor(family, 20, 0);
    sim.touch(family, 1300, 2500, 120);
}

void testTab()
{
    auto sim = startSim(100);
    touch(*sim);
    TestTab tab;
    // The main window gives its pages about this much room.
    tab.resize(780, 440);
    tab.show();
    const WireLevelDisplay *d = tab.display();
    const bool settled =
        spinUntil([d] { return d->xMaximum() > 100 && d->xAverage() == d->xMaximum(); }, 8000);
    report(settled && saveShot(&tab, "page_testtab"), "page_testtab");
}

// The view as the user sees it on a 16:10 screen; without a window manager
// the maximised window would stay small, so it is given the size itself.
void rawView()
{
    auto sim = startSim(100);
    touch(*sim);
    K1_RawImageWindow view(nullptr);
    view.setDimensions(64, 64);
    view.setDisplayFlags(9);
    QTimer::singleShot(0, &view, [&] { view.setGeometry(0, 0, 1280, 781); });
    QTimer::singleShot(300, &view, [&] {
        // Once the averages have filled, the legend no longer moves.
        const WireLevelDisplay *d = view.display();
        const bool settled =
            spinUntil([d] { return d->xMaximum() > 100 && d->xAverage() == d->xMaximum(); }, 6000);
        report(settled && saveShot(&view, "rawview_klv100_1280x781"), "rawview_klv100_1280x781");
        view.reject();
    });
    view.exec();
}

// The MT view at the family's image size, maximised by hand as above.
void mtView(int family, int cols, int rows, bool flipped, const QString &name)
{
    auto sim = startSim(family);
    touch(*sim, family);
    if (flipped) {
        sim->set(settingsDir(family) + "axis_flip_x", "0001");
        sim->set(settingsDir(family) + "axis_flip_y", "0001");
    }
    K2RawImageWindow view(nullptr);
    view.setDimensions(u16(cols), u16(rows));
    view.setDisplayFlags(9);
    QTimer::singleShot(0, &view, [&] { view.setGeometry(0, 0, 1280, 781); });
    QTimer::singleShot(300, &view, [&] {
        const bool framed = spinUntil([&] { return view.frameNumber() >= 6; }, 6000);
        report(framed && saveShot(&view, name), qPrintable(name));
        view.reject();
    });
    view.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    testTab();
    rawView();
    mtView(300, 160, 96, false, "rawview_klv300_1280x781");
    mtView(200, 80, 48, true, "rawview_klv200_flipped_1280x781");
    return g_failed ? 1 : 0;
}
