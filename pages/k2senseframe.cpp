/*
 * Sets up the sensitivity page on the shared MT slider base: a touch threshold slider from 1 to
 * 500, read and written through the controller's upper touch threshold, a status line polled from
 * maximum pressure, and a help table for each family. Writes raise low values to 25, and a
 * successful write emits thresholdsChanged.
 */
#include "k2senseframe.h"

#include <QTimer>

#include "biglabeledslider.h"
#include "familyprofile.h"
#include "kelctrl.h"

bool K2SenseFrame::writePending = false;
int K2SenseFrame::pollCount = 0;

namespace
{

// Smallest threshold the controller is given.
constexpr int kMinThreshold = 25;

QString tableHtml(const MtSizeGuide &t)
{
    QString html = "<br><table align=\"center\" cellpadding=\"3\"><tr><th align=\"right\"></th>";
    for (int s : t.inches)
        html += QString("<th>%1\"</th>").arg(s);
    html += "</tr><tr><th align=\"left\"></th><th></th><th></th><th></th><th></th></tr>";
    // Each row prints the first four values of its array, matching the four empty header cells
    // above.
    auto row = [&html](const char *head, const int *values) {
        html += QString("<tr><th>%1</th>").arg(head);
        for (int i = 0; i < 4; ++i)
            html += QString("<td align=\"right\">%1</td>").arg(values[i]);
        html += "</tr>";
    };
    // Thin (4 mm) glass first, then thick (8 mm).
    row("4mm", t.senseThin);
    row("8mm", t.senseThick);
    return html + "</table>";
}

} // namespace

K2SenseFrame::K2SenseFrame(QWidget *parent)
    : KelMtSliderSettingsPage(writePending, pollCount, "Controller Status: ----", parent)
{
    setUpPage(tr("This page provides a manual override for the touch sensitivity, to cater for ") +
                  tr("systems where the Basic Setup has not achieved the required operation.\n\n"),
              {tr("Touch Threshold"), 1, 500, 25});
}

void K2SenseFrame::readValues()
{
    readSlider(get_touch_threshold_upper);
}

void K2SenseFrame::connectSignals()
{
    KelMtSliderSettingsPage::connectSignals();
    connect(pollTimer(), &QTimer::timeout, this, &K2SenseFrame::pollForTouch);
}

void K2SenseFrame::changeThresholds()
{
    // Values below 25 are written as 25, so a slider value of 1 reaches the controller as 25.
    const auto raise = [](int value) { return value < kMinThreshold ? kMinThreshold : value; };
    // thresholdsChanged is emitted only when writeSlider reports success.
    if (writeSlider(raise, set_touch_threshold_upper)) emit thresholdsChanged();
}

void K2SenseFrame::pollForTouch()
{
    // Only the labels shown are read.
    pollLevel(get_max_pressure, [this] {
        if (statusLabel()->isVisible()) showStatusWord("Controller status");
        if (touchCountLabel()->isVisible()) showTouchCount();
    });
}

QString K2SenseFrame::helpText(int family)
{
    QString text = "<p>" + tr("The table below provides a guide to possible Touch Threshold ") +
                   tr("settings for various glass sensor thickness (in mm) and sizes ") +
                   tr("(diagonal size in inches).") + "</p><p>" +
                   tr("NOTE:  These values are only a guide and may need to be ") +
                   tr("optimised to obtain best performance.") + "</p>";
    // Families without a size guide get the note with no table.
    if (const MtSizeGuide *sizes = familyProfile(family).sizes) text += tableHtml(*sizes);
    return text;
}

void K2SenseFrame::showHelp()
{
    showHelpBox(helpText(familyProfile().family));
}
