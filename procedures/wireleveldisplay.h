// The KLV100 wire levels as bars, with the two label strips beside them.
#pragma once

#include <QFont>
#include <QFrame>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <QStaticText>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPaintEvent;
class QPainter;
class QRegion;
class QStyle;

// The window's pixels under a widget that is being painted on the screen,
// where the paint may write them itself: the widget's (0, 0) and the
// distance between rows. A widget writing them keeps what the screen shows,
// so that a frame writes there only what it changes.
struct ScreenPixels {
    uchar *origin = nullptr;
    qsizetype stride = 0;
    QRgb *line(int y) const { return reinterpret_cast<QRgb *>(origin + y * stride); }
};

class WireLevelDisplay : public QFrame
{
    Q_OBJECT
public:
    explicit WireLevelDisplay(QWidget *parent);

    // Each frame of levels is one sample of the averages and may change the
    // touch state; only what it changes on the screen is repainted.
    void setLevels(QVector<int> x, QVector<int> y);
    void setThresholds(int activation, int deactivation);
    void resetAverages();

    int activationThreshold() const { return activation_; }
    int deactivationThreshold() const { return deactivation_; }
    bool isTouched() const { return touched_; }
    bool isReleased() const { return released_; }
    // Of the last frame.
    int xMaximum() const { return xMax_; }
    int yMaximum() const { return yMax_; }
    int xAverage() const { return xSum_ / kRing; }
    int yAverage() const { return ySum_ / kRing; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static constexpr int kRing = 20;

    // update() of `area`, remembered: a repaint of only what was asked for
    // finds the rest of the screen as the picture was.
    void ask(const QRegion &area);

    // Returns whether the touch state changed.
    bool updateTouchState();
    // Where the bar of wire i of n (X or Y) lies, the whole length of the display.
    QRect barArea(bool x, int n, int i) const;
    // The part of that bar between two levels, where a change between them
    // shows.
    QRect barTip(bool x, int n, int i, int from, int to) const;
    // Where a change of the bar between two levels shows, to the pixel, at
    // the device pixel ratio `ratio`.
    QRect barChange(bool x, int n, int i, int from, int to, double ratio) const;
    QRect legendArea() const;
    // The legend's texts and, for the current size, its font and the band
    // each line's glyphs stay within; laid out again only when the size, a
    // threshold or the number of a field's digits changes.
    void layOutLegend();
    QRect legendLine(int i) const;

    // The steps of a paint, in their order.
    void paintLayers(QPainter &p, const QRegion &dirty);
    void paintBars(QPainter &p, const QRegion &dirty) const;
    void paintThresholds(QPainter &p, const QRegion &dirty);
    void paintLegend(QPainter &p, const QRegion &dirty);
    // False where the copy would differ from the frame's own drawing.
    bool paintEdge(QPainter &p, const QRegion &dirty);

    // The threshold lines and the legend's box, drawn once for the current
    // size and state into images that are copied where the display repaints.
    // Drawn without antialiasing, each of their pixels is the pen's colour or
    // untouched, so the copy is the same as stroking the scaled pens again.
    struct OverlayKey {
        QSize size;
        qreal ratio;
        int activation, deactivation;
        bool touched;
        bool operator==(const OverlayKey &) const = default;
    };
    struct Overlay {
        OverlayKey key{};
        QImage image;
        // Where it has ink, within the bands its lines lie in; found once
        // for each drawing, so that a repaint copies the lines, not the
        // transparent pixels about them.
        QVector<QRect> ink;
        // Each pixel of the ink opaque or transparent.
        bool opaque = false;
    };
    static const QVector<QRect> &overlayInk(Overlay &cached, const QVector<QRect> &bands);
    // The overlay as `draw` paints it for `key`; drawn again only when the
    // key differs from the one it was drawn for.
    const QImage &overlay(Overlay &cached, const OverlayKey &key,
                          const std::function<void(QPainter &)> &draw) const;
    void copyOverlay(QPainter &p, Overlay &cached, const QVector<QRect> &bands,
                     const QRegion &dirty) const;
    const QImage &thresholdImage();
    QVector<QRect> thresholdBands() const;
    const QImage &boxImage();
    Overlay thresholds_, box_;
    struct EdgeKey {
        QSize size;
        qreal ratio = 0;
        qint64 palette = 0;
        bool active = false, enabled = false;
        const QStyle *style = nullptr;
        bool operator==(const EdgeKey &) const = default;
    };
    EdgeKey edgeKey_;
    Overlay edge_;
    bool edgeExact_ = false;

    const QStaticText &legendText(const QString &text);
    QHash<QString, QStaticText> legendTexts_;
    QFont legendTextsFont_;
    // Each legend text drawn once onto white for the legend's font, as the
    // box of its ink (null: none) and where that lies from the whole pixel
    // of the point it is drawn at, for each line: a text on the white a
    // line has where no bar or threshold line reaches is copied, as laying
    // it out and drawing its glyphs for each frame costs far more. A line's
    // place within a pixel is the same for each frame, so its glyphs land on
    // the same pixels.
    struct LegendInk {
        QImage image;
        QPoint offset;
        bool whole = false; // else drawn each time
        int id = 0;         // of its line's texts
    };
    const LegendInk &legendInk(int line, const QString &text, const QPointF &at);
    // Whether nothing but white lies under `area` when the legend's text is
    // drawn.
    bool whiteUnderLegend(const QRect &area);
    // Where line i's text is drawn from.
    QPointF legendPoint(int i) const;

    struct LegendInks {
        QHash<QString, LegendInk> texts;
        QFont font;
        QPointF at;
        // For a text shown and the one that replaces it (their ids), the
        // runs of columns where their inks differ, from the left of both:
        // the numbers move among a few values.
        QHash<quint64, std::vector<std::pair<int, int>>> differ;
        int made = 0; // ids given, never again
    };
    LegendInks legendInks_[4];

    struct LegendFor {
        QSize size;
        QFont font;
        std::array<int, 6> numbers; // thresholds, maxima, averages
        bool operator==(const LegendFor &) const = default;
    };
    std::optional<LegendFor> legendFor_;
    QString legend_[4];
    // What each line's width was measured for, and the width.
    QString legendShapes_[4];
    double legendWidth_[4] = {};
    QChar legendDigit_;
    QFont legendBase_, legendFont_;
    QSize legendSize_;
    double legendAscent_ = 0, legendDescent_ = 0;

    // What the screen shows of the display at a device pixel ratio of 1: a
    // repaint of only what the display asked for finds the window's pixels
    // under it as they were, and writes into them the bars' changed tips
    // (the bars and threshold lines pixel by pixel) and the legend's changed
    // lines; anything else (a grab, a first show, a window that changed) is
    // painted whole where it is asked for.
    struct ScreenKey {
        QSize size;
        qint64 palette = 0;
        bool active = false, enabled = false;
        const QStyle *style = nullptr;
        QFont font;
        int activation = 0, deactivation = 0;
        bool touched = false;
        bool operator==(const ScreenKey &) const = default;
    };
    ScreenKey screenKey() const;
    bool keepsPicture() const;
    // A part of the picture that differs between what the screen shows and
    // the levels and legend now: a bar's pixels between its two ends, which
    // it grew or shrank over, or a part to paint whole.
    struct ScreenChange {
        QRect area;
        // Or a part of a legend line where only white and its text lie.
        enum { Grew, Shrank, Painted, Text } how;
        int line = -1;
    };
    // Where the line's text as the screen shows it and its text now differ,
    // as spans across the line; false when either is not its ink copied
    // onto white, and the whole line is painted.
    bool legendChanges(int i, QVector<ScreenChange> *spans);
    // The part `area` of legend line `line` into the screen's pixels.
    void writeLegendText(const ScreenPixels &screen, int line, const QRect &area);
    QVector<ScreenChange> screenChanges();
    // The changes into the screen's pixels; then the screen shows the
    // levels and legend now.
    void showChanges(const ScreenPixels &screen);
    // The display's own drawing of `area`, through the canvas, for `p`.
    void paintWhole(QPainter &p, const QRegion &area);
    // Paints `area` whole into the canvas.
    void paintIntoCanvas(const QRegion &area);
    void takeScreenState();
    // Bar i of n of an axis as it fills device pixels at `level`.
    QRect barPixels(bool x, int n, int i, int level) const;
    // Where each axis's bars lie for a size and number of wires: across,
    // each wire's, and along, where all start and where a bar of each level
    // ends.
    struct BarPlaces {
        QSize size;
        int n = -1;
        std::vector<int> lo, hi;
        int from = 0;
        std::array<int, 256> to{};
    };
    mutable std::array<BarPlaces, 2> barPlaces_;
    // The threshold lines' opaque pixels in each band of the overlay's ink,
    // as rectangles of one colour sorted along the band: a bar's tip that
    // crosses a line is filled with the few rectangles it meets, where
    // reading the overlay's pixels would touch a page for each of its rows.
    struct InkPiece {
        QRect area;
        QRgb colour;
    };
    struct LineInk {
        bool horizontal = false;
        std::vector<InkPiece> pieces;
        int longest = 0; // along the band
        QRect bounds;
    };
    // Each axis's bars as they fill now, in their wires' order (so along
    // the axis), and where they lie together.
    struct Bars {
        QVector<QRect> pixels;
        QRect bounds;
    };
    // For the thresholds as they are now; empty without threshold lines.
    void takeLineInk();
    // The pixels between a bar's two levels on the screen, from the bars
    // and the threshold lines; false where the threshold lines' pixels are
    // not all opaque or transparent.
    bool moveBar(const ScreenPixels &screen, const QRect &change, bool grew,
                 const std::array<Bars, 2> &bars) const;
    // Where whole parts are painted before they go to a device: the same
    // pixels for the screen and a grab, whatever their formats.
    QImage canvas_;
    std::vector<LineInk> lineInk_;
    OverlayKey lineInkKey_{};
    bool lineInkOpaque_ = true;
    // What the screen shows, when it shows the display's picture whole.
    bool screenValid_ = false;
    ScreenKey screenKey_;
    QVector<int> screenX_, screenY_;
    QString screenLegend_[4];
    QFont screenLegendFont_;
    // Asked to repaint since the screen last got those pixels.
    QRegion asked_;
    // A repaint whole has been asked for, the screen having shown part of
    // the picture.
    bool askedWhole_ = false;

    QWidget *parent_;
    QVector<int> xLevels_, yLevels_;
    int activation_ = 0, deactivation_ = 0;
    bool touched_ = false, released_ = true;
    int xRing_[kRing] = {}, yRing_[kRing] = {};
    int ringIndex_ = 0, xSum_ = 0, ySum_ = 0;
    int xMax_ = 0, yMax_ = 0;
};

// One text of a label strip, in the strip's logical units.
struct WireLabel {
    QPointF at;
    QString text;
    bool number; // wire number (black), else level (orange)
};

// The labels of a strip of `levels` with logical depth `depth`; `across`
// places them along x (X strip) or along y (Y strip).
QVector<WireLabel> wireLabels(const QVector<int> &levels, int depth, bool across);
// Logical depth of a strip `pixels` deep showing `n` wires.
int wireLabelDepth(int pixels, int n);

// A strip of wire numbers and levels beside the bars: along x under them,
// or along y beside them.
class WireLevelLabels : public QFrame
{
    Q_OBJECT
public:
    ~WireLevelLabels() override;
    void setLevels(QVector<int> levels);
    QSize sizeHint() const override;

    struct LabelCache;
    struct Shown;

protected:
    WireLevelLabels(QWidget *parent, bool across);
    void paintEvent(QPaintEvent *event) override;

private:
    // The changed levels' texts written into the screen's pixels, where the
    // screen shows the strip for the levels before; false (and nothing
    // written) where a text would not stay in its own wire's cell.
    bool showChanges(const ScreenPixels &screen, int depth);
    // What the screen shows after a paint of `dirty` by the painter.
    void takeShown(const QRegion &dirty, int depth);

    bool across_;
    QVector<int> levels_;
    // The text's font for the strip's size and number of wires, kept until
    // either changes.
    QFont fontBase_, font_;
    QSize fontSize_;
    int fontWires_ = -1;
    // The texts drawn for that font, size and number of wires.
    std::unique_ptr<LabelCache> labelCache_;
    // What the screen shows of the strip, and what was asked to repaint
    // since it last got those pixels.
    std::unique_ptr<Shown> shown_;
    QRegion asked_;
};

class WireLevelXLabels : public WireLevelLabels
{
    Q_OBJECT
public:
    explicit WireLevelXLabels(QWidget *parent) : WireLevelLabels(parent, true) {}
};

class WireLevelYLabels : public WireLevelLabels
{
    Q_OBJECT
public:
    explicit WireLevelYLabels(QWidget *parent) : WireLevelLabels(parent, false) {}
};

// One raw frame from the controller to the display and the two strips;
// false (and nothing changed) when the read fails.
bool showRawFrame(WireLevelDisplay *display, WireLevelXLabels *x, WireLevelYLabels *y);
// Both thresholds into the display, in up to three attempts; false (and the
// display's values kept) when all three fail.
bool readWireThresholds(WireLevelDisplay *display);
