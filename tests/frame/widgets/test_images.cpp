// The resource bundle holds every picture the program names, drawn so that
// its masks and picture buttons work.
#include <QBitmap>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace
{

const char *const kPictures[] = {
    ":/images/kelvane_transparent.png",
    ":/images/prog_arrow.png",
    ":/images/flexi_left.png",
    ":/images/flexi_top.png",
    ":/images/flexi_right.png",
    ":/images/flexi_bottom.png",
    ":/images/single_touch.png",
    ":/images/dual_touch.png",
    ":/images/palm.png",
    ":/images/touch_activatepng.png",
    ":/images/touch_deactivatepng.png",
    ":/images/top_left.png",
    ":/images/bottom_right.png",
    ":/images/top_right.png",
    ":/images/bottom_left.png",
};

// Checked and unchecked picture of each image button.
const char *const kPairs[] = {"flexi_left",   "flexi_top", "flexi_right",
                              "flexi_bottom", "invertx",   "inverty"};

TEST(Images, EveryNamedPictureLoadsWithTransparentSurroundings)
{
    for (const char *path : kPictures) {
        QImage img(path);
        ASSERT_FALSE(img.isNull()) << path;
        EXPECT_TRUE(img.hasAlphaChannel()) << path;
        EXPECT_GE(img.width(), 32) << path;
        // Something to see, and a mask that is not the whole rectangle or nothing.
        QBitmap mask = QPixmap::fromImage(img).mask();
        QImage m = mask.toImage();
        int opaque = 0;
        for (int y = 0; y < m.height(); ++y)
            for (int x = 0; x < m.width(); ++x)
                opaque += m.pixelIndex(x, y) != m.pixelIndex(0, 0);
        EXPECT_GT(opaque, img.width() * img.height() / 20) << path;
    }
}

TEST(Images, ButtonPicturesComeInPairsOfOneSize)
{
    for (const char *name : kPairs) {
        QImage on(QString(":/images/%1_true.png").arg(name));
        QImage off(QString(":/images/%1_false.png").arg(name));
        ASSERT_FALSE(on.isNull()) << name;
        ASSERT_FALSE(off.isNull()) << name;
        EXPECT_EQ(on.size(), off.size()) << name;
        EXPECT_NE(on, off) << name;
        // The card is opaque in its middle, so the whole picture takes clicks.
        EXPECT_EQ(qAlpha(on.pixel(on.width() / 2, on.height() - 6)), 255) << name;
    }
}

TEST(Images, WindowIconLoads)
{
    QIcon icon(":/images/Kelvane.ico");
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(QPixmap(":/images/Kelvane.ico").isNull());
}

} // namespace
