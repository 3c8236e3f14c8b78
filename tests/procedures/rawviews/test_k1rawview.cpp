// K1_RawImageWindow against a KLV100 klvsim, and the wire-level display.
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "k1rawimagewindow.h"
#include "kelctrl.h"
#include "modal.h"
#include "wireleveldisplay.h"

using namespace pagetest;
using namespace rawtest;

namespace
{

TEST(K1RawView, ShowsKlvsimLevelsAndThresholdsInRawMode)
{
    auto sim = startSim(100);
    sim->sensor(100, 16, 0);
    sim->touch(100, 2048, 2048, 100);
    u16 act = 0, deact = 0;
    ASSERT_EQ(get_touch_threshold_upper(&act), 0);
    ASSERT_EQ(get_touch_threshold_lower(&deact), 0);
    sim->clearLog();

    K1_RawImageWindow view(nullptr);
    view.setDimensions(64, 64);
    view.setDisplayFlags(9);
    int xMax = -1, yMax = -1;
    auto look = atModal(300, &view, [&](bool up) {
        EXPECT_TRUE(up);
        EXPECT_TRUE(view.isRunning());
        spinUntil(
            [&] {
                view.display()->grab();
                xMax = view.display()->xMaximum();
                yMax = view.display()->yMaximum();
                return xMax == 116 && yMax == 116;
            },
            4000);
    });
    EXPECT_EQ(view.exec(), 1);
    EXPECT_EQ(xMax, 116);
    EXPECT_EQ(yMax, 116);
    EXPECT_EQ(view.display()->activationThreshold(), act);
    EXPECT_EQ(view.display()->deactivationThreshold(), deact);
    EXPECT_EQ(writesTo(*sim, "raw_mode"), (std::vector<std::string>{"01\n", "00\n"}));
    EXPECT_FALSE(view.isRunning());
}

TEST(K1RawView, NoDimensionsTouchesNothing)
{
    auto sim = startSim(100);
    sim->clearLog();
    K1_RawImageWindow view(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(view.exec(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "User must call setDimensions() before running ...\n");
    EXPECT_TRUE(writesTo(*sim, "raw_mode").empty());
}

TEST(K1RawView, AnyKeyEndsTheView)
{
    auto sim = startSim(100);
    K1_RawImageWindow view(nullptr);
    view.setDimensions(32, 32);
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_Q)}) {
        auto look = atModal(
            60, &view, [](bool) {}, key);
        EXPECT_EQ(view.exec(), 1) << key;
    }
}

class DisplayTest : public ::testing::Test
{
protected:
    void paint(QVector<int> x, QVector<int> y)
    {
        d.setLevels(std::move(x), std::move(y));
        img = d.grab().toImage();
    }
    WireLevelDisplay d{nullptr};
    QImage img;
};

TEST_F(DisplayTest, BarsAtTheWirePositions)
{
    d.resize(510, 510); // 2 pixels a unit
    paint({0, 100}, {});
    // Two X wires: slot 51, wire 1 at 178; its bar hangs 100 units.
    EXPECT_EQ(img.pixelColor(178 * 2, 50 * 2), QColor(255, 128, 0));
    EXPECT_EQ(img.pixelColor(77 * 2, 50 * 2), QColor(Qt::white)); // level 0: no bar
    EXPECT_EQ(img.pixelColor(178 * 2, 150 * 2), QColor(Qt::white));
}

// The bars cover exactly the pixels of lines of the wire's slot width (2
// units) with square caps drawn under the display's scale, at sizes whose
// edges fall on either side of, or exactly at, pixel centres.
TEST_F(DisplayTest, BarsCoverThePixelsOfTheirLines)
{
    const QRgb orange = QColor(255, 128, 0).rgb();
    for (int n : {1, 17, 64}) {
        for (int w = 450; w < 1920; w += 61) {
            const QSize size(w + n % 3, 300 + (w * 7) % 700);
            SCOPED_TRACE(std::to_string(n) + " wires, " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            // Short enough to stay clear of the legend.
            QVector<int> x(n), y(n);
            for (int i = 0; i < n; ++i) {
                x[i] = 1 + (i * 37 + w) % 95;
                y[i] = 1 + (i * 53 + w) % 95;
            }
            d.resize(size);
            paint(x, y);
            QImage lines(size, QImage::Format_RGB32);
            lines.fill(Qt::white);
            {
                QPainter p(&lines);
                p.scale(size.width() / 255.0, size.height() / 255.0);
                p.setPen(QPen(QColor(orange), 2));
                const float slot = 255.0f / float(2 * n + 1);
                for (int i = 0; i < n; ++i) {
                    const int pos = int(std::lround(slot * (2 * i + 1.5f)));
                    p.drawLine(pos, 0, pos, x[i]);
                    p.drawLine(0, pos, y[i], pos);
                }
            }
            const QImage shown = img.convertToFormat(QImage::Format_RGB32);
            int differing = 0;
            // Inside the panel's frame.
            for (int r = 2; r < size.height() - 2; ++r)
                for (int c = 2; c < size.width() - 2; ++c)
                    differing += (shown.pixel(c, r) == orange) != (lines.pixel(c, r) == orange);
            EXPECT_EQ(differing, 0);
        }
    }
}

// Under noise every bar moves by a unit or so each frame: what is repainted
// for that is what the bar changes, a pixel about it, not several units.
TEST(WireLevelLook, ALevelOneUnitUpRepaintsAboutWhatTheBarChanges)
{
    struct PaintRegions : QObject {
        QRegion seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint) seen += static_cast<QPaintEvent *>(e)->region();
            return false;
        }
    } regions;
    WireLevelDisplay d(nullptr);
    d.resize(1678, 979); // a maximised 1920 x 1080 view's display
    d.show();
    const int n = 40, wire = 10;
    QVector<int> x(n, 16), y(n, 16);
    x[30] = 40; // the maximum, kept
    d.setLevels(x, y);
    QApplication::processEvents();
    d.installEventFilter(&regions);
    x[wire] = 17;
    d.setLevels(x, y);
    QApplication::processEvents();
    // The bar is 2 units across; its end moves by one unit.
    const double sx = d.width() / 255.0, sy = d.height() / 255.0;
    const double bound = (2 * sx + 4) * (sy + 4);
    const QRegion bar = regions.seen.subtracted(QRegion(0, int(200 * sy), d.width(), d.height()));
    qint64 area = 0;
    for (const QRect &r : bar)
        area += qint64(r.width()) * r.height();
    EXPECT_GT(area, 0);
    EXPECT_LE(area, bound);
}

TEST_F(DisplayTest, EmptyAxisGivesZeroMaximumAndReleases)
{
    d.setThresholds(50, 20);
    paint({}, {200, 210});
    EXPECT_EQ(d.xMaximum(), 0);
    EXPECT_EQ(d.yMaximum(), 210);
    EXPECT_TRUE(d.isReleased());
    EXPECT_FALSE(d.isTouched());
}

TEST_F(DisplayTest, TouchStateReleasedWins)
{
    d.setThresholds(50, 100);
    paint({60, 200}, {80}); // both above 50; Y below 100
    EXPECT_TRUE(d.isReleased());
    EXPECT_FALSE(d.isTouched());
    paint({120}, {110});
    EXPECT_TRUE(d.isTouched());
    EXPECT_FALSE(d.isReleased());
}

TEST_F(DisplayTest, AveragesFillOverTwentyPaints)
{
    d.resetAverages();
    paint({90}, {45});
    EXPECT_EQ(d.xAverage(), 4);
    EXPECT_EQ(d.yAverage(), 2);
    for (int i = 0; i < 19; ++i)
        paint({90}, {45});
    EXPECT_EQ(d.xAverage(), 90);
    EXPECT_EQ(d.yAverage(), 45);
    d.resetAverages();
    EXPECT_EQ(d.xAverage(), 0);
}

TEST(WireLabels, NumbersEveryWireBelowEighteenThenEveryFourth)
{
    auto numbers = [](int n) {
        QStringList out;
        for (const WireLabel &l : wireLabels(QVector<int>(n, 0), 300, true))
            if (l.number) out << l.text;
        return out.join(",");
    };
    EXPECT_EQ(numbers(17), "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
    EXPECT_EQ(numbers(18), "4,8,12,16");
    auto labels = wireLabels({0, 7}, 300, true);
    ASSERT_EQ(labels.size(), 4);
    EXPECT_EQ(labels[1].text, "0"); // a level of 0 still gets its label
    EXPECT_EQ(labels[1].at, QPointF(774, 210));
    EXPECT_EQ(labels[2].at, QPointF(1806, 60));
    EXPECT_EQ(wireLabels({5}, 300, false)[0].at, QPointF(60, 1290));
}

TEST(WireLabels, DepthHalvesFromFortyWires)
{
    EXPECT_EQ(wireLabelDepth(30, 39), 300);
    EXPECT_EQ(wireLabelDepth(30, 40), 150);
}

// The maximised view's client area on 16:9, 16:10 and 4:3 screens, below
// the window manager's title bar.
const QSize kClients[] = {{1920, 1061}, {1280, 781}, {1024, 749}};

// A view laid out at `client` as it is on the screen, with every wire at 255.
struct LaidOutView {
    LaidOutView(QSize client, int wires)
    {
        view.resize(client);
        view.show();
        QApplication::processEvents();
        QVector<int> levels(wires, 255);
        view.display()->setThresholds(0, 0); // no threshold lines: blue is the legend's
        view.display()->setLevels(QVector<int>(wires, 0), QVector<int>(wires, 0));
        view.xLabels()->setLevels(levels);
        view.yLabels()->setLevels(levels);
    }
    K1_RawImageWindow view{nullptr};
};

bool isBlue(QColor c)
{
    return c.blue() > 150 && c.red() < 200 && c.green() < 200 && c.blue() - c.red() > 40;
}

bool isDark(QColor c)
{
    return c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

bool isOrange(QColor c)
{
    return c.red() > 200 && c.green() > 60 && c.green() < 215 && c.blue() < 150 &&
           c.red() - c.blue() > 90;
}

// The legend sits whole inside its box, and the box inside the display.
TEST(WireLevelLook, LegendWholeInsideItsBox)
{
    for (QSize client : kClients) {
        SCOPED_TRACE(client.width());
        LaidOutView v(client, 32);
        WireLevelDisplay &d = *v.view.display();
        const QImage img = d.grab().toImage();
        const double sx = d.width() / 255.0, sy = d.height() / 255.0;
        const int left = int(100 * sx), right = int(254 * sx) + 1;
        const int top = int(220 * sy);
        // The bottom edge of the box is drawn above the panel's own frame.
        int boxBottom = 0;
        for (int y = top; y < img.height(); ++y)
            if (isDark(img.pixelColor(int(180 * sx), y))) boxBottom = y;
        EXPECT_GE(boxBottom, int(253 * sy));
        EXPECT_LE(boxBottom, img.height() - 2);
        int text = 0, outside = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = int(60 * sx); x < img.width(); ++x)
                if (isBlue(img.pixelColor(x, y))) {
                    ++text;
                    if (x < left || x > right || y < top || y > boxBottom) ++outside;
                }
        EXPECT_GT(text, 200);
        EXPECT_EQ(outside, 0);
    }
}

struct LabelBoxes {
    QRect number, level; // bounding boxes of one wire's two texts
};

// The texts of each wire of a strip, found by their colours in the band of
// the strip that belongs to the wire.
std::vector<LabelBoxes> labelBoxes(const QImage &img, int n, bool across)
{
    std::vector<LabelBoxes> out(n);
    const int length = across ? img.width() : img.height();
    const double slot = length / double(2 * n + 1);
    for (int i = 0; i < n; ++i) {
        const int from = int(slot * (2 * i + 0.5)), to = int(slot * (2 * i + 2.5));
        for (int a = std::max(from, 0); a < std::min(to, length); ++a) {
            const int depth = across ? img.height() : img.width();
            for (int b = 0; b < depth; ++b) {
                const QPoint p = across ? QPoint(a, b) : QPoint(b, a);
                const QColor c = img.pixelColor(p);
                if (isDark(c)) out[i].number |= QRect(p, QSize(1, 1));
                if (isOrange(c)) out[i].level |= QRect(p, QSize(1, 1));
            }
        }
    }
    return out;
}

// The strips' numbers and levels are legible: evenly scaled, apart from each
// other and from the neighbouring wires, inside the strip.
TEST(WireLevelLook, StripTextEvenApartAndWhole)
{
    for (QSize client : kClients) {
        for (int n : {32, 64}) {
            LaidOutView v(client, n);
            for (bool across : {true, false}) {
                SCOPED_TRACE(std::to_string(client.width()) + (across ? " X" : " Y") + " strip, " +
                             std::to_string(n) + " wires");
                QWidget *strip = across ? static_cast<QWidget *>(v.view.xLabels())
                                        : static_cast<QWidget *>(v.view.yLabels());
                const QImage img = strip->grab().toImage();
                const auto boxes = labelBoxes(img, n, across);
                const QRect inside = img.rect().adjusted(1, 1, -1, -1);
                QRect previous;
                for (int i = 0; i < n; ++i) {
                    SCOPED_TRACE(i + 1);
                    const QRect lv = boxes[i].level;
                    ASSERT_FALSE(lv.isNull());
                    EXPECT_TRUE(inside.contains(lv))
                        << lv.x() << "," << lv.y() << " " << lv.width() << "x" << lv.height();
                    // "255": three digits, as long as about twice a digit's height.
                    const int along = across ? lv.width() : lv.height();
                    const int deep = across ? lv.height() : lv.width();
                    EXPECT_GE(along, 7);
                    EXPECT_GT(deep, 1.4 * along);
                    EXPECT_LT(deep, 3.5 * along);
                    EXPECT_FALSE(lv.intersects(previous));
                    previous = lv;
                    const bool numbered = (i + 1) % (n < 18 ? 1 : 4) == 0;
                    EXPECT_EQ(boxes[i].number.isNull(), !numbered);
                    if (numbered) {
                        EXPECT_TRUE(inside.contains(boxes[i].number));
                        EXPECT_FALSE(boxes[i].number.intersects(lv));
                    }
                }
            }
        }
    }
}

QImage shownPart(QWidget *w)
{
    QApplication::processEvents();
    const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
    return w->window()
        ->screen()
        ->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// A display that has been shown at another size and touch state before
// shows exactly what one shown only now shows after the same frames; also
// where only the width changed, which narrows the legend's font though its
// height stays.
TEST(WireLevelLook, DisplayAfterAnotherSizeShowsWhatANewDisplayShows)
{
    const struct {
        QSize before, after;
    } resizes[] = {{{1500, 900}, {1000, 700}}, {{1200, 1000}, {450, 1000}}};
    for (const auto &r : resizes) {
        SCOPED_TRACE(std::to_string(r.before.width()) + "x" + std::to_string(r.before.height()) +
                     " to " + std::to_string(r.after.width()) + "x" +
                     std::to_string(r.after.height()));
        WireLevelDisplay used(nullptr), fresh(nullptr);
        used.resize(r.before);
        fresh.resize(r.after);
        for (WireLevelDisplay *d : {&used, &fresh})
            d->setThresholds(100, 80);
        std::mt19937 random(5);
        for (int f = 0; f < 30; ++f) {
            QVector<int> x(40), y(40);
            for (int i = 0; i < 40; ++i) {
                x[i] = 16 + int(random() % 7);
                y[i] = 16 + int(random() % 7);
            }
            // A touch for the first frames, none after.
            if (f < 15) x[20] = y[20] = 150 + f;
            for (WireLevelDisplay *d : {&used, &fresh})
                d->setLevels(x, y);
            if (f % 5 == 0) used.grab();
        }
        used.resize(r.after);
        EXPECT_EQ(differingPixels(used.grab().toImage(), fresh.grab().toImage()), 0);
    }
}

// A display whose thresholds moved between frames shows exactly what one
// given the last thresholds from the start shows after the same frames: the
// legend's lines about the thresholds follow them while the numbers' lines
// change every frame, and the other way round.
TEST(WireLevelLook, DisplayAfterOtherThresholdsShowsWhatANewDisplayShows)
{
    const struct {
        int activation, deactivation;
    } moves[][2] = {
        {{21, 19}, {120, 100}}, {{120, 100}, {9, 7}}, {{100, 80}, {100, 8}}, {{100, 80}, {60, 80}}};
    for (const auto &m : moves) {
        SCOPED_TRACE(std::to_string(m[0].activation) + "/" + std::to_string(m[0].deactivation) +
                     " to " + std::to_string(m[1].activation) + "/" +
                     std::to_string(m[1].deactivation));
        WireLevelDisplay used(nullptr), fresh(nullptr);
        for (WireLevelDisplay *d : {&used, &fresh})
            d->resize(1200, 800);
        used.setThresholds(m[0].activation, m[0].deactivation);
        fresh.setThresholds(m[1].activation, m[1].deactivation);
        std::mt19937 random(9);
        for (int f = 0; f < 12; ++f) {
            if (f == 6) used.setThresholds(m[1].activation, m[1].deactivation);
            QVector<int> x(40), y(40);
            for (int i = 0; i < 40; ++i) {
                x[i] = 16 + int(random() % 7);
                y[i] = 16 + int(random() % 7);
            }
            for (WireLevelDisplay *d : {&used, &fresh})
                d->setLevels(x, y);
            used.grab();
        }
        EXPECT_EQ(differingPixels(used.grab().toImage(), fresh.grab().toImage()), 0);
    }
}

// The panel's edge is what the frame itself draws there, after a resize and
// after the palette changed as well.
TEST(WireLevelLook, PanelEdgeAsTheFrameDrawsIt)
{
    WireLevelDisplay d(nullptr);
    d.resize(1200, 700);
    d.grab();
    d.resize(900, 640);
    d.grab();
    QPalette dark = d.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 90));
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "another palette" : "the palette as it was");
        if (changed) d.setPalette(dark);
        QFrame frame;
        frame.setFrameShape(QFrame::StyledPanel);
        frame.setPalette(d.palette());
        frame.resize(d.size());
        QImage drawn(d.size(), QImage::Format_RGB32);
        drawn.fill(Qt::white);
        frame.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        const QImage shown = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect inside =
            d.rect().adjusted(d.frameWidth(), d.frameWidth(), -d.frameWidth(), -d.frameWidth());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!inside.contains(x, y)) differing += shown.pixel(x, y) != drawn.pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// The display as a plain painter draws what it shows, apart from the
// legend's text: the bars, the threshold lines and the legend's box, each as
// the lines they are, scaled to the display.
QImage referenceDrawing(const WireLevelDisplay &d, const QVector<int> &x, const QVector<int> &y)
{
    QImage img(d.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.scale(d.width() / 255.0, d.height() / 255.0);
    for (bool across : {true, false}) {
        const QVector<int> &levels = across ? x : y;
        const int n = int(levels.size());
        const float slot = 255.0f / float(2 * n + 1);
        p.setPen(QPen(QColor(255, 128, 0), double(std::min<long>(std::lround(slot), 2))));
        for (int i = 0; i < n; ++i) {
            if (levels[i] <= 0) continue;
            const int at = int(std::lround(slot * (2 * i + 1.5f)));
            if (across)
                p.drawLine(at, 0, at, levels[i]);
            else
                p.drawLine(0, at, levels[i], at);
        }
    }
    const int act = d.activationThreshold(), deact = d.deactivationThreshold();
    if (act + deact > 0) {
        QPen red(Qt::red), blue(Qt::blue);
        red.setStyle(d.isTouched() ? Qt::DotLine : Qt::SolidLine);
        blue.setStyle(d.isTouched() ? Qt::SolidLine : Qt::DotLine);
        for (auto [pen, t] : {std::pair{red, act}, std::pair{blue, deact}}) {
            p.setPen(pen);
            p.drawLine(0, t, 255, t);
            p.drawLine(t, 0, t, 255);
        }
    }
    p.setPen(Qt::black);
    p.drawRect(QRectF(QPointF(100, 220), QPointF(254, 254)));
    return img;
}

// Pixels where `shown` differs from the reference drawing, inside the
// panel's edge and outside the legend's text (within its box's lines).
int differingFromReference(const WireLevelDisplay &d, const QImage &shown, const QImage &reference)
{
    const double sx = d.width() / 255.0, sy = d.height() / 255.0;
    const QRect text(QPoint(int(std::ceil(100.5 * sx)) + 1, int(std::ceil(220.5 * sy)) + 1),
                     QPoint(int(253.5 * sx) - 1, int(253.5 * sy) - 1));
    const int edge = d.frameWidth();
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int r = edge; r < d.height() - edge; ++r)
        for (int c = edge; c < d.width() - edge; ++c)
            if (!text.contains(c, r)) n += a.pixel(c, r) != reference.pixel(c, r);
    return n;
}

// What the display shows, painted whole and repainted where frames changed
// it, is what the reference drawing shows, at sizes of a maximised view and
// at the smallest, touched and released.
TEST(WireLevelLook, PictureIsTheReferenceDrawing)
{
    std::mt19937 random(11);
    for (QSize size : {QSize(1678, 979), QSize(1021, 683), QSize(450, 300)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        WireLevelDisplay d(nullptr);
        d.resize(size);
        d.show();
        d.setThresholds(100, 80);
        QVector<int> x, y;
        for (int f = 0; f < 12; ++f) {
            x = QVector<int>(32);
            y = QVector<int>(32);
            for (int i = 0; i < 32; ++i) {
                x[i] = 16 + int(random() % 7);
                y[i] = 16 + int(random() % 7);
            }
            // A touch in the middle frames, past the legend's box.
            if (f >= 4 && f < 8) x[30] = y[29] = 240;
            d.setLevels(x, y);
            QApplication::processEvents();
            if (f == 5) {
                ASSERT_TRUE(d.isTouched());
                const QImage reference = referenceDrawing(d, x, y);
                EXPECT_EQ(differingFromReference(d, d.grab().toImage(), reference), 0);
                EXPECT_EQ(differingFromReference(d, shownPart(&d), reference), 0);
            }
        }
        ASSERT_TRUE(d.isReleased());
        const QImage reference = referenceDrawing(d, x, y);
        EXPECT_EQ(differingFromReference(d, d.grab().toImage(), reference), 0);
        EXPECT_EQ(differingFromReference(d, shownPart(&d), reference), 0);
    }
}

// At a device pixel ratio of 2 the panel's edge is what the frame draws
// there too. Run by rawviews_edge_at_ratio_2, under QT_SCALE_FACTOR=2.
TEST(WireLevelAtRatio2, PanelEdgeAsTheFrameDrawsIt)
{
    WireLevelDisplay d(nullptr);
    if (d.devicePixelRatioF() != 2) GTEST_SKIP() << "needs a device pixel ratio of 2";
    d.resize(900, 640);
    d.grab();
    QFrame frame;
    frame.setFrameShape(QFrame::StyledPanel);
    frame.setPalette(d.palette());
    frame.resize(d.size());
    QImage drawn(d.size() * 2, QImage::Format_RGB32);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::white);
    frame.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage shown = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), drawn.size());
    const int reach = 2 * d.frameWidth();
    const QRect inside = QRect(QPoint(0, 0), shown.size()).adjusted(reach, reach, -reach, -reach);
    int differing = 0, edge = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (!inside.contains(x, y)) {
                differing += shown.pixel(x, y) != drawn.pixel(x, y);
                edge += drawn.pixel(x, y) != qRgb(255, 255, 255);
            }
    EXPECT_GT(edge, 0);
    EXPECT_EQ(differing, 0);
}

// A frame with another number of wires than the one before is shown whole,
// though neither the touch state nor the legend's numbers change with it.
TEST(WireLevelLook, AnotherWireCountRepaintsTheWholePicture)
{
    const struct {
        int before, after;
    } counts[] = {{0, 12}, {10, 12}, {12, 10}};
    for (const auto &c : counts) {
        SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.after) + " wires");
        WireLevelDisplay d(nullptr);
        d.resize(1280, 720);
        d.show();
        // Released throughout: every maximum stays below the deactivation.
        d.setThresholds(200, 100);
        auto levels = [](int n) {
            QVector<int> v(n, 30);
            if (n > 0) v[0] = 60; // the same maximum for every count
            return v;
        };
        const QVector<int> y = levels(12);
        // The averages settle, so that the legend reads the same after.
        for (int f = 0; f < 25; ++f) {
            d.setLevels(levels(c.before), y);
            QApplication::processEvents();
        }
        d.setLevels(levels(c.after), y);
        EXPECT_EQ(differingPixels(shownPart(&d),
                                  d.grab().toImage().convertToFormat(QImage::Format_RGB32)),
                  0);
    }
}

// A strip that has shown other levels, another size and another number of
// wires before shows exactly what a new strip shows for the same levels.
TEST(WireLevelLook, StripAfterOtherFramesShowsWhatANewStripShows)
{
    std::mt19937 random(3);
    auto levels = [&](int n) {
        QVector<int> v(n);
        for (int &x : v)
            x = int(random() % 256);
        return v;
    };
    for (bool across : {true, false}) {
        SCOPED_TRACE(across ? "X strip" : "Y strip");
        auto strip = [across]() -> std::unique_ptr<WireLevelLabels> {
            if (across) return std::make_unique<WireLevelXLabels>(nullptr);
            return std::make_unique<WireLevelYLabels>(nullptr);
        };
        const QSize first = across ? QSize(1400, 44) : QSize(44, 900);
        const QSize second = across ? QSize(900, 44) : QSize(44, 700);
        auto used = strip();
        used->resize(first);
        for (int n : {64, 17, 64}) {
            for (int f = 0; f < 5; ++f) {
                used->setLevels(levels(n));
                used->grab();
            }
        }
        used->resize(second);
        used->grab();
        const QVector<int> last = levels(64);
        used->setLevels(last);
        auto fresh = strip();
        fresh->resize(second);
        fresh->setLevels(last);
        EXPECT_EQ(differingPixels(used->grab().toImage(), fresh->grab().toImage()), 0);
    }
}

// Frames of noise about the thresholds with a touch that comes, moves,
// grows past the legend and goes, and thresholds that move: after each stretch of them the window
// holds exactly what a whole paint of the display and strips gives.
TEST(WireLevelLook, RepaintsOfWhatChangedAddUpToTheWholePicture)
{
    std::mt19937 random(7);
    for (QSize client : {QSize(1920, 1061), QSize(1024, 749)}) {
        for (int n : {17, 64}) {
            SCOPED_TRACE(std::to_string(client.width()) + ", " + std::to_string(n) + " wires");
            K1_RawImageWindow view(nullptr);
            view.resize(client);
            view.show();
            QApplication::processEvents();
            WireLevelDisplay &d = *view.display();
            d.setThresholds(21, 19);
            auto frame = [&](int touchAt, int peak) {
                QVector<int> x(n), y(n);
                for (int i = 0; i < n; ++i) {
                    x[i] = 16 + int(random() % 7);
                    y[i] = 16 + int(random() % 7);
                }
                if (touchAt >= 0) {
                    for (int k = -2; k <= 2; ++k) {
                        const int i = touchAt + k;
                        if (i < 0 || i >= n) continue;
                        x[i] = y[n - 1 - i] = std::max(0, peak - 60 * std::abs(k));
                    }
                }
                d.setLevels(x, y);
                view.xLabels()->setLevels(x);
                view.yLabels()->setLevels(y);
                QApplication::processEvents();
            };
            // The thresholds move too: their lines and the legend's first
            // two lines change while the numbers below go on changing.
            const struct {
                int touchAt, peak, frames, activation, deactivation;
            } stretches[] = {{-1, 0, 6, 21, 19},
                             {n / 3, 150, 6, 21, 19},
                             {n / 2, 250, 8, 120, 100},
                             {n - 2, 255, 4, 120, 19},
                             {-1, 0, 25, 21, 19}};
            for (const auto &st : stretches) {
                d.setThresholds(st.activation, st.deactivation);
                for (int f = 0; f < st.frames; ++f)
                    frame(st.touchAt, st.peak);
                SCOPED_TRACE("touch at " + std::to_string(st.touchAt) + ", thresholds " +
                             std::to_string(st.activation) + "/" + std::to_string(st.deactivation));
                EXPECT_EQ(differingPixels(shownPart(&d),
                                          d.grab().toImage().convertToFormat(QImage::Format_RGB32)),
                          0);
                for (QWidget *strip : {static_cast<QWidget *>(view.xLabels()),
                                       static_cast<QWidget *>(view.yLabels())})
                    EXPECT_EQ(differingPixels(
                                  shownPart(strip),
                                  strip->grab().toImage().convertToFormat(QImage::Format_RGB32)),
                              0);
            }
            // Zero levels between frames of noise: bars go and come back.
            d.setLevels(QVector<int>(n, 0), QVector<int>(n, 0));
            QApplication::processEvents();
            frame(1, 200);
            EXPECT_EQ(differingPixels(shownPart(&d),
                                      d.grab().toImage().convertToFormat(QImage::Format_RGB32)),
                      0);
        }
    }
}

// The screen gets only what changed since it last got the picture: after the
// display was hidden and shown again, or the window painted over it, and
// frames in between, it still holds exactly the whole picture.
TEST(WireLevelLook, ScreenHoldsTheWholePictureAfterHideShowAndFrames)
{
    std::mt19937 random(13);
    K1_RawImageWindow view(nullptr);
    view.resize(1280, 749);
    view.show();
    QApplication::processEvents();
    WireLevelDisplay &d = *view.display();
    d.setThresholds(21, 19);
    auto frame = [&] {
        QVector<int> x(64), y(64);
        for (int i = 0; i < 64; ++i) {
            x[i] = 16 + int(random() % 7);
            y[i] = 16 + int(random() % 7);
        }
        d.setLevels(x, y);
    };
    const struct {
        const char *what;
        std::function<void()> between;
    } steps[] = {
        {"hidden, a frame, shown",
         [&] {
             d.hide();
             QApplication::processEvents();
             frame();
             d.show();
         }},
        {"a frame, then the window repainted",
         [&] {
             frame();
             view.update();
         }},
        {"a frame, then a grab",
         [&] {
             frame();
             d.grab();
         }},
    };
    for (const auto &st : steps) {
        SCOPED_TRACE(st.what);
        for (int f = 0; f < 3; ++f) {
            frame();
            QApplication::processEvents();
        }
        st.between();
        const QImage shown = shownPart(&d);
        EXPECT_EQ(differingPixels(shown, d.grab().toImage().convertToFormat(QImage::Format_RGB32)),
                  0);
    }
}

} // namespace
