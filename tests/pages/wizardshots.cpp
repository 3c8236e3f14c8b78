// Pictures of the image widgets, the flexible-tail and touch-options pages,
// the detection page and each step of the setup wizard, into <build>/shots/.
// Run on a real X server by xvfb-shots.sh; elsewhere it renders offscreen.
#include <QApplication>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "detectflexicontent.h"
#include "flexitailframe.h"
#include "imagewidgets.h"
#include "kelctrl.h"
#include "pagechecks.h"
#include "touchoptionsframe.h"
#include "wizardpage.h"

using namespace pagetest;

namespace
{

// Counts the shots that could not be saved; main returns 1 when there is any.
int g_failed = 0;

// Resizes the widget to the given size (780 × 440 unless told otherwise) and saves it. It then
// prints the saved path on standard output, or the failure on standard error.
void shot(QWidget *w, const char *name, QSize size = QSize(780, 440))
{
    // The main window gives its pages about this much room.
    w->resize(size);
    if (saveShot(w, name)) {
        printf("%s\n", qPrintable(shotPath(name)));
    } else {
        fprintf(stderr, "wizard_shots: %s failed\n", name);
        ++g_failed;
    }
}

// Builds one 640 × 480 window holding one of each image widget. These are a checked and an
// unchecked check box, two image radio buttons with "top" selected, a radio image tied to a
// checked QRadioButton, and a touched and an untouched TouchDetectFrame.
void imageWidgets()
{
    QWidget w;
    auto *column = new QVBoxLayout(&w);
    column->addWidget(new PageTitleFrame("Flexible Tail", "KLV100", &w));
    auto *row = new QHBoxLayout;
    auto *box = new CustCheckBox(":/images/invertx_true.png", ":/images/invertx_false.png", &w);
    box->setChecked(true);
    row->addWidget(box);
    row->addWidget(new CustCheckBox(":/images/inverty_true.png", ":/images/inverty_false.png", &w));
    CustRadioButtonManager manager(&w);
    for (const char *side : {"left", "top"}) {
        CustRadioButton *b = manager.addButton();
        b->setPixmaps(QString(":/images/flexi_%1_true.png").arg(side),
                      QString(":/images/flexi_%1_false.png").arg(side));
        row->addWidget(b);
    }
    manager.setSelected(1);
    column->addLayout(row);
    auto *radios = new QHBoxLayout;
    auto *single = new QRadioButton("Single &Touch", &w);
    single->setChecked(true);
    radios->addWidget(new RadioButtonImage(":/images/single_touch.png", single, &w));
    radios->addWidget(single);
    radios->addStretch();
    column->addLayout(radios);
    auto *on = new TouchDetectFrame(&w);
    on->setTouched(true);
    column->addWidget(on);
    column->addWidget(new TouchDetectFrame(&w));
    shot(&w, "widgets_imagewidgets", QSize(640, 480));
}

void pages()
{
    // Each page lives in its own block, so it is destroyed before the next one's settings are
    // seeded. reReadValues makes the page show the values just set.
    auto sim = startSim(100);
    const std::string d = settingsDir(100);
    {
        sim->set(d + "sensor_orientation", "02");
        sim->set(d + "axes_flipped", "01,00");
        FlexiTailFrame page;
        page.reReadValues();
        shot(&page, "page_flexitail");
        page.showAltOverlay();
        shot(&page, "page_flexitail_overlay");
    }
    {
        sim->set(d + "device_mode", "02");
        sim->set(driverInfoDir(100) + "driver_multitouch", "01");
        TouchOptionsFrame page;
        page.reReadValues();
        shot(&page, "page_touchoptions");
        // The second picture turns multitouch off and sets the mode to "01" before the overlay
        // shot.
        sim->set(driverInfoDir(100) + "driver_multitouch", "00");
        sim->set(d + "device_mode", "01");
        page.reReadValues();
        page.showAltOverlay();
        shot(&page, "page_touchoptions_single_overlay");
    }
    {
        DetectFlexiContent page;
        page.resize(780, 440);
        page.show();
        // With the poll timer stopped, each picture shows the state set by hand rather than one
        // reached by a later tick.
        page.pollTimer()->stop();
        shot(&page, "page_detectflexi_topleft");
        sim->fingerHold(3720, 3650);
        // With a finger held at one corner and the page at step 1, one poll produces the release
        // prompt.
        page.setStep(1);
        page.pollForTouch();
        shot(&page, "page_detectflexi_release");
        sim->fingerClear();
        sim->fingerMount({.swap = true, .revX = true, .revY = true});
        for (auto [x, y] : {std::pair{380, 450}, {3720, 3650}, {3700, 420}, {430, 3710}})
            sim->fingerTap(x, y, 1);
        // After four taps with all three mount options, the detection restarts at 0. It is polled
        // up to 20 times to reach its result at step 4.
        page.setStep(0);
        for (int i = 0; i < 20 && page.step() < 4; ++i)
            page.pollForTouch();
        shot(&page, "page_detectflexi_result");
    }
    {
        WizardPage wizard;
        const char *const names[] = {"wizard_0_start", "wizard_1_sensitivity", "wizard_2_detect",
                                     "wizard_3_calibration", "wizard_4_end"};
        for (int s = 0; s < WizardPage::StepCount; ++s) {
            // Step 1 is reached through enterWizard so its sliders show the values it writes; the
            // other steps are set directly.
            if (s == 1)
                wizard.enterWizard(); // writes and re-reads the starting values
            else
                wizard.setStep(s);
            if (s == 2) wizard.detectContent()->pollTimer()->stop();
            // The 100 ms wait lets the step's layout and painting settle before the shot.
            QTest::qWait(100);
            shot(&wizard, names[s]);
        }
        wizard.setStep(0);
        wizard.showAltOverlay();
        shot(&wizard, "wizard_0_start_overlay");
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    try {
        imageWidgets();
        pages();
    } catch (const std::exception &e) {
        fprintf(stderr, "wizard_shots: %s\n", e.what());
        return 1;
    }
    // An exception from either part ends with 1 at once. Otherwise the exit code tells whether any
    // shot failed.
    return g_failed ? 1 : 0;
}
