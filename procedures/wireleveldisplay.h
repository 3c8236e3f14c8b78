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
#include <vector>

class QPaintEvent;
class QPainter;
class QRegion;
class QStyle;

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

    // The whole picture at a device pixel ratio of 1, brought up to date
    // when the display repaints: a frame changes the bars' tips and now and
    // then a line of the legend, which are drawn into it alone (the bars and
    // threshold lines pixel by pixel), and a repaint copies from it only what
    // changed since the screen got the picture.
    struct PictureKey {
        QSize size;
        qint64 palette = 0;
        bool active = false, enabled = false;
        const QStyle *style = nullptr;
        QFont font;
        int activation = 0, deactivation = 0;
        bool touched = false;
        bool operator==(const PictureKey &) const = default;
    };
    bool keepsPicture() const;
    void bringPictureUpToDate();
    // Bar i of n of an axis as it fills device pixels at `level`.
    QRect barPixels(bool x, int n, int i, int level) const;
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
    };
    // For the thresholds as they are now; empty without threshold lines.
    void takeLineInk();
    // The pixels between a bar's two levels, from the bars (`bars`, as they
    // fill now) and the threshold lines; false where the threshold lines'
    // pixels are not all opaque or transparent.
    bool moveBarInPicture(const QRect &change, bool grew, const QVector<QRect> &bars);
    QImage picture_;
    PictureKey pictureKey_;
    std::vector<LineInk> lineInk_;
    OverlayKey lineInkKey_{};
    bool lineInkOpaque_ = true;
    QVector<int> pictureX_, pictureY_;
    QString pictureLegend_[4];
    QFont pictureLegendFont_;
    // Where the picture changed since the screen last got those pixels, and
    // what was asked to repaint since.
    QVector<QRect> fresh_;
    QRegion asked_;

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

protected:
    WireLevelLabels(QWidget *parent, bool across);
    void paintEvent(QPaintEvent *event) override;

private:
    bool across_;
    QVector<int> levels_;
    // The text's font for the strip's size and number of wires, kept until
    // either changes.
    QFont fontBase_, font_;
    QSize fontSize_;
    int fontWires_ = -1;
    // The texts drawn for that font, size and number of wires.
    std::unique_ptr<LabelCache> labelCache_;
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
