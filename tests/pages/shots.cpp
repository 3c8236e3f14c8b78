// Pictures of the settings pages for review, into <build>/shots/. Run on a
// real X server by xvfb-shots.sh; elsewhere it renders offscreen.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>

#include "biglabeledslider.h"
#include "configurationtab.h"
#include "k2axesframe.h"
#include "k2optionsframe.h"
#include "k2palmrejectframe.h"
#include "k2senseframe.h"
#include "k2sizeandsenseframe.h"
#include "kelapiresult.h"
#include "kelctrl.h"
#include "noisepanels.h"
#include "pagechecks.h"
#include "processstate.h"
#include "senseandthreshframe.h"

using namespace pagetest;

namespace
{

// Count of pictures that could not be saved. main turns any non-zero count into exit status 1, so
// one failed shot fails the run without stopping the shots after it.
int g_failed = 0;

// Every page is resized to the same size before it is saved, so pictures of different pages
// compare at one size. On success the path goes to standard output, one per line; on failure a
// named message goes to standard error and the failure is counted.
void shot(QWidget *w, const char *name)
{
    // The main window gives its pages about this much room.
    w->resize(780, 440);
    // The path is printed only after saveShot reports success, so the printed list names only
    // files that were written.
    if (saveShot(w, name)) {
        printf("%s\n", qPrintable(shotPath(name)));
    } else {
        fprintf(stderr, "pages_shots: %s failed\n", name);
        ++g_failed;
    }
}

// Unlike shot, the box is not resized and keeps the size it picks for its text. It is shown and
// given 100 ms of event processing before capture. A failure here is counted but prints no
// message.
void helpShot(const QString &text, const char *name)
{
    QMessageBox box(QMessageBox::Information, "Suggested Settings", text, QMessageBox::Ok);
    // Rich text makes the box render any markup in the help text instead of showing it as
    // characters.
    box.setTextFormat(Qt::RichText);
    box.show();
    QTest::qWait(100);
    if (saveShot(&box, name))
        printf("%s\n", qPrintable(shotPath(name)));
    else
        ++g_failed;
}

// One simulated family-200 controller serves every page here. Each block sets the simulator values
// a page needs before that page is constructed, and each page lives only in its own block, so a
// later value change never reaches an earlier page.
void mtPages()
{
    // The returned pointer owns the simulator for the whole function; the pages built below read
    // from it.
    auto sim = startSim(200);
    const std::string d = settingsDir(200);
    sim->set(d + "touch_threshold_u", "0096");
    // Two contacts at different x positions and strengths are held down, so pages that show live
    // touches have something to draw.
    sim->touch(200, 2048, 2048, 90);
    sim->touch(200, 2150, 2048, 60);
    // Set before any page is built, so every page below is constructed in advanced mode.
    setAdvancedMode(1);
    {
        K2SenseFrame page;
        page.show();
        // The wait lets the shown page process timers and events for half a second before the
        // picture is taken.
        QTest::qWait(500);
        shot(&page, "page_k2sense");
    }
    {
        // A fresh palm-rejection page is built after each value change, so the two shots show the
        // value read at construction: zero here, and the other value in the next block.
        sim->set(d + "palm_reject_threshold", "0000");
        K2PalmRejectFrame page;
        page.show();
        QTest::qWait(500);
        shot(&page, "page_k2palm_off");
    }
    {
        sim->set(d + "palm_reject_threshold", "0258");
        K2PalmRejectFrame page;
        page.show();
        QTest::qWait(500);
        shot(&page, "page_k2palm_600");
    }
    {
        sim->set(d + "axis_flip_x", "0001");
        K2AxesFrame page;
        // This page is not shown. reReadValues loads the simulator's values before the first shot,
        // and the overlay is then switched on for a second shot of the same page.
        page.reReadValues();
        shot(&page, "page_k2axes_mt");
        page.showAltOverlay();
        shot(&page, "page_k2axes_mt_overlay");
    }
    {
        // Written before the options page is built, so its reReadValues picks the value up.
        sim->param(200, SimParam::Config, 0x08, 0x000A);
        K2OptionsFrame page;
        page.reReadValues();
        shot(&page, "page_k2options_mt");
    }
    {
        ConfigurationTab tab;
        tab.reReadValues();
        shot(&tab, "tab_manual_mt");
        // The tab is captured on its first page, then switched to the palm-rejection frame and
        // given 300 ms before the second shot.
        tab.setCurrentWidget(tab.palmRejectFrame());
        QTest::qWait(300);
        shot(&tab, "tab_manual_mt_palm");
    }
    {
        // The banner during Delete Calibration's hold after a failed clear:
        // the window goes on painting.
        QWidget window;
        // Widgets added to a layout on the window become the window's children, so the tab and
        // banner created with new are deleted with the window at the end of the block.
        auto *column = new QVBoxLayout(&window);
        auto *tab = new ConfigurationTab;
        auto *banner = new KelAPIResult;
        column->addWidget(tab);
        column->addWidget(banner);
        // qOverload picks the ResultState overload of displayResult, so each result the tab emits
        // reaches the banner.
        QObject::connect(tab, &ConfigurationTab::APIResult, banner,
                         qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult));
        window.resize(780, 480);
        window.show();
        QTest::qWait(200);
        // A write of cal_kernel is made to fail with EIO, so the Delete Calibration click below
        // meets a failed clear.
        sim->inject(kMtSettings + "cal_kernel", EIO, 1, SimOp::Write);
        tab->optionsFrame()->deleteCalibrationButton()->click();
        // The shot is taken one second after the click, while the hold is running. The further
        // 1200 ms lets it run on before the window is destroyed.
        QTest::qWait(1000);
        shot(&window, "tab_manual_clear_failed_hold");
        QTest::qWait(1200);
    }
    // Each help text is captured for two different arguments, so the picture shows how the text
    // changes with that argument.
    helpShot(K2SenseFrame::helpText(200), "help_k2sense_200");
    helpShot(K2SenseFrame::helpText(300), "help_k2sense_300");
    helpShot(K2PalmRejectFrame::helpText(200, 150), "help_k2palm_200");
    helpShot(K2PalmRejectFrame::helpText(300, 150), "help_k2palm_300");
}

// The same steps against a family-100 controller. One ControllerStats object is declared before
// every block, so it outlives both pages that hold a pointer to it.
void klv100Pages()
{
    auto sim = startSim(100);
    const std::string d = settingsDir(100);
    sim->set(d + "touch_thresholds", "14,1E");
    sim->sensor(100, 10, 3);
    sim->touch(100, 2048, 2048, 50);
    ControllerStats stats;
    {
        SenseAndThreshFrame page;
        // The statistics object is handed over before reReadValues, so the first read already has
        // it.
        page.setControllerStats(&stats);
        page.reReadValues();
        page.show();
        QTest::qWait(600);
        shot(&page, "page_senseandthresh");
    }
    {
        sim->set(d + "sensor_orientation", "04");
        K2AxesFrame page;
        page.reReadValues();
        shot(&page, "page_k2axes_100");
    }
    {
        // Both values are written before the options page is built. device_mode is changed again
        // before the tab is built.
        sim->set(d + "device_mode", "00");
        sim->set(d + "point_click_state", "01");
        K2OptionsFrame page;
        page.reReadValues();
        shot(&page, "page_k2options_100");
    }
    {
        sim->set(d + "device_mode", "02");
        ConfigurationTab tab;
        tab.setControllerStats(&stats);
        tab.reReadValues();
        shot(&tab, "tab_manual_100");
        tab.setCurrentWidget(tab.senseAndThreshFrame());
        QTest::qWait(600);
        shot(&tab, "tab_manual_100_sensitivity");
    }
    helpShot(SenseAndThreshFrame::helpText(64), "help_senseandthresh_64");
    helpShot(SenseAndThreshFrame::helpText(140), "help_senseandthresh_140");
    {
        K2SizeAndSenseFrame page;
        page.reReadValues();
        // The slider is moved after reReadValues, so the picture shows the set value and not the
        // one just read.
        page.sizeSlider()->setValue(2);
        shot(&page, "page_k2sizeandsense");
    }
}

// Each panel at its own size, with levels of a quiet and a noisy sensor.
void noisePanels()
{
    // Wire levels for the noise frame, with one x wire well above the others so the picture has an
    // uneven sensor.
    const QVector<int> x{12, 14, 11, 30, 13}, y{9, 12, 10, 11};
    // Unlike shot, no resize: each panel keeps its own size. It is shown and given 100 ms before
    // capture.
    auto panel = [](QWidget *w, const char *name) {
        w->show();
        QTest::qWait(100);
        if (saveShot(w, name))
            printf("%s\n", qPrintable(shotPath(name)));
        else
            ++g_failed;
    };
    {
        NoiseLevelFrame frame;
        frame.setWireLevels(x, y);
        panel(&frame, "panel_noiselevel");
    }
    // The name suffix is the value times ten cut to an int: 1.2 gives panel_noiseindicator_12, 4.0
    // gives _40 and 7.5 gives _75.
    for (double value : {1.2, 4.0, 7.5}) {
        NoiseLevelIndicator ind;
        ind.setValue(value);
        // The temporary QString from qPrintable lives to the end of this full statement, which
        // covers the whole call to panel.
        panel(&ind, qPrintable(QString("panel_noiseindicator_%1").arg(int(value * 10))));
    }
    {
        NoiseSuppFrame frame;
        frame.setCustomState(1);
        frame.setValue(8);
        panel(&frame, "panel_noisesupp");
    }
}

} // namespace

// QApplication must exist before any widget is made. An exception from the simulator ends the run
// with status 1 at once. Otherwise all three groups run, and the exit status reports whether any
// picture failed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    try {
        mtPages();
        klv100Pages();
        noisePanels();
    } catch (const std::exception &e) {
        fprintf(stderr, "pages_shots: %s\n", e.what());
        return 1;
    }
    return g_failed ? 1 : 0;
}
