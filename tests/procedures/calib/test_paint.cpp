// What the dialog draws: the target with its cross, the instruction box.
#include "calibrationdialog.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

TEST(CalibrationPaint, FirstTargetAndBox)
{
    CalibrationDialog d(nullptr);
    d.resize(800, 600);
    const QImage img = d.grab().toImage();
    // r = 40: target 0 at (40, 40), drawn with radius 20, cross bars 20 long.
    EXPECT_EQ(d.targetPosition(0), QPoint(40, 40));
    EXPECT_EQ(QColor(img.pixel(40, 40)), QColor(Qt::black));
    EXPECT_EQ(QColor(img.pixel(49, 40)), QColor(Qt::black));
    const QColor disc(img.pixel(50, 50));
    EXPECT_GT(disc.green(), 90);
    EXPECT_LT(disc.red(), 40);
    EXPECT_EQ(QColor(img.pixel(70, 70)), QColor(Qt::white)); // outside the disc
    // The box: the lower-right quadrant inset by (2.5 * 40) / 2 = 50.
    EXPECT_EQ(d.currentInfoRect(), QRect(QPoint(450, 350), QPoint(750, 550)));
    const QColor frame(img.pixel(600, 350));
    EXPECT_LT(frame.red(), 160);
    EXPECT_GT(frame.green(), frame.red());
    EXPECT_EQ(QColor(img.pixel(300, 450)), QColor(Qt::white));

    d.enableInfo(false);
    const QImage bare = d.grab().toImage();
    EXPECT_EQ(QColor(bare.pixel(600, 350)), QColor(Qt::white));
}
