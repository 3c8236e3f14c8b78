#include "wireleveldisplay.h"

#include <QBackingStore>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

#include "kelctrl.h"

namespace
{

const QColor kBarColour(255, 128, 0);

// The display is a square of this many logical units each way, the origin
// at the top left; the legend's box and its four lines of text in them.
constexpr int kUnits = 255;
constexpr int kBoxLeft = 100, kBoxTop = 220, kBoxRight = 254, kBoxBottom = 254;
constexpr int kTextLeft = 103, kFirstBaseline = 228, kLineStep = 8;

// Centre of wire i of n in a span of `span` logical units; the same rule for
// the bars and the strips, so the labels line up with the bars.
int wirePosition(float span, int n, int i)
{
    float slot = span / float(2 * n + 1);
    return int(std::lround(slot * (2 * i + 1.5f)));
}

int maximum(const QVector<int> &v)
{
    int m = 0;
    for (int x : v)
        m = std::max(m, x);
    return m;
}

// A threshold's line, with its width of one unit, as generous as a bar's.
QRect thresholdLine(const QWidget *w, bool horizontal, int t)
{
    const double scale = (horizontal ? w->height() : w->width()) / double(kUnits);
    const int lo = int(std::floor((t - 2) * scale)) - 2;
    const int hi = int(std::ceil((t + 2) * scale)) + 2;
    return horizontal ? QRect(0, lo, w->width(), hi - lo) : QRect(lo, 0, hi - lo, w->height());
}

// The part of `area` where `image` is not transparent; all of it where the
// image's pixels are not the widget's.
QRect inkWithin(const QImage &image, const QRect &area)
{
    if (image.devicePixelRatio() != 1) return area;
    const QRect within = area & image.rect();
    QRect ink;
    for (int y = within.top(); y <= within.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x)
            if (qAlpha(line[x]) != 0) ink |= QRect(x, y, 1, 1);
    }
    return ink;
}

// Whether every pixel of the image is transparent or opaque, and none inside
// `clear` is drawn.
bool onlyOpaqueAt(const QImage &image, const QRect &clear)
{
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(line[x]);
            if (alpha != 0 && (alpha != 255 || clear.contains(x, y))) return false;
        }
    }
    return true;
}

// The bands the legend's box lies in: its four edges, two units either side.
QVector<QRect> boxEdges(const QWidget *w, const QRect &legend)
{
    const double sx = w->width() / double(kUnits), sy = w->height() / double(kUnits);
    auto across = [](double from, double to, double scale) {
        const int lo = int(std::floor(from * scale)) - 2;
        return std::pair{lo, int(std::ceil(to * scale)) + 2 - lo};
    };
    QVector<QRect> edges;
    for (int x : {kBoxLeft, kBoxRight}) {
        const auto [at, size] = across(x - 2, x + 2, sx);
        edges.append(QRect(at, legend.top(), size, legend.height()) & legend);
    }
    for (int y : {kBoxTop, kBoxBottom}) {
        const auto [at, size] = across(y - 2, y + 2, sy);
        edges.append(QRect(legend.left(), at, legend.width(), size) & legend);
    }
    return edges;
}

// The first device pixel past an edge at device coordinate v, as the raster
// engine fills a shape without antialiasing: the outline is snapped to 1/64
// of a pixel, and a pixel is in when its centre lies past the edge.
int rasterEdge(double v)
{
    return int(std::floor((std::round(v * 64) + 32) / 64));
}

// The columns where two inks placed at `a` and `b` on white differ, those
// a few apart taken together, as runs from the left of both.
std::vector<std::pair<int, int>> differingRuns(const QImage &was, const QRect &a, const QImage &now,
                                               const QRect &b)
{
    const QRect both = a | b;
    const int w = both.width();
    const auto columns = static_cast<size_t>(w);
    std::vector<unsigned char> differs(columns);
    if (a == b) {
        for (int y = 0; y < a.height(); ++y) {
            const QRgb *ra = reinterpret_cast<const QRgb *>(was.constScanLine(y));
            const QRgb *rb = reinterpret_cast<const QRgb *>(now.constScanLine(y));
            for (size_t x = 0; x < columns; ++x)
                differs[x] |= static_cast<unsigned char>(ra[x] != rb[x]);
        }
    } else {
        std::vector<QRgb> rowA(columns), rowB(columns);
        auto take = [&both](std::vector<QRgb> &row, const QImage &image, const QRect &box, int y) {
            std::fill(row.begin(), row.end(), qRgb(255, 255, 255));
            if (y < box.top() || y > box.bottom()) return;
            const QRgb *from = reinterpret_cast<const QRgb *>(image.constScanLine(y - box.top()));
            std::copy_n(from, box.width(), row.begin() + (box.left() - both.left()));
        };
        for (int y = both.top(); y <= both.bottom(); ++y) {
            take(rowA, was, a, y);
            take(rowB, now, b, y);
            for (size_t x = 0; x < columns; ++x)
                differs[x] |= static_cast<unsigned char>(rowA[x] != rowB[x]);
        }
    }
    std::vector<std::pair<int, int>> runs;
    constexpr int kGap = 8;
    for (int x = 0; x < w;) {
        if (!differs[size_t(x)]) {
            ++x;
            continue;
        }
        int end = x + 1, last = x;
        while (end < w && end - last <= kGap) {
            if (differs[size_t(end)]) last = end;
            ++end;
        }
        runs.emplace_back(x, last);
        x = last + 1;
    }
    return runs;
}

// Rows at a time: the raster engine spreads a taller fill over its worker
// threads, which costs far more than such a fill.
constexpr int kRowsAtOnce = 64;

void fillWhite(QPainter &p, const QRegion &area)
{
    for (const QRect &r : area)
        for (int y = r.top(); y <= r.bottom(); y += kRowsAtOnce)
            p.fillRect(QRect(r.left(), y, r.width(), std::min(kRowsAtOnce, r.bottom() + 1 - y)),
                       Qt::white);
}

// A piece of a picture copied to the same place, a few rows at a time.
void copyRows(QPainter &p, const QImage &from, const QRect &r)
{
    for (int y = r.top(); y <= r.bottom(); y += kRowsAtOnce) {
        const QRect rows(r.left(), y, r.width(), std::min(kRowsAtOnce, r.bottom() + 1 - y));
        p.drawImage(rows.topLeft(), from, rows);
    }
}

// The strips' text is drawn unscaled, the same size in both directions: as
// large as fits between neighbouring wires and in the strip's depth, where
// the number (about 0.2 deep) and the level (about 0.7 deep) stay apart.
QFont stripFont(QFont font, int n, double spacing, double depth)
{
    const double cap = n < 20 ? 16 : n < 40 ? 14 : 12;
    font.setPixelSize(100);
    const QFontMetricsF fm(font);
    const double digits = QString::number(std::max(n, 1)).size();
    const double numberWidth = fm.horizontalAdvance(QString(int(digits), '8')) / 100;
    const double levelWidth = fm.horizontalAdvance(QStringLiteral("888")) / 100;
    const double digitHeight = fm.tightBoundingRect(QStringLiteral("0123456789")).height() / 100;
    const double px = std::min(
        {cap, 0.36 * depth / numberWidth, 0.46 * depth / levelWidth, 0.8 * spacing / digitHeight});
    font.setPixelSize(std::max(1, int(px)));
    return font;
}

// How far along the depth of a strip a text reaches from its point, as a
// share of the depth: the number's half-width is at most 0.18, the level's
// 0.23 (stripFont).
constexpr double kTextDepthReach = 0.25;
// Where the levels begin in the depth: the numbers end before 0.38.
constexpr double kLevelsFrom = 0.42;

// Half the distance between neighbouring wires of a strip `lengthPx` long,
// in pixels: a wire's texts stay within it (the font sees to that).
double labelReach(double lengthPx, int n)
{
    return lengthPx / (2 * n + 1);
}

// Whether two rectangles that are not empty share a pixel.
bool meets(const QRect &a, const QRect &b)
{
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() &&
           b.top() <= a.bottom();
}

// The window's pixels under `w`, where its paint goes to `device` with the
// widget's (0, 0) at `at`: on the screen at a device pixel ratio of 1 in a
// format whose opaque pixels are an RGB32 image's.
std::optional<ScreenPixels> storePixels(const QWidget *w, const QPaintDevice *device,
                                        const QPoint &at)
{
    QBackingStore *store = w->backingStore();
    if (!store || !device || device != store->paintDevice() ||
        device->devType() != QInternal::Image)
        return {};
    auto *image = static_cast<QImage *>(store->paintDevice());
    if (image->devicePixelRatio() != 1 || w->devicePixelRatioF() != 1 ||
        (image->format() != QImage::Format_RGB32 &&
         image->format() != QImage::Format_ARGB32_Premultiplied) ||
        at != w->mapTo(w->window(), QPoint(0, 0)) ||
        !image->rect().contains(w->rect().translated(at)))
        return {};
    const qsizetype stride = image->bytesPerLine();
    return ScreenPixels{image->bits() + at.y() * stride + at.x() * qsizetype(sizeof(QRgb)), stride};
}

// Where its painter `p` paints them.
std::optional<ScreenPixels> screenPixels(const QWidget *w, QPainter &p)
{
    const QTransform &t = p.deviceTransform();
    if (!p.paintEngine() || t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()))
        return {};
    return storePixels(w, p.paintEngine()->paintDevice(), QPoint(int(t.dx()), int(t.dy())));
}

// Whether a paint of `dirty` is of only what a widget asked for since the
// screen last got it (`asked`), and not of the whole widget: then the
// screen holds what it showed before everywhere else.
bool changesOnly(const QWidget *w, const QRegion &dirty, const QRegion &asked)
{
    return dirty.boundingRect() != w->rect() && (dirty - asked).isEmpty() &&
           (asked - dirty).isEmpty();
}

} // namespace

// Each text a strip has shown, drawn once onto white and kept as the box of
// its ink: laying out and shaping every changed level on every frame costs
// far more than copying it. Copied with the multiply mode, the box's white
// leaves what is under it exactly as it was, and its ink on the strip's
// white is exactly the ink drawn there; a text is always drawn at the same
// fraction of a pixel, so its glyphs land on the same pixels.
struct WireLevelLabels::LabelCache {
    struct Ink {
        QImage image;  // null: no ink
        QPoint offset; // from the whole pixel the label's point lies in
        // The image's size and pixels, row after row, kept beside it so that
        // a frame writing the text reads only this and the pixels.
        QSize size;
        const QRgb *pixels = nullptr;
        bool made = false;
    };
    // By wire and level (the wire's number after its 256 levels), so that a
    // frame finds each text without hashing or building strings: while the
    // cache lasts, a wire's label stands at the same point.
    static constexpr int kSlots = 257;
    std::vector<Ink> inks;
    int made = 0;
    // Levels no controller sends, given by a caller.
    QHash<std::pair<int, int>, Ink> others;
    // A strip can show up to 256 levels on each of 64 wires; a long run
    // should not keep them all.
    static constexpr int kMax = 8192;

    // Where slot() would look, when it would not make the table.
    const Ink *peek(int n, int wire, int level) const
    {
        if (level < 0 || level > 255 || inks.size() != size_t(n) * kSlots) return nullptr;
        return &inks[size_t(wire) * kSlots + size_t(level)];
    }
    Ink &slot(int n, int wire, bool number, int level)
    {
        if (!number && (level < 0 || level > 255)) return others[{wire, level}];
        if (inks.empty()) inks.resize(size_t(n) * kSlots);
        return inks[size_t(wire) * kSlots + (number ? 256 : level)];
    }
};

namespace
{

// Where the labels of wire i of n stand in a strip `depth` deep, in its
// logical units: its number, where it has one, then its level.
template <typename Label> void forEachLabel(int n, int depth, bool across, Label label)
{
    const int step = n < 18 ? 1 : 4;
    const double numberAt = std::trunc(0.2 * depth), levelAt = std::trunc(0.7 * depth);
    auto point = [across](int pos, double d) { return across ? QPointF(pos, d) : QPointF(d, pos); };
    for (int i = 0; i < n; ++i) {
        const int pos = wirePosition(2580.0f, n, i);
        if ((i + 1) % step == 0) label(i, true, point(pos, numberAt));
        label(i, false, point(pos, levelAt));
    }
}

// One label as the strip draws it: its text centred on its point, turned
// upright along an X strip.
void drawLabel(QPainter &p, const QPointF &at, bool across, double box, const QString &text)
{
    p.save();
    p.translate(at);
    if (across) p.rotate(270);
    p.drawText(QRectF(-box, -box, 2 * box, 2 * box), Qt::AlignCenter, text);
    p.restore();
}

WireLevelLabels::LabelCache::Ink labelInk(const QPointF &at, bool across, double box,
                                          const QString &text, const QFont &font,
                                          const QColor &colour)
{
    const QPointF whole(std::floor(at.x()), std::floor(at.y()));
    const QFontMetrics fm(font);
    // The text stays within this of its point, whichever way it is turned.
    const int reach = fm.horizontalAdvance(text) + fm.height() + 4;
    QImage image(2 * reach, 2 * reach, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(colour);
        drawLabel(p, at - whole + QPointF(reach, reach), across, box, text);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != 0xffffffff) ink |= QRect(x, y, 1, 1);
    }
    if (ink.isNull()) return {};
    WireLevelLabels::LabelCache::Ink made;
    made.image = image.copy(ink);
    made.offset = ink.topLeft() - QPoint(reach, reach);
    made.size = made.image.size();
    // RGB32 rows need no padding.
    made.pixels = reinterpret_cast<const QRgb *>(made.image.constBits());
    return made;
}

// Where a strip's texts land in its pixels: the logical frame is 2580 units
// along the strip and `depth` deep.
struct StripGeometry {
    int n;
    bool across;
    double lengthPx, depthPx, alongScale, deep;
    // The box each text is centred in, and the split in depth between the
    // numbers and the levels.
    double box, split;

    StripGeometry(const QWidget *w, int wires, int depth, bool isAcross)
        : n(wires), across(isAcross), lengthPx(across ? w->width() : w->height()),
          depthPx(across ? w->height() : w->width()), alongScale(lengthPx / 2580.0),
          deep(depthPx / depth), box(std::max(lengthPx, depthPx)), split(kLevelsFrom * depthPx)
    {
    }
    QPointF pixel(const QPointF &at) const
    {
        return across ? QPointF(at.x() * alongScale, at.y() * deep)
                      : QPointF(at.x() * deep, at.y() * alongScale);
    }
    double wireAt(int i) const { return wirePosition(2580.0f, n, i) * alongScale; }
    // Whether a text's ink lies inside its own wire's cell, along the strip
    // to halfway to its neighbours, on the numbers' or the levels' side of
    // the split: then no two overlap.
    bool inCell(int i, bool number, const QRect &ink) const
    {
        const double lo = i > 0 ? (wireAt(i - 1) + wireAt(i)) / 2 : -INFINITY;
        const double hi = i + 1 < n ? (wireAt(i) + wireAt(i + 1)) / 2 : INFINITY;
        const int from = across ? ink.left() : ink.top();
        const int to = (across ? ink.right() : ink.bottom()) + 1;
        const int top = across ? ink.top() : ink.left();
        const int bottom = (across ? ink.bottom() : ink.right()) + 1;
        return from >= lo && to <= hi && (number ? bottom <= split : top >= split);
    }
};

// The ink of wire i's number or level from the cache, drawn into it the
// first time; `at` is where the ink's box lands.
const WireLevelLabels::LabelCache::Ink &cachedInk(WireLevelLabels::LabelCache &cache,
                                                  const StripGeometry &g, int i, bool number,
                                                  int level, const QPointF &point,
                                                  const QFont &font, QPoint *at)
{
    WireLevelLabels::LabelCache::Ink &found = cache.slot(g.n, i, number, level);
    if (!found.made) {
        found = labelInk(point, g.across, g.box, QString::number(number ? i + 1 : level), font,
                         number ? QColor(Qt::black) : kBarColour);
        found.made = true;
        ++cache.made;
    }
    *at = QPoint(int(std::floor(point.x())), int(std::floor(point.y()))) + found.offset;
    return found;
}

// The labels at the positions of the strip's logical frame, each text in
// pixels; only those that reach into `area`. With a cache, each text is
// copied from the one drawn before.
void drawLabels(QPainter &p, QWidget *w, const QVector<int> &levels, int depth, bool across,
                const QRect &area, const QFont &font, WireLevelLabels::LabelCache *cache)
{
    const int n = int(levels.size());
    const StripGeometry g(w, n, depth, across);
    const double reach = labelReach(g.lengthPx, n) + 2;
    const double first = (across ? area.left() : area.top()) - reach;
    const double last = (across ? area.right() : area.bottom()) + reach;
    // The font keeps a text within a quarter of the depth of its point.
    const double depthReach = kTextDepthReach * g.depthPx + 2;
    const double shallow = (across ? area.top() : area.left()) - depthReach;
    const double deepest = (across ? area.bottom() : area.right()) + depthReach;
    p.setFont(font);
    if (cache && cache->made > cache->kMax) *cache = {};
    struct Copy {
        QPoint at;
        QImage image; // shared with the cache, which may grow meanwhile
    };
    QVector<Copy> copies;
    // Whether every ink lies inside its own cell: then each, on the strip's
    // white, can be copied as it is.
    bool apart = true;
    forEachLabel(n, depth, across, [&](int i, bool number, QPointF at) {
        const double along = (across ? at.x() : at.y()) * g.alongScale;
        if (along < first || along > last) return;
        const double in = (across ? at.y() : at.x()) * g.deep;
        if (in < shallow || in > deepest) return;
        const QPointF point = g.pixel(at);
        if (!cache) {
            p.setPen(number ? QColor(Qt::black) : kBarColour);
            drawLabel(p, point, across, g.box, QString::number(number ? i + 1 : levels[i]));
            return;
        }
        QPoint inkAt;
        const auto &found = cachedInk(*cache, g, i, number, levels[i], point, font, &inkAt);
        if (found.image.isNull()) return;
        const QRect ink(inkAt, found.image.size());
        // A number beside the levels repainted stays as it is.
        if (!area.intersects(ink)) return;
        copies.append({inkAt, found.image});
        if (!g.inCell(i, number, ink)) apart = false;
    });
    if (!cache) return;
    // Multiplied, an ink leaves the white about it and whatever it overlaps
    // as they were; copied, it is far cheaper.
    if (!apart) p.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (const Copy &c : copies)
        p.drawImage(c.at, c.image);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// What a strip repaints for new levels: the span of the wires whose level
// changed, in the part of the depth that holds the levels (the numbers stay),
// or all of it when the number of wires did; empty when nothing changed.
QRect updateLabels(QWidget *w, QVector<int> &levels, QVector<int> next, bool across)
{
    if (next.size() != levels.size()) {
        levels = std::move(next);
        return w->rect();
    }
    const int n = int(next.size());
    const double lengthPx = across ? w->width() : w->height();
    const double depthPx = across ? w->height() : w->width();
    const double reach = labelReach(lengthPx, n) + 3;
    int from = INT_MAX, to = INT_MIN;
    for (int i = 0; i < n; ++i) {
        if (next[i] == levels[i]) continue;
        const double at = wirePosition(2580.0f, n, i) * lengthPx / 2580.0;
        from = std::min(from, int(std::floor(at - reach)));
        to = std::max(to, int(std::ceil(at + reach)));
    }
    levels = std::move(next);
    if (from > to) return {};
    const int in = std::max(0, int(std::floor(kLevelsFrom * depthPx)) - 2);
    const int depth = int(depthPx) - in;
    return across ? QRect(from, in, to - from, depth) : QRect(in, from, depth, to - from);
}

// The changed tips of one axis as a few rectangles: those whose spans
// along the bars meet are taken together. Under noise every bar's tip moves
// within the same few units, a touch's far beyond them: one rectangle for
// the whole noise and one for each touched bar, where a region of one for
// each tip costs more to build, clip to and flush, and one rectangle about
// them all repaints most of the display.
QVector<QRect> boundingGroups(QVector<QRect> tips, bool x)
{
    auto from = [x](const QRect &r) { return x ? r.top() : r.left(); };
    auto to = [x](const QRect &r) { return x ? r.bottom() : r.right(); };
    std::sort(tips.begin(), tips.end(),
              [&](const QRect &a, const QRect &b) { return from(a) < from(b); });
    QVector<QRect> groups;
    for (const QRect &tip : tips) {
        if (!groups.isEmpty() && from(tip) <= to(groups.last()) + 1)
            groups.last() |= tip;
        else
            groups.append(tip);
    }
    return groups;
}

} // namespace

WireLevelDisplay::WireLevelDisplay(QWidget *parent) : QFrame(parent), parent_(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Button);
    setMinimumSize(450, 300);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    // Every repaint fills what it repaints: the window need not paint under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void WireLevelDisplay::ask(const QRegion &area)
{
    asked_ += area;
    update(area);
}

void WireLevelDisplay::setLevels(QVector<int> x, QVector<int> y)
{
    QVector<QRect> dirty;
    const bool whole = x.size() != xLevels_.size() || y.size() != yLevels_.size();
    const double ratio = devicePixelRatioF();
    if (!whole) {
        for (int axis = 0; axis < 2; ++axis) {
            const QVector<int> &now = axis == 0 ? xLevels_ : yLevels_;
            const QVector<int> &next = axis == 0 ? x : y;
            QVector<QRect> tips;
            tips.reserve(next.size());
            for (int i = 0; i < int(next.size()); ++i)
                if (next[i] != now[i])
                    tips.append(barChange(axis == 0, int(next.size()), i, now[i], next[i], ratio));
            dirty += boundingGroups(std::move(tips), axis == 0);
        }
    }
    xLevels_ = std::move(x);
    yLevels_ = std::move(y);

    const int xAvg = xAverage(), yAvg = yAverage(), xMax = xMax_, yMax = yMax_;
    xMax_ = maximum(xLevels_);
    yMax_ = maximum(yLevels_);
    xSum_ += xMax_ - xRing_[ringIndex_];
    ySum_ += yMax_ - yRing_[ringIndex_];
    xRing_[ringIndex_] = xMax_;
    yRing_[ringIndex_] = yMax_;
    ringIndex_ = (ringIndex_ + 1) % kRing;

    if (updateTouchState() || whole) {
        ask(rect());
        return;
    }
    if (xMax != xMax_ || yMax != yMax_ || xAvg != xAverage() || yAvg != yAverage()) {
        // The lines whose numbers changed, unless the new texts change the
        // legend's font.
        const QFont font = legendFont_;
        const QString before[4] = {legend_[0], legend_[1], legend_[2], legend_[3]};
        layOutLegend();
        QRect lines;
        if (legendFont_ != font)
            lines = legendArea();
        else
            for (int i = 0; i < 4; ++i)
                if (legend_[i] != before[i]) lines |= legendLine(i);
        if (!lines.isEmpty()) dirty.append(lines);
    }
    // The tips only: a bar's level changes by a few units from frame to frame.
    QRegion region;
    for (const QRect &r : dirty)
        region += r;
    if (!region.isEmpty()) ask(region);
}

void WireLevelDisplay::setThresholds(int activation, int deactivation)
{
    const bool changed = activation != activation_ || deactivation != deactivation_;
    activation_ = activation;
    deactivation_ = deactivation;
    if (updateTouchState() || changed) ask(rect());
}

void WireLevelDisplay::resetAverages()
{
    std::fill(std::begin(xRing_), std::end(xRing_), 0);
    std::fill(std::begin(yRing_), std::end(yRing_), 0);
    ringIndex_ = 0;
    xSum_ = ySum_ = 0;
    ask(legendArea());
}

bool WireLevelDisplay::updateTouchState()
{
    const bool was = touched_;
    if (activation_ < xMax_ && activation_ < yMax_) {
        touched_ = true;
        released_ = false;
    }
    if (xMax_ < deactivation_ || yMax_ < deactivation_) {
        released_ = true;
        touched_ = false;
    }
    return touched_ != was;
}

// Generous by a few pixels: the bar's pen is up to two units wide, and a
// slice repainted is the same as the whole painted again.
QRect WireLevelDisplay::barArea(bool x, int n, int i) const
{
    const double scale = (x ? width() : height()) / double(kUnits);
    const int pos = wirePosition(float(kUnits), n, i);
    const int from = int(std::floor((pos - 2) * scale)) - 2;
    const int to = int(std::ceil((pos + 2) * scale)) + 2;
    return x ? QRect(from, 0, to - from, height()) : QRect(0, from, width(), to - from);
}

QRect WireLevelDisplay::barTip(bool x, int n, int i, int from, int to) const
{
    const QRect bar = barArea(x, n, i);
    const double scale = (x ? height() : width()) / double(kUnits);
    const int lo = int(std::floor((std::min(from, to) - 2) * scale)) - 2;
    const int hi = int(std::ceil((std::max(from, to) + 2) * scale)) + 2;
    return x ? QRect(bar.left(), lo, bar.width(), hi - lo)
             : QRect(lo, bar.top(), hi - lo, bar.height());
}

// Exactly the pixels paintEvent fills differently for the two levels, and
// one more each side: the generous tip is several times larger, and filling
// and copying the overlays over it is most of a frame's painting.
QRect WireLevelDisplay::barChange(bool x, int n, int i, int from, int to, double ratio) const
{
    const int lo = std::min(from, to), hi = std::max(from, to);
    if (ratio == 1 && lo >= 0 && hi > 0 && hi <= 255) {
        // The pixels the bar fills at the two levels, a pixel more about.
        const QRect a = barPixels(x, n, i, lo), b = barPixels(x, n, i, hi);
        return x ? QRect(QPoint(a.left() - 1, (lo > 0 ? a.bottom() + 1 : a.top()) - 1),
                         QPoint(a.right() + 1, b.bottom() + 1))
                 : QRect(QPoint((lo > 0 ? a.right() + 1 : a.left()) - 1, a.top() - 1),
                         QPoint(b.right() + 1, a.bottom() + 1));
    }
    const double across = (x ? width() : height()) / double(kUnits) * ratio;
    const double along = (x ? height() : width()) / double(kUnits) * ratio;
    const float slot = float(kUnits) / float(2 * n + 1);
    const double half = std::min<long>(std::lround(slot), 2) / 2.0;
    const int pos = wirePosition(float(kUnits), n, i);
    auto edge = [ratio](double v, bool up) {
        const double d = rasterEdge(v) / ratio;
        return up ? int(std::ceil(d)) : int(std::floor(d));
    };
    const int a0 = edge((pos - half) * across, false) - 1;
    const int a1 = edge((pos + half) * across, true) + 1;
    const int l0 = (lo <= 0 ? edge(-half * along, false) : edge((lo + half) * along, false)) - 1;
    const int l1 = edge((hi + half) * along, true) + 1;
    return x ? QRect(a0, l0, a1 - a0, l1 - l0) : QRect(l0, a0, l1 - l0, a1 - a0);
}

namespace
{

// The text with each digit as the font's widest: the numbers of a line as
// fields of fixed width, so that the line's room stays the same while its
// numbers change.
QString fieldShape(const QString &text, QChar widest)
{
    QString shape = text;
    for (QChar &c : shape)
        if (c.isDigit()) c = widest;
    return shape;
}

QChar widestDigit(const QFontMetricsF &fm)
{
    QChar widest = u'0';
    for (char16_t c = u'1'; c <= u'9'; ++c)
        if (fm.horizontalAdvance(QChar(c)) > fm.horizontalAdvance(widest)) widest = c;
    return widest;
}

} // namespace

void WireLevelDisplay::layOutLegend()
{
    // Called for every paint and every frame: nothing to do when none of
    // what the legend shows changed.
    const std::array<int, 6> numbers{activation_, deactivation_, xMax_,
                                     yMax_,       xAverage(),    yAverage()};
    const bool sameLook = legendFor_ && legendFor_->size == size() && legendFor_->font == font();
    if (sameLook && legendFor_->numbers == numbers) return;
    // Each line whose numbers changed.
    auto changed = [&](int from, int to) {
        return !sameLook || !std::equal(numbers.begin() + from, numbers.begin() + to,
                                        legendFor_->numbers.begin() + from);
    };
    if (changed(0, 1))
        legend_[0] =
            QString("The red line represents the Activation Threshold (%1)").arg(activation_);
    if (changed(1, 2))
        legend_[1] =
            QString("The blue line represents the Deactivation Threshold (%1)").arg(deactivation_);
    // The C library's formatting: Qt's own parses the format at far more
    // cost, and these lines change with nearly every frame.
    auto format = [](const char *f, int a, int b) {
        char line[96];
        const int n = std::snprintf(line, sizeof line, f, a, b);
        return QString::fromLatin1(line, std::clamp(n, 0, int(sizeof line) - 1));
    };
    if (changed(2, 4))
        legend_[2] = format("X signal maximum = %03d; Y signal maximum = %03d", xMax_, yMax_);
    if (changed(4, 6))
        legend_[3] = format("X-Max average = %03d;  Y-Max average = %03d", xAverage(), yAverage());
    legendFor_ = LegendFor{size(), font(), numbers};
    const double sx = width() / double(kUnits), sy = height() / double(kUnits);
    // The size and the widget's font as before: the font as laid out last.
    QFont font = legendBase_;
    if (!sameLook) {
        font = this->font();
        font.setWeight(QFont::Light);
        font.setPointSizeF(3.4 * sy);
    }
    const bool sameFont = legendSize_ == size() && legendBase_ == font;
    if (!sameFont) legendDigit_ = widestDigit(QFontMetricsF(font, this));
    // The thresholds' lines as they read, the numbers' lines by their shape:
    // the maxima and averages change with every frame of noise, the room
    // their lines take only with the number of digits.
    const QString shapes[4] = {legend_[0], legend_[1], fieldShape(legend_[2], legendDigit_),
                               fieldShape(legend_[3], legendDigit_)};
    if (sameFont && std::equal(std::begin(shapes), std::end(shapes), std::begin(legendShapes_)))
        return;
    legendSize_ = size();
    legendBase_ = font;
    // In a font scaled the same both ways: 3.4 logical points high, narrowed
    // where the longest line would not fit the box.
    double widest = 0;
    for (int i = 0; i < 4; ++i) {
        if (!sameFont || shapes[i] != legendShapes_[i]) {
            legendShapes_[i] = shapes[i];
            legendWidth_[i] = QFontMetricsF(font, this).horizontalAdvance(shapes[i]);
        }
        widest = std::max(widest, legendWidth_[i]);
    }
    const double room = (kBoxRight - kTextLeft - 1) * sx;
    if (widest > room) font.setPointSizeF(font.pointSizeF() * room / widest);
    legendFont_ = font;
    const QFontMetricsF fm(font, this);
    legendAscent_ = fm.ascent();
    legendDescent_ = fm.descent();
}

// Line i on its baseline, from the glyphs' ascent to their descent.
QRect WireLevelDisplay::legendLine(int i) const
{
    const double baseline = (kFirstBaseline + kLineStep * i) * height() / double(kUnits);
    const int top = int(std::floor(baseline - legendAscent_)) - 2;
    const int bottom = int(std::ceil(baseline + legendDescent_)) + 2;
    const QRect area = legendArea();
    return QRect(area.left(), top, area.width(), bottom - top + 1) & area;
}

QRect WireLevelDisplay::legendArea() const
{
    const double sx = width() / double(kUnits), sy = height() / double(kUnits);
    // The box, a unit more each way, and its pen's width.
    return QRect(int((kBoxLeft - 1) * sx) - 2, int((kBoxTop - 1) * sy) - 2,
                 int((kBoxRight - kBoxLeft + 2) * sx) + 4,
                 int((kBoxBottom - kBoxTop + 2) * sy) + 4) &
           rect();
}

void WireLevelDisplay::paintEvent(QPaintEvent *event)
{
    // What lies outside the region painted is left out; the painter clips
    // the rest to it.
    const QRegion &dirty = event->region();
    if (!keepsPicture()) {
        bool edgeDrawn = false;
        {
            QPainter p(this);
            fillWhite(p, dirty);
            paintBars(p, dirty);
            paintThresholds(p, dirty);
            paintLegend(p, dirty);
            edgeDrawn = paintEdge(p, dirty);
        }
        if (!edgeDrawn) QFrame::paintEvent(event);
        return;
    }
    layOutLegend();
    const bool same = screenValid_ && screenKey() == screenKey_ &&
                      screenX_.size() == xLevels_.size() && screenY_.size() == yLevels_.size();
    // A frame's changes go into the window's pixels without a painter:
    // beginning one costs more than most frames write.
    if (same && changesOnly(this, dirty, asked_)) {
        QPoint offset;
        QPaintDevice *to = sharedPainter() ? nullptr : redirected(&offset);
        if (const std::optional<ScreenPixels> screen = storePixels(this, to, -offset)) {
            asked_ -= dirty;
            showChanges(*screen);
            return;
        }
    }
    QPainter p(this);
    const std::optional<ScreenPixels> screen = screenPixels(this, p);
    if (!screen) {
        paintWhole(p, dirty);
        return;
    }
    const bool onlyChanges = same && changesOnly(this, dirty, asked_);
    asked_ -= dirty;
    if (onlyChanges) {
        showChanges(*screen);
        return;
    }
    paintWhole(p, dirty);
    // The screen shows the picture whole when the paint reached all of it
    // that can be seen, or all that changed since it did.
    bool whole = (visibleRegion() - dirty).isEmpty();
    if (!whole && same) {
        QRegion changed;
        for (const ScreenChange &c : screenChanges())
            changed += c.area;
        whole = (changed - dirty).isEmpty();
    }
    if (whole) {
        takeScreenState();
        askedWhole_ = false;
        return;
    }
    screenValid_ = false;
    if (!askedWhole_) {
        askedWhole_ = true;
        ask(rect());
    }
}

// At other ratios the bars' edges fall between device pixels: painted.
bool WireLevelDisplay::keepsPicture() const
{
    return devicePixelRatioF() == 1;
}

WireLevelDisplay::ScreenKey WireLevelDisplay::screenKey() const
{
    return {size(), palette().cacheKey(), isActiveWindow(), isEnabled(), style(),
            font(), activation_,          deactivation_,    touched_};
}

// The steps of a whole paint.
void WireLevelDisplay::paintLayers(QPainter &p, const QRegion &dirty)
{
    fillWhite(p, dirty);
    paintBars(p, dirty);
    paintThresholds(p, dirty);
    paintLegend(p, dirty);
    if (!paintEdge(p, dirty)) drawFrame(&p);
}

void WireLevelDisplay::paintIntoCanvas(const QRegion &area)
{
    if (canvas_.size() != size()) canvas_ = QImage(size(), QImage::Format_RGB32);
    QPainter p(&canvas_);
    for (const QRect &r : area) {
        p.setClipRect(r);
        paintLayers(p, QRegion(r));
    }
}

void WireLevelDisplay::paintWhole(QPainter &p, const QRegion &area)
{
    paintIntoCanvas(area);
    for (const QRect &r : area)
        copyRows(p, canvas_, r);
}

void WireLevelDisplay::takeScreenState()
{
    screenValid_ = true;
    screenKey_ = screenKey();
    screenX_ = xLevels_;
    screenY_ = yLevels_;
    std::copy(std::begin(legend_), std::end(legend_), std::begin(screenLegend_));
    screenLegendFont_ = legendFont_;
}

QVector<WireLevelDisplay::ScreenChange> WireLevelDisplay::screenChanges()
{
    QVector<ScreenChange> changes;
    changes.reserve(xLevels_.size() + yLevels_.size() + 8);
    const QRect inside =
        rect().adjusted(frameWidth() + 2, frameWidth() + 2, -frameWidth() - 2, -frameWidth() - 2);
    const QRect legend = legendArea();
    for (int axis = 0; axis < 2; ++axis) {
        const QVector<int> &was = axis == 0 ? screenX_ : screenY_;
        const QVector<int> &now = axis == 0 ? xLevels_ : yLevels_;
        const int n = int(now.size());
        for (int i = 0; i < n; ++i) {
            if (was[i] == now[i]) continue;
            const QRect a = barPixels(axis == 0, n, i, was[i]);
            const QRect b = barPixels(axis == 0, n, i, now[i]);
            // The bar's pixels between its two ends.
            const QRect change =
                (axis == 0 ? QRect(QPoint(a.left(), std::min(a.bottom(), b.bottom()) + 1),
                                   QPoint(a.right(), std::max(a.bottom(), b.bottom())))
                           : QRect(QPoint(std::min(a.right(), b.right()) + 1, a.top()),
                                   QPoint(std::max(a.right(), b.right()), a.bottom()))) &
                rect();
            if (change.isEmpty()) continue;
            const bool moved = inside.contains(change) && !change.intersects(legend);
            changes.append({change, !moved            ? ScreenChange::Painted
                                    : now[i] > was[i] ? ScreenChange::Grew
                                                      : ScreenChange::Shrank});
        }
    }
    if (legendFont_ != screenLegendFont_) {
        changes.append({legend, ScreenChange::Painted});
    } else {
        for (int i = 0; i < 4; ++i) {
            if (legend_[i] == screenLegend_[i]) continue;
            QVector<ScreenChange> spans;
            if (!legendChanges(i, &spans)) spans = {{legendLine(i), ScreenChange::Painted}};
            changes += spans;
        }
    }
    return changes;
}

QPointF WireLevelDisplay::legendPoint(int i) const
{
    const double sx = width() / double(kUnits), sy = height() / double(kUnits);
    return {kTextLeft * sx, (kFirstBaseline + kLineStep * i) * sy - legendAscent_};
}

bool WireLevelDisplay::legendChanges(int i, QVector<ScreenChange> *spans)
{
    const QPointF at = legendPoint(i);
    // Copies: a text drawn into the cache may move what it holds.
    const LegendInk was = legendInk(i, screenLegend_[i], at);
    const LegendInk now = legendInk(i, legend_[i], at);
    if (!was.whole || !now.whole) return false;
    const QPoint whole(int(std::floor(at.x())), int(std::floor(at.y())));
    const QRect a = was.image.isNull() ? QRect() : QRect(whole + was.offset, was.image.size());
    const QRect b = now.image.isNull() ? QRect() : QRect(whole + now.offset, now.image.size());
    // Where white lies under both, the screen shows the one text's ink and
    // will show the other's.
    if ((!a.isNull() && !whiteUnderLegend(a)) || (!b.isNull() && !whiteUnderLegend(b)))
        return false;
    const QRect both = a | b;
    if (both.isNull()) return true;
    LegendInks &inks = legendInks_[i];
    const quint64 pair = quint64(quint32(was.id)) << 32 | quint32(now.id);
    auto runs = inks.differ.constFind(pair);
    if (runs == inks.differ.constEnd()) {
        if (inks.differ.size() > 4096) inks.differ.clear();
        runs = inks.differ.insert(pair, differingRuns(was.image, a, now.image, b));
    }
    // Written from the ink where nothing but white and the text lies in
    // the columns.
    const QRect line = legendLine(i);
    const int reach = frameWidth() + 2;
    const QRect inside = rect().adjusted(reach, reach, -reach, -reach);
    boxImage();
    const QVector<QRect> &box = overlayInk(box_, boxEdges(this, legendArea()));
    for (const auto &[x, last] : *runs) {
        const QRect span = QRect(both.left() + x, both.top(), last - x + 1, both.height()) & line;
        if (span.isEmpty()) continue;
        const bool plain = inside.contains(span) &&
                           std::none_of(box.begin(), box.end(),
                                        [&span](const QRect &r) { return meets(r, span); });
        spans->append({span, plain ? ScreenChange::Text : ScreenChange::Painted, i});
    }
    return true;
}

void WireLevelDisplay::showChanges(const ScreenPixels &screen)
{
    const QVector<ScreenChange> changes = screenChanges();
    takeScreenState();
    if (changes.isEmpty()) return;
    takeLineInk();
    // The bars as they fill now, for the first bar that shrank.
    std::array<Bars, 2> bars;
    bool barsTaken = false;
    auto takeBars = [&] {
        if (barsTaken) return;
        barsTaken = true;
        for (int axis = 0; axis < 2; ++axis) {
            const QVector<int> &levels = axis == 0 ? xLevels_ : yLevels_;
            for (int i = 0; i < int(levels.size()); ++i)
                if (levels[i] > 0) {
                    const QRect b = barPixels(axis == 0, int(levels.size()), i, levels[i]);
                    bars[axis].pixels.append(b);
                    bars[axis].bounds |= b;
                }
        }
    };
    // The bars' rows are seldom still cached from the frame before: asked
    // for all at once, they come in together, not one after another.
    for (const ScreenChange &c : changes) {
        if (c.how != ScreenChange::Grew && c.how != ScreenChange::Shrank) continue;
        for (int y = c.area.top(); y <= c.area.bottom(); ++y)
            for (int x = c.area.left(); x <= c.area.right() + 15; x += 16)
                __builtin_prefetch(screen.line(y) + std::min(x, c.area.right()), 1);
    }
    QRegion painted;
    for (const ScreenChange &c : changes) {
        if (c.how == ScreenChange::Text) {
            writeLegendText(screen, c.line, c.area);
            continue;
        }
        if (c.how == ScreenChange::Shrank) takeBars();
        if (c.how == ScreenChange::Painted ||
            !moveBar(screen, c.area, c.how == ScreenChange::Grew, bars))
            painted += c.area;
    }
    if (painted.isEmpty()) return;
    paintIntoCanvas(painted);
    for (const QRect &r : painted)
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::copy_n(reinterpret_cast<const QRgb *>(canvas_.constScanLine(y)) + r.left(),
                        r.width(), screen.line(y) + r.left());
}

void WireLevelDisplay::writeLegendText(const ScreenPixels &screen, int line, const QRect &area)
{
    const QPointF at = legendPoint(line);
    const LegendInk &ink = legendInk(line, legend_[line], at);
    const QRect box =
        ink.image.isNull()
            ? QRect()
            : QRect(QPoint(int(std::floor(at.x())), int(std::floor(at.y()))) + ink.offset,
                    ink.image.size());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        QRgb *to = screen.line(y);
        std::fill_n(to + area.left(), area.width(), qRgb(255, 255, 255));
        if (y < box.top() || y > box.bottom()) continue;
        const int from = std::max(area.left(), box.left());
        const int end = std::min(area.right(), box.right());
        if (from > end) continue;
        const QRgb *row = reinterpret_cast<const QRgb *>(ink.image.constScanLine(y - box.top()));
        std::copy_n(row + (from - box.left()), end - from + 1, to + from);
    }
}

// No level, no bar: it ends where it starts.
QRect WireLevelDisplay::barPixels(bool x, int n, int i, int level) const
{
    BarPlaces &places = barPlaces_[x ? 0 : 1];
    const double along = (x ? height() : width()) / double(kUnits);
    const float slot = float(kUnits) / float(2 * n + 1);
    const double half = std::min<long>(std::lround(slot), 2) / 2.0;
    if (places.size != size() || places.n != n) {
        const double across = (x ? width() : height()) / double(kUnits);
        places.size = size();
        places.n = n;
        places.lo.resize(size_t(n));
        places.hi.resize(size_t(n));
        for (int w = 0; w < n; ++w) {
            const int pos = wirePosition(float(kUnits), n, w);
            places.lo[size_t(w)] = rasterEdge((pos - half) * across);
            places.hi[size_t(w)] = rasterEdge((pos + half) * across);
        }
        places.from = rasterEdge(-half * along);
        for (int l = 1; l < int(places.to.size()); ++l)
            places.to[size_t(l)] = rasterEdge((l + half) * along);
        places.to[0] = places.from;
    }
    const int lo = places.lo[size_t(i)], hi = places.hi[size_t(i)], from = places.from;
    const int to = level <= 0                      ? from
                   : level < int(places.to.size()) ? places.to[size_t(level)]
                                                   : rasterEdge((level + half) * along);
    return x ? QRect(lo, from, hi - lo, to - from) : QRect(from, lo, to - from, hi - lo);
}

void WireLevelDisplay::takeLineInk()
{
    if (activation_ + deactivation_ <= 0) {
        lineInk_.clear();
        return;
    }
    thresholdImage();
    const QVector<QRect> &ink = overlayInk(thresholds_, thresholdBands());
    if (!lineInk_.empty() && thresholds_.key == lineInkKey_) return;
    lineInkKey_ = thresholds_.key;
    lineInkOpaque_ = thresholds_.opaque;
    lineInk_.clear();
    const QImage &lines = thresholds_.image;
    // The bands come as each threshold's horizontal line, then its vertical.
    for (int b = 0; b < int(ink.size()); ++b) {
        LineInk band;
        band.horizontal = b % 2 == 0;
        const QRect r = ink[b] & lines.rect();
        // Each row's runs of one opaque colour, taken into the piece above
        // that has the same run.
        std::vector<size_t> above, here;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(lines.constScanLine(y));
            size_t match = 0;
            here.clear();
            for (int x = r.left(); x <= r.right();) {
                const QRgb colour = row[x];
                int end = x + 1;
                while (end <= r.right() && row[end] == colour)
                    ++end;
                if (qAlpha(colour) == 255) {
                    while (match < above.size() && band.pieces[above[match]].area.left() < x)
                        ++match;
                    InkPiece *same = nullptr;
                    if (match < above.size()) {
                        InkPiece &p = band.pieces[above[match]];
                        if (p.area.left() == x && p.area.right() == end - 1 && p.colour == colour)
                            same = &p;
                    }
                    if (same) {
                        same->area.setBottom(y);
                        here.push_back(above[match]);
                    } else {
                        here.push_back(band.pieces.size());
                        band.pieces.push_back({QRect(x, y, end - x, 1), colour});
                    }
                }
                x = end;
            }
            std::swap(above, here);
        }
        const bool along = band.horizontal;
        std::sort(band.pieces.begin(), band.pieces.end(),
                  [along](const InkPiece &p, const InkPiece &q) {
                      return along ? p.area.left() < q.area.left() : p.area.top() < q.area.top();
                  });
        for (const InkPiece &p : band.pieces) {
            band.longest = std::max(band.longest, along ? p.area.width() : p.area.height());
            band.bounds |= p.area;
        }
        lineInk_.push_back(std::move(band));
    }
}

bool WireLevelDisplay::moveBar(const ScreenPixels &screen, const QRect &change, bool grew,
                               const std::array<Bars, 2> &bars) const
{
    if (!lineInkOpaque_ && std::any_of(lineInk_.begin(), lineInk_.end(), [&](const LineInk &l) {
            return std::any_of(l.pieces.begin(), l.pieces.end(),
                               [&](const InkPiece &p) { return p.area.intersects(change); });
        }))
        return false;
    auto fill = [&screen, &change](const QRect &r, QRgb colour) {
        const int left = std::max(r.left(), change.left());
        const int width = std::min(r.right(), change.right()) + 1 - left;
        for (int y = std::max(r.top(), change.top()); y <= std::min(r.bottom(), change.bottom());
             ++y)
            std::fill_n(screen.line(y) + left, width, colour);
    };
    const QRgb bar = kBarColour.rgb();
    fill(change, grew ? bar : qRgb(255, 255, 255));
    // Where the bar went, those that cross it.
    if (!grew)
        for (int axis = 0; axis < 2; ++axis) {
            if (!meets(bars[axis].bounds, change)) continue;
            const QVector<QRect> &along = bars[axis].pixels;
            const bool x = axis == 0;
            auto it = std::lower_bound(
                along.begin(), along.end(), x ? change.left() : change.top(),
                [x](const QRect &b, int v) { return (x ? b.right() : b.bottom()) < v; });
            for (; it != along.end() &&
                   (x ? it->left() <= change.right() : it->top() <= change.bottom());
                 ++it)
                if (meets(*it, change)) fill(*it, bar);
        }
    for (const LineInk &l : lineInk_) {
        if (!meets(l.bounds, change)) continue;
        const int from = l.horizontal ? change.left() : change.top();
        const int to = l.horizontal ? change.right() : change.bottom();
        auto start = [&l](const InkPiece &p) {
            return l.horizontal ? p.area.left() : p.area.top();
        };
        auto it = std::lower_bound(l.pieces.begin(), l.pieces.end(), from - l.longest + 1,
                                   [&start](const InkPiece &p, int v) { return start(p) < v; });
        for (; it != l.pieces.end() && start(*it) <= to; ++it)
            if (meets(it->area, change)) fill(it->area, it->colour);
    }
    return true;
}

// X bars hang from the top edge, Y bars grow from the left edge: lines of
// the wire's slot width (at most 2 units) with square caps, filled as the
// rectangles they cover, which is far cheaper than stroking them.
void WireLevelDisplay::paintBars(QPainter &p, const QRegion &dirty) const
{
    const double ratio = devicePixelRatioF();
    const double dx = width() / double(kUnits) * ratio, dy = height() / double(kUnits) * ratio;
    for (int axis = 0; axis < 2; ++axis) {
        const QVector<int> &levels = axis == 0 ? xLevels_ : yLevels_;
        int n = int(levels.size());
        float slot = float(kUnits) / float(2 * n + 1);
        const double half = std::min<long>(std::lround(slot), 2) / 2.0;
        const double across = axis == 0 ? dx : dy, along = axis == 0 ? dy : dx;
        for (int i = 0; i < n; ++i) {
            if (levels[i] <= 0) continue;
            if (!dirty.intersects(barTip(axis == 0, n, i, 0, levels[i]))) continue;
            int pos = wirePosition(float(kUnits), n, i);
            const double lo = rasterEdge((pos - half) * across) / ratio;
            const double hi = rasterEdge((pos + half) * across) / ratio;
            const double from = rasterEdge(-half * along) / ratio;
            const double to = rasterEdge((levels[i] + half) * along) / ratio;
            p.fillRect(axis == 0 ? QRectF(lo, from, hi - lo, to - from)
                                 : QRectF(from, lo, to - from, hi - lo),
                       kBarColour);
        }
    }
}

void WireLevelDisplay::paintThresholds(QPainter &p, const QRegion &dirty)
{
    if (activation_ + deactivation_ <= 0) return;
    thresholdImage();
    copyOverlay(p, thresholds_, thresholdBands(), dirty);
}

QVector<QRect> WireLevelDisplay::thresholdBands() const
{
    QVector<QRect> lines;
    for (int t : {activation_, deactivation_})
        for (bool horizontal : {true, false})
            lines.append(thresholdLine(this, horizontal, t) & rect());
    return lines;
}

// The legend's text at its logical baselines, and its box.
void WireLevelDisplay::paintLegend(QPainter &p, const QRegion &dirty)
{
    if (!dirty.intersects(legendArea())) return;
    layOutLegend();
    p.setFont(legendFont_);
    p.setPen(Qt::blue);
    // Copied only where what is drawn is the canvas at a ratio of 1.
    const bool copied = p.device() == &canvas_ && canvas_.devicePixelRatio() == 1;
    for (int i = 0; i < 4; ++i) {
        if (!dirty.intersects(legendLine(i))) continue;
        const QPointF at = legendPoint(i);
        if (copied) {
            const LegendInk &ink = legendInk(i, legend_[i], at);
            const QPoint inkAt =
                QPoint(int(std::floor(at.x())), int(std::floor(at.y()))) + ink.offset;
            if (ink.whole && ink.image.isNull()) continue;
            if (ink.whole && whiteUnderLegend(QRect(inkAt, ink.image.size()))) {
                p.drawImage(inkAt, ink.image);
                continue;
            }
        }
        p.drawStaticText(at, legendText(legend_[i]));
    }
    boxImage();
    copyOverlay(p, box_, boxEdges(this, legendArea()), dirty);
}

// The panel's edge as the style draws it, drawn once for the size and look
// of the widget and copied where a repaint reaches it. Where each of its
// pixels is either the style's colour or untouched, the copy is the same as
// drawing it again; otherwise false, and the frame draws it.
bool WireLevelDisplay::paintEdge(QPainter &p, const QRegion &dirty)
{
    const int reach = frameWidth() + 2;
    const QRect inside = rect().adjusted(reach, reach, -reach, -reach);
    if (std::all_of(dirty.begin(), dirty.end(),
                    [&inside](const QRect &r) { return inside.contains(r); }))
        return true;
    const EdgeKey key{size(),           devicePixelRatioF(), palette().cacheKey(),
                      isActiveWindow(), isEnabled(),         style()};
    if (!(edgeKey_ == key) || edge_.image.isNull()) {
        edgeKey_ = key;
        edge_.ink.clear();
        edge_.image = QImage(size() * key.ratio, QImage::Format_ARGB32_Premultiplied);
        edge_.image.setDevicePixelRatio(key.ratio);
        edge_.image.fill(Qt::transparent);
        {
            QPainter ep(&edge_.image);
            drawFrame(&ep);
        }
        edgeExact_ = key.ratio == 1 && onlyOpaqueAt(edge_.image, inside);
    }
    if (!edgeExact_) return false;
    const int w = width(), h = height();
    copyOverlay(p, edge_,
                {QRect(0, 0, w, reach), QRect(0, h - reach, w, reach), QRect(0, 0, reach, h),
                 QRect(w - reach, 0, reach, h)},
                dirty);
    return true;
}

// Laid out once for each text the legend shows: its numbers repeat as the
// levels move about a few values. Drawn from its top, a baseline an ascent
// below gives the glyphs the places drawing it on the baseline does.
const QStaticText &WireLevelDisplay::legendText(const QString &text)
{
    if (legendTextsFont_ != legendFont_ || legendTexts_.size() > 1024) {
        legendTexts_.clear();
        legendTextsFont_ = legendFont_;
    }
    auto found = legendTexts_.constFind(text);
    if (found == legendTexts_.constEnd()) {
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        found = legendTexts_.insert(text, laidOut);
    }
    return *found;
}

const WireLevelDisplay::LegendInk &WireLevelDisplay::legendInk(int line, const QString &text,
                                                               const QPointF &at)
{
    // Only the place within a pixel tells the glyphs apart; it stays for a
    // line while the size does.
    const QPointF within(at.x() - std::floor(at.x()), at.y() - std::floor(at.y()));
    LegendInks &inks = legendInks_[line];
    if (inks.font != legendFont_ || inks.at != within || inks.texts.size() > 256) {
        inks.texts.clear();
        inks.differ.clear();
        inks.font = legendFont_;
        inks.at = within;
    }
    auto found = inks.texts.constFind(text);
    if (found != inks.texts.constEnd()) return *found;
    const QStaticText &laidOut = legendText(text);
    // The line's room (its text with the widest digits) and height, and a
    // few pixels more: glyphs reaching beyond that are drawn each time.
    const int reach = 3;
    const QSize size(int(std::ceil(legendWidth_[line])) + 2 * reach,
                     int(std::ceil(legendAscent_ + legendDescent_)) + 2 * reach);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setFont(legendFont_);
        p.setPen(Qt::blue);
        p.drawStaticText(within + QPointF(reach, reach), laidOut);
    }
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != 0xffffffff) ink |= QRect(x, y, 1, 1);
    }
    LegendInk made;
    // Ink at the image's edge might have been cut off: drawn each time.
    made.whole =
        ink.isNull() || (ink.left() > 0 && ink.top() > 0 && ink.right() < image.width() - 1 &&
                         ink.bottom() < image.height() - 1);
    if (made.whole && !ink.isNull()) {
        made.image = image.copy(ink);
        made.offset = ink.topLeft() - QPoint(reach, reach);
    }
    made.id = ++inks.made;
    return *inks.texts.insert(text, made);
}

bool WireLevelDisplay::whiteUnderLegend(const QRect &area)
{
    for (int axis = 0; axis < 2; ++axis) {
        const QVector<int> &levels = axis == 0 ? xLevels_ : yLevels_;
        const int n = int(levels.size());
        // All bars of an axis start together, and the highest ends furthest.
        const int top = maximum(levels);
        if (top <= 0) continue;
        const QRect furthest = barPixels(axis == 0, n, 0, top);
        if (axis == 0 ? furthest.bottom() < area.top() : furthest.right() < area.left()) continue;
        for (int i = 0; i < n; ++i)
            if (levels[i] > 0 && meets(barPixels(axis == 0, n, i, levels[i]), area)) return false;
    }
    if (activation_ + deactivation_ > 0) {
        thresholdImage();
        for (const QRect &r : overlayInk(thresholds_, thresholdBands()))
            if (meets(r, area)) return false;
    }
    return true;
}

const QImage &WireLevelDisplay::overlay(Overlay &cached, const OverlayKey &key,
                                        const std::function<void(QPainter &)> &draw) const
{
    if (!cached.image.isNull() && cached.key == key) return cached.image;
    const qreal ratio = devicePixelRatioF();
    cached.key = key;
    cached.ink.clear();
    cached.image = QImage(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    cached.image.setDevicePixelRatio(ratio);
    cached.image.fill(Qt::transparent);
    QPainter p(&cached.image);
    p.scale(width() / double(kUnits), height() / double(kUnits));
    draw(p);
    return cached.image;
}

// Piece by piece of the region repainted: one large copy would be spread
// over the painter's worker threads, which costs more than it saves here.
void WireLevelDisplay::copyOverlay(QPainter &p, Overlay &cached, const QVector<QRect> &bands,
                                   const QRegion &dirty) const
{
    const QImage &image = cached.image;
    const qreal ratio = image.devicePixelRatio();
    for (const QRect &area : overlayInk(cached, bands))
        for (const QRect &r : dirty) {
            const QRect piece = r & area;
            for (int y = piece.top(); y <= piece.bottom(); y += kRowsAtOnce) {
                const QRect rows(piece.left(), y, piece.width(),
                                 std::min(kRowsAtOnce, piece.bottom() + 1 - y));
                p.drawImage(rows, image,
                            QRectF(rows.x() * ratio, rows.y() * ratio, rows.width() * ratio,
                                   rows.height() * ratio));
            }
        }
}

const QVector<QRect> &WireLevelDisplay::overlayInk(Overlay &cached, const QVector<QRect> &bands)
{
    if (!cached.ink.isEmpty()) return cached.ink;
    cached.opaque = cached.image.devicePixelRatio() == 1;
    for (const QRect &band : bands) {
        const QRect ink = inkWithin(cached.image, band);
        cached.ink.append(ink);
        for (int y = ink.top(); cached.opaque && y <= ink.bottom(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(cached.image.constScanLine(y));
            for (int x = ink.left(); x <= ink.right(); ++x)
                if (qAlpha(line[x]) != 0 && qAlpha(line[x]) != 255) cached.opaque = false;
        }
    }
    return cached.ink;
}

const QImage &WireLevelDisplay::thresholdImage()
{
    const OverlayKey key{size(), devicePixelRatioF(), activation_, deactivation_, touched_};
    return overlay(thresholds_, key, [this](QPainter &p) {
        QPen red(Qt::red), blue(Qt::blue);
        red.setStyle(touched_ ? Qt::DotLine : Qt::SolidLine);
        blue.setStyle(touched_ ? Qt::SolidLine : Qt::DotLine);
        for (auto [pen, t] : {std::pair{red, activation_}, std::pair{blue, deactivation_}}) {
            p.setPen(pen);
            p.drawLine(0, t, kUnits, t);
            p.drawLine(t, 0, t, kUnits);
        }
    });
}

const QImage &WireLevelDisplay::boxImage()
{
    return overlay(box_, {size(), devicePixelRatioF(), 0, 0, false}, [](QPainter &p) {
        // Corners exactly at the box's: a QRect from two points would reach
        // one unit further, under the panel's edge.
        p.setPen(Qt::black);
        p.drawRect(QRectF(QPointF(kBoxLeft, kBoxTop), QPointF(kBoxRight, kBoxBottom)));
    });
}

int wireLabelDepth(int pixels, int n)
{
    int depth = 10 * pixels;
    return n < 40 ? depth : depth / 2;
}

QVector<WireLabel> wireLabels(const QVector<int> &levels, int depth, bool across)
{
    QVector<WireLabel> out;
    forEachLabel(int(levels.size()), depth, across, [&](int i, bool number, QPointF at) {
        out.append({at, QString::number(number ? i + 1 : levels[i]), number});
    });
    return out;
}

WireLevelLabels::~WireLevelLabels() = default;

WireLevelLabels::WireLevelLabels(QWidget *parent, bool across) : QFrame(parent), across_(across)
{
    if (across)
        setMinimumSize(450, 30);
    else
        setMinimumSize(30, 270);
    // Every repaint fills what it repaints: the window need not paint under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Deeper than the minimum where there is room, so that both texts of a wire
// stay legible.
QSize WireLevelLabels::sizeHint() const
{
    return across_ ? QSize(450, 44) : QSize(44, 270);
}

// The levels' texts as the screen shows them: each wire's level and the box
// of its text's ink there, all of them, numbers too, inside their cells.
struct WireLevelLabels::Shown {
    QSize size;
    QFont font;
    QVector<int> levels;
    QVector<QRect> inks; // null where the text has no ink
};

void WireLevelLabels::setLevels(QVector<int> levels)
{
    const QRect area = updateLabels(this, levels_, std::move(levels), across_);
    if (area.isEmpty()) return;
    asked_ += area;
    update(area);
}

void WireLevelLabels::paintEvent(QPaintEvent *event)
{
    const QRegion &dirty = event->region();
    const int n = int(levels_.size());
    const int depth = wireLabelDepth(across_ ? height() : width(), n);
    // A frame's changed texts go into the window's pixels without a
    // painter: beginning one costs more than most frames write.
    if (depth > 0 && (across_ ? width() : height()) > 0 && labelCache_ && fontSize_ == size() &&
        fontWires_ == n && devicePixelRatioF() == 1 && changesOnly(this, dirty, asked_) &&
        fontBase_ == QFont(font(), this)) {
        QPoint offset;
        QPaintDevice *to = sharedPainter() ? nullptr : redirected(&offset);
        if (const std::optional<ScreenPixels> screen = storePixels(this, to, -offset)) {
            asked_ -= dirty;
            if (showChanges(*screen, depth)) return;
        }
    }
    QPainter p(this);
    if (depth <= 0 || (across_ ? width() : height()) <= 0) {
        fillWhite(p, dirty);
        return;
    }
    if (fontSize_ != size() || fontWires_ != n || fontBase_ != p.font()) {
        const double lengthPx = across_ ? width() : height();
        fontBase_ = p.font();
        font_ = stripFont(p.font(), n, 2 * lengthPx / (2 * n + 1), across_ ? height() : width());
        fontSize_ = size();
        fontWires_ = n;
        labelCache_.reset();
    }
    // The copies are made in whole device pixels.
    const bool cached = devicePixelRatioF() == 1;
    if (cached && !labelCache_) labelCache_ = std::make_unique<LabelCache>();
    const std::optional<ScreenPixels> screen = cached ? screenPixels(this, p) : std::nullopt;
    const bool onlyChanges = screen && changesOnly(this, dirty, asked_);
    if (screen) asked_ -= dirty;
    if (onlyChanges && showChanges(*screen, depth)) return;
    fillWhite(p, dirty);
    drawLabels(p, this, levels_, depth, across_, event->rect(), font_,
               cached ? labelCache_.get() : nullptr);
    if (screen) takeShown(dirty, depth);
}

bool WireLevelLabels::showChanges(const ScreenPixels &screen, int depth)
{
    const int n = int(levels_.size());
    if (!shown_ || shown_->size != size() || shown_->font != font_ || shown_->levels.size() != n)
        return false;
    LabelCache &cache = *labelCache_;
    if (cache.made > cache.kMax) cache = {};
    const StripGeometry g(this, n, depth, across_);
    const double levelAt = std::trunc(0.7 * depth);
    struct Write {
        int wire;
        QRect ink;
        const QRgb *pixels; // the cache's, which stays meanwhile
    };
    // The memory a frame reads and writes is seldom still cached from the
    // frame before: asked for all at once, the slots, the texts' pixels and
    // the screen's rows come in together, not one after another.
    for (int i = 0; i < n; ++i)
        if (levels_[i] != shown_->levels[i]) __builtin_prefetch(cache.peek(n, i, levels_[i]));
    QVector<Write> writes;
    writes.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (levels_[i] == shown_->levels[i]) continue;
        const double pos = wirePosition(2580.0f, n, i);
        const QPointF point = g.pixel(across_ ? QPointF(pos, levelAt) : QPointF(levelAt, pos));
        QPoint at;
        const auto &found = cachedInk(cache, g, i, false, levels_[i], point, font_, &at);
        const QRect ink = found.pixels ? QRect(at, found.size) : QRect();
        if (!ink.isNull() && !g.inCell(i, false, ink)) return false;
        writes.append({i, ink, found.pixels});
    }
    const QRect all = rect();
    for (const Write &w : std::as_const(writes)) {
        const QRect rows = (shown_->inks[w.wire] | w.ink) & all;
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            __builtin_prefetch(screen.line(y) + rows.left(), 1);
        const auto bytes = size_t(w.ink.width()) * size_t(w.ink.height()) * sizeof(QRgb);
        for (size_t b = 0; w.pixels && b < bytes; b += 64)
            __builtin_prefetch(reinterpret_cast<const char *>(w.pixels) + b);
    }
    for (const Write &w : std::as_const(writes)) {
        const QRect gone = shown_->inks[w.wire] & all;
        for (int y = gone.top(); y <= gone.bottom(); ++y)
            std::fill_n(screen.line(y) + gone.left(), gone.width(), qRgb(255, 255, 255));
        const QRect ink = w.ink & all;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            std::copy_n(w.pixels + (y - w.ink.top()) * w.ink.width() + (ink.left() - w.ink.left()),
                        ink.width(), screen.line(y) + ink.left());
        shown_->inks[w.wire] = w.ink;
        shown_->levels[w.wire] = levels_[w.wire];
    }
    return true;
}

void WireLevelLabels::takeShown(const QRegion &dirty, int depth)
{
    shown_.reset();
    if (!(visibleRegion() - dirty).isEmpty()) return;
    const int n = int(levels_.size());
    const StripGeometry g(this, n, depth, across_);
    auto shown = std::make_unique<Shown>();
    shown->size = size();
    shown->font = font_;
    shown->levels = levels_;
    shown->inks.resize(n);
    bool apart = true;
    forEachLabel(n, depth, across_, [&](int i, bool number, QPointF at) {
        QPoint inkAt;
        const auto &found =
            cachedInk(*labelCache_, g, i, number, levels_[i], g.pixel(at), font_, &inkAt);
        if (found.image.isNull()) return;
        const QRect ink(inkAt, found.image.size());
        if (!g.inCell(i, number, ink)) apart = false;
        if (!number) shown->inks[i] = ink;
    });
    if (apart) shown_ = std::move(shown);
}

namespace
{

QVector<int> frameLevels(const u8 *v, int count)
{
    QVector<int> out;
    count = std::clamp(count, 0, int(RAW_FRAME_AXIS_MAX));
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out.append(v[i]);
    return out;
}

} // namespace

bool showRawFrame(WireLevelDisplay *display, WireLevelXLabels *xLabels, WireLevelYLabels *yLabels)
{
    RawFrame frame;
    if (get_raw_data(reinterpret_cast<u8 *>(&frame)) != 0) return false;
    QVector<int> x = frameLevels(frame.x, frame.xCount);
    QVector<int> y = frameLevels(frame.y, frame.yCount);
    display->setLevels(x, y);
    xLabels->setLevels(x);
    yLabels->setLevels(y);
    return true;
}

bool readWireThresholds(WireLevelDisplay *display)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        u16 activation = 0, deactivation = 0;
        if (get_touch_threshold_upper(&activation) == 0 &&
            get_touch_threshold_lower(&deactivation) == 0) {
            display->setThresholds(activation, deactivation);
            return true;
        }
    }
    return false;
}
