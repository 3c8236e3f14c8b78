// Screenshots of the frame's widgets for review, into <build>/shots/.
// Run on a real X server by xvfb-shots.sh; elsewhere it renders offscreen.
#include <QApplication>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

#include "aboutpage.h"
#include "biglabeledslider.h"
#include "kelapiresult.h"
#include "kelcontentframe.h"
#include "sysinfodisplay.h"
#include "testresultrow.h"
#include "widgetpixel.h"

namespace
{

// Counts shots that failed to save; main returns 1 when any did, but every shot is still
// attempted.
int g_failed = 0;

// Prints the saved file's path on stdout, or the shot's name on stderr and counts it as a failure.
void shot(QWidget *w, const char *name)
{
    if (saveShot(w, name)) {
        printf("%s\n", qPrintable(shotPath(name)));
    } else {
        fprintf(stderr, "widget_shots: %s failed\n", name);
        ++g_failed;
    }
}

void banners()
{
    // The window lives on the stack; the layout and banners are its children and go away when the
    // function returns after the shot.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // One banner per state, stacked top to bottom in a single picture.
    const KelAPIResult::ResultState states[] = {
        KelAPIResult::UpdateInProgress, KelAPIResult::ControllerUpdated,
        KelAPIResult::ControllerUpdateFailed, KelAPIResult::RootOperation,
        KelAPIResult::CalibrationSet};
    for (auto s : states) {
        auto *b = new KelAPIResult(&window);
        b->setMinimumWidth(260);
        b->displayResult(s);
        layout->addWidget(b);
    }
    shot(&window, "banner_states");
}

void sliders()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QKeySequence right("Right"), left("Left");
    // The first slider gets key sequences and a visible signal level; the second gets none and
    // carries a picture instead.
    auto *a = new BigLabeledSlider("Touch Threshold", 1, 500, 25, "+", "-", &right, &left, nullptr,
                                   &window);
    a->setSignalLevelVisible(true);
    a->setValue(180);
    a->setSignalLevel(240);
    auto *picture = new QLabel;
    picture->setPixmap(QPixmap(":/images/touch_activatepng.png"));
    auto *b = new BigLabeledSlider("Activation Threshold Level", 1, 250, 10, "j", "i", nullptr,
                                   nullptr, picture, &window);
    b->setSignalLevelVisible(false);
    b->setValue(40);
    layout->addWidget(a);
    layout->addWidget(b);
    window.show();
    // The overlay is requested only after show(), so it is there when the shown window is
    // captured.
    b->showAltOverlay();
    shot(&window, "sliders");
}

void resultRows()
{
    QWidget dialog;
    dialog.resize(930, 200);
    // The rows are stack objects declared after dialog, so they are destroyed first and leave the
    // dialog before it deletes its remaining children.
    TestResultRow a("Sensor Detected", &dialog), b("Noise Level", &dialog),
        c("Equalization", &dialog);
    a.setResult("PASS");
    a.setDetailText("Sensor found, 32 x 32 wires");
    b.setResult("WARNING");
    b.setDetailText("Noise above the limit on 2 wires");
    c.setResult("FAIL");
    c.setDetailText("Equalization did not complete");
    // Rows are placed by hand 49 pixels apart (y = 5, 54, 103), with no layout involved.
    a.moveTo(5, 5);
    b.moveTo(5, 54);
    c.moveTo(5, 103);
    shot(&dialog, "result_rows");
}

void frame()
{
    // The lower part of the main window: the bar above a banner.
    QWidget window;
    window.resize(780, 90);
    auto *layout = new QVBoxLayout(&window);
    // Zero margins so the bar and the banner touch the window edges, as at the foot of the main
    // window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new SysInfoDisplay(&window);
    bar->setButtonsVisible(false);
    auto *banner = new KelAPIResult(&window);
    banner->displayResult(KelAPIResult::ControllerUpdated);
    layout->addWidget(bar);
    // The banner is right-aligned under the bar instead of stretched across it.
    layout->addWidget(banner, 0, Qt::AlignRight);
    shot(&window, "sysinfo_bar");
}

void pictures()
{
    // 27 pictures; laid out six per row by i / 6 and i % 6, they fill rows 0 to 4, with the last
    // row holding 3.
    const char *const names[] = {"kelvane_transparent", "prog_arrow",          "flexi_left",
                                 "flexi_top",           "flexi_right",         "flexi_bottom",
                                 "flexi_left_true",     "flexi_left_false",    "flexi_top_true",
                                 "flexi_top_false",     "flexi_right_true",    "flexi_right_false",
                                 "flexi_bottom_true",   "flexi_bottom_false",  "invertx_true",
                                 "invertx_false",       "inverty_true",        "inverty_false",
                                 "single_touch",        "dual_touch",          "palm",
                                 "touch_activatepng",   "touch_deactivatepng", "top_left",
                                 "bottom_right",        "top_right",           "bottom_left"};
    KelContentFrame page;
    auto *grid = new QGridLayout(&page);
    int i = 0;
    for (const char *n : names) {
        auto *cell = new QVBoxLayout;
        auto *img = new QLabel;
        QPixmap pm(QString(":/images/%1.png").arg(n));
        img->setPixmap(pm);
        // The pixmap's mask cuts the transparent pixels out of each label, so the shot shows only
        // the drawn shapes.
        img->setMask(pm.mask());
        auto *caption = new QLabel(n);
        cell->addWidget(img, 0, Qt::AlignCenter);
        cell->addWidget(caption, 0, Qt::AlignCenter);
        grid->addLayout(cell, i / 6, i % 6);
        ++i;
    }
    shot(&page, "images");
}

void about()
{
    AboutPage page(nullptr, versionsText(), false); // no controller: the warning shows
    // One driver version is left empty and the other set, so the page shows both cases at once.
    page.setDriverVersion100("");
    page.setDriverVersionMT("3.1.4");
    page.resize(780, 440);
    shot(&page, "about");
}

} // namespace

int main(int argc, char **argv)
{
    // Renders offscreen only when no platform has been chosen, so the X server run set up by
    // xvfb-shots.sh keeps its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    banners();
    sliders();
    resultRows();
    frame();
    pictures();
    about();
    // The exit status is nonzero when at least one shot could not be saved.
    return g_failed ? 1 : 0;
}
