// The About page: versions split from the versions text, the driver label,
// the start-up warning and the two backgrounds.
#include "aboutpage.h"
#include "kelctrl.h"
#include "simcontrollers.h"
#include "simmount.h"
#include "sysinfodisplay.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QRegion>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST(AboutPage, VersionsSplitAtTheBar)
{
    // The simulated root is exported before the family is chosen, and the page is built only once
    // choosing family 200 has returned 0.
    SimMount sim{kSim200};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    struct Case {
        QString versions, app, library;
    };
    const Case cases[] = {
        {versionsText(), "App: 03.00.07", "Library: 03.00.07 "},
        {"1.2|3.4|5.6", "App: 1.2", "Library: 3.4"},
        {"whole text", "App: whole text", "Library: Unknown"},
        {"|", "App: ", "Library: "},
    };
    for (const Case &c : cases) {
        // The third argument is whether a controller was found at start-up, as the warning test
        // passes it from probe_device.
        AboutContent body(nullptr, c.versions, true);
        EXPECT_EQ(body.appLabel()->text(), c.app) << c.versions.toStdString();
        EXPECT_EQ(body.libraryLabel()->text(), c.library) << c.versions.toStdString();
    }
}

TEST(AboutPage, DriverLabelRebuiltWithTheSuppliedTexts)
{
    SimMount sim{kSim200};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    AboutPage page(nullptr, versionsText(), true);
    QLabel *driver = page.content()->driverLabel();
    // Before any setter runs, the label reads "Drivers:" with both values empty.
    EXPECT_EQ(driver->text(), "Drivers:\n - KLV100: \n - KLV_MT: ");

    // Until the second text arrives the placeholder shows.
    page.setDriverVersion100("Missing");
    EXPECT_EQ(driver->text(), "Kernel Drivers:\n - KLV100: Missing\n - KLV_MT: unknown2");
    page.setDriverVersionMT("2.4.1");
    EXPECT_EQ(driver->text(), "Kernel Drivers:\n - KLV100: Missing\n - KLV_MT: 2.4.1");
    // The rebuilt label is checked at point size 10.
    EXPECT_EQ(driver->font().pointSize(), 10);
    // An absent module leaves its text empty.
    page.setDriverVersion100("");
    EXPECT_EQ(driver->text(), "Kernel Drivers:\n - KLV100: \n - KLV_MT: 2.4.1");

    // The rights text carries buildYear(), which is then checked against a lower bound.
    EXPECT_TRUE(page.content()->rightsLabel()->text().contains(QString::number(buildYear())));
    EXPECT_GE(buildYear(), 2024);
    ASSERT_EQ(page.content()->controllerLabels().size(), 3);
}

TEST(AboutPage, WarningFollowsTheControllerAtStartUp)
{
    const QString warning =
        "No KLV100, 200 or 300 detected. Connect a controller and restart application";
    struct Case {
        std::vector<std::string> args;
        int family;
        bool hidden;
    };
    const Case cases[] = {
        {kSim200, 200, true},
        {kSim100, 100, true},
        {kSim300Bl, 300, false},
        {kSimModuleMt, 200, false},
    };
    for (const Case &c : cases) {
        SimMount sim{c.args};
        sim.exportRoot();
        // Its return is not checked here; the probe result alone decides whether the warning is
        // hidden.
        select_device_family(c.family);
        // The family 100 and 200 cases probe as found and hide the warning. The bootloader-mode
        // 300 and the MT module under family 200 probe as not found and show it.
        AboutContent body(nullptr, versionsText(), probe_device(c.family) == 0);
        EXPECT_EQ(body.warningLabel()->text(), warning);
        EXPECT_EQ(body.warningLabel()->isHidden(), c.hidden) << c.args[1];
        EXPECT_EQ(body.warningLabel()->parentWidget(), &body);
        // Only the 300 case can switch mode later, so only it checks that the warning set at
        // construction stays.
        if (!c.hidden && c.family == 300) {
            // A controller that comes up later does not take the warning away.
            sim.mode(300, SimMode::App);
            ASSERT_EQ(probe_device(300), 0);
            body.show();
            QApplication::processEvents();
            EXPECT_TRUE(body.warningLabel()->isVisible());
        }
    }
}

// The wordmark is drawn with its alpha channel over the white header: its
// anti-aliased edges blend, none is cut away by a 1-bit mask.
TEST(AboutPage, LogoKeepsItsSoftEdges)
{
    AboutHeader header;
    header.resize(780, 100);
    header.show();
    // Events are processed after show so the layout is done before grab() is read.
    QApplication::processEvents();
    const QImage logo =
        QImage(":/images/kelvane_transparent.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(logo.isNull());
    const QImage shot = header.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QLabel *label = header.logoLabel();
    // An empty mask means no 1-bit mask clips the label.
    EXPECT_TRUE(label->mask().isEmpty());
    // The pixmap sits centred in its label.
    const QPoint at = label->geometry().topLeft() + QPoint((label->width() - logo.width()) / 2,
                                                           (label->height() - logo.height()) / 2);
    int soft = 0, wrong = 0;
    for (int y = 0; y < logo.height(); ++y) {
        for (int x = 0; x < logo.width(); ++x) {
            const QColor src = logo.pixelColor(x, y);
            // Only partly transparent pixels show blending; fully clear or fully opaque ones are
            // skipped.
            if (src.alpha() == 0 || src.alpha() == 255) continue;
            ++soft;
            const double a = src.alphaF();
            // Source blended over white and rounded: red 0 at alpha 0.5 gives 0 + 127.5 + 0.5, so
            // 128.
            const QColor want(int(src.red() * a + 255 * (1 - a) + 0.5),
                              int(src.green() * a + 255 * (1 - a) + 0.5),
                              int(src.blue() * a + 255 * (1 - a) + 0.5));
            const QColor got = shot.pixelColor(at + QPoint(x, y));
            // Up to 3 per channel is allowed for rounding in the painter.
            if (std::abs(got.red() - want.red()) > 3 || std::abs(got.green() - want.green()) > 3 ||
                std::abs(got.blue() - want.blue()) > 3)
                ++wrong;
        }
    }
    // More than 100 soft pixels must exist, or the blend check proves nothing.
    EXPECT_GT(soft, 100);
    EXPECT_EQ(wrong, 0) << "of " << soft << " partly transparent pixels";
}

TEST(AboutPage, BodyGreyHeaderWhiteInEveryStyle)
{
    SimMount sim{kSim200};
    sim.exportRoot();
    ASSERT_EQ(select_device_family(200), 0);
    for (const QString &styleName : QStyleFactory::keys()) {
        // The page is declared after the style, so it is destroyed first and never uses a deleted
        // style.
        std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
        AboutPage page(nullptr, versionsText(), true);
        page.setStyle(style.get());
        page.header()->setStyle(style.get());
        page.content()->setStyle(style.get());
        page.resize(780, 420);
        page.show();
        QApplication::processEvents();
        QImage header = page.header()->grab().toImage();
        QImage body = page.content()->grab().toImage();
        // Corners: nothing is laid out there.
        EXPECT_EQ(QColor(header.pixel(header.width() - 2, 2)), QColor(Qt::white))
            << styleName.toStdString();
        EXPECT_EQ(QColor(body.pixel(body.width() - 2, body.height() - 2)), QColor(240, 240, 240))
            << styleName.toStdString();
    }
}

} // namespace
