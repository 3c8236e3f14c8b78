// Pictures of the KLV100 raw-mode page and raw view for review, into
// <build>/shots/, against a simulated KLV100 with one touch. Run on a real X
// server by xvfb-shots.sh; elsewhere it renders offscreen.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "k1rawimagewindow.h"
#include "kelctrl.h"
#include "pagetest.h"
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

void touch(SimMount &sim)
{
    sim.ctl("sensor 100 base 20 noise 3");
    sim.ctl("touch 100 1300 2500 120");
}

void testTab()
{
    auto sim = startSim(100);
    touch(*sim);
    TestTab tab;
    // The main window gives its pages about this much room.
    tab.resize(780, 440);
    tab.show();
    QTest::qWait(700);
    report(saveShot(&tab, "page_testtab"), "page_testtab");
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
    QTimer::singleShot(900, &view, [&] {
        report(saveShot(&view, "rawview_klv100_1280x781"), "rawview_klv100_1280x781");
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
    return g_failed ? 1 : 0;
}
