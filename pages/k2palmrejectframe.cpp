/*
 * Sets up the palm-rejection page on the shared MT slider base: one threshold slider from 0 to
 * 500, a status line polled from the controller's maximum palm size, and an HTML help table for
 * each family. Reads and writes go through readSlider and writeSlider with the controller's palm
 * threshold calls, and a write raises small non-zero values to 50. The class-wide writePending and
 * pollCount are handed to the base at construction.
 */
#include "k2palmrejectframe.h"

#include <QTimer>

#include <cstdio>

#include "biglabeledslider.h"
#include "familyprofile.h"
#include "kelctrl.h"

// Class-wide, shared by every instance of the page.
bool K2PalmRejectFrame::writePending = false;
int K2PalmRejectFrame::pollCount = 0;

namespace
{

// Non-zero thresholds below this are raised to it; 0 switches the feature off.
constexpr int kMinPalmThreshold = 50;
constexpr int kSliderMax = 500;

// Row heads of the help table, one for each of the seven palmHelp rows; table row r uses
// kRanges[r].
const char *const kRanges[7] = {"50-75",   "75-100",  "100-125", "125-150",
                                "150-200", "200-250", "250-300"};

QString tableHtml(const MtSizeGuide &t)
{
    QString html = "<br><table align=\"center\" cellpadding=\"2\"><tr><th align=\"right\"></th>";
    for (int s : t.inches)
        html += QString("<th>%1\"</th>").arg(s);
    // A header row with no values, holding only the Touch Threshold caption above the ranges.
    html += "</tr><tr><th align=\"left\" width=\"90\">" + K2PalmRejectFrame::tr("Touch") + "<br>" +
            K2PalmRejectFrame::tr("Threshold") + "</th><td></td><td></td><td></td><td></td></tr>";
    for (int r = 0; r < 7; ++r) {
        html += QString("<tr><th align=\"left\">%1</th>").arg(kRanges[r]);
        for (int v : t.palmHelp[r])
            html += QString("<td align=\"right\">%1</td>").arg(v);
        html += "</tr>";
    }
    return html + "</table>";
}

} // namespace

const char *palmThresholdLabel(int value)
{
    // A single static buffer, so each call overwrites the text an earlier call returned.
    static char text[16];
    if (value == 0) return "off";
    // Values past the slider's end are starred: 120 gives "120" and 600 gives "*600*".
    snprintf(text, sizeof text, value > kSliderMax ? "*%d*" : "%d", value);
    return text;
}

K2PalmRejectFrame::K2PalmRejectFrame(QWidget *parent)
    : KelMtSliderSettingsPage(writePending, pollCount, tr("Controller Status") + ": ----", parent)
{
    setUpPage(tr("A hand resting on the sensor should not trigger touch events.\n\n") +
                  tr("This page provides a manual override for the Palm Rejection, to cater for ") +
                  tr("systems where the Basic Setup has not achieved the required operation.\n\n") +
                  tr("This feature can be disabled by setting the Palm Rejection Threshold to 0."),
              {tr("Palm Rejection Threshold"), 0, kSliderMax, 50, palmThresholdLabel});
}

void K2PalmRejectFrame::readValues()
{
    readSlider(get_palm_reject_threshold);
}

void K2PalmRejectFrame::connectSignals()
{
    KelMtSliderSettingsPage::connectSignals();
    connect(pollTimer(), &QTimer::timeout, this, &K2PalmRejectFrame::sampleTouch);
}

void K2PalmRejectFrame::changeThresholds()
{
    // 0 switches the feature off and is written as it is.
    writeSlider(
        [](int value) {
            // For example, 30 is written as 50, 0 as 0, and 200 as 200.
            return value != 0 && value < kMinPalmThreshold ? kMinPalmThreshold : value;
        },
        set_palm_reject_threshold);
}

void K2PalmRejectFrame::sampleTouch()
{
    // Both words are read whether their labels are shown or not.
    pollLevel(get_max_palm_size, [this] {
        showStatusWord(tr("Controller Status"));
        showTouchCount();
    });
}

QString K2PalmRejectFrame::helpText(int family, int touchThreshold)
{
    // An unreadable threshold is shown as unknown rather than as a number.
    const QString current = touchThreshold < 0 ? QString("?") : QString::number(touchThreshold);
    QString text = tr("<p>The table below provides a guide to possible Palm Rejection Threshold ") +
                   tr("settings for various glass sensor sizes (diagonal size in inches) and ") +
                   tr("Touch Threshold setting (from Sensitivity page, currently:") + current +
                   ").</p>" +
                   tr("<p>NOTE:  These values are only a guide and may need to be optimised ") +
                   tr("to obtain best performance.</p>");
    // Families with no size guide get the text without a table.
    if (const MtSizeGuide *sizes = familyProfile(family).sizes) text += tableHtml(*sizes);
    return text;
}

void K2PalmRejectFrame::showHelp()
{
    u16 threshold = 0;
    // A failed read passes -1, which helpText shows as "?".
    const bool ok = get_touch_threshold_upper(&threshold) == 0;
    showHelpBox(helpText(familyProfile().family, ok ? int(threshold) : -1));
}
