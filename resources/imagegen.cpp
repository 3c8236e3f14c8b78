// Draws the pictures of Kelset's resource bundle. Run by make-images, which
// writes them into resources/images/; the PNGs are committed so that a build
// does not depend on the fonts of the machine.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace
{

// Which side of the sensor the flexible tail leaves from; each tail picture is drawn once for each
// value, and sideName turns the value into the word used in its file name.
enum class Side { Left, Top, Right, Bottom };

// The shared palette: a chosen or active part is drawn in these colours, and an unchosen or
// inactive one in the greys further down.
const QColor kNavy(28, 62, 120);
const QColor kBlue(40, 110, 200);
const QColor kGlass(214, 232, 248);
const QColor kWire(150, 185, 220);
const QColor kTail(236, 140, 20);
const QColor kGreen(30, 140, 60);
const QColor kGrey(150, 150, 150);
const QColor kLightGrey(232, 232, 232);
const QColor kSkin(236, 188, 150);
const QColor kSkinEdge(180, 120, 85);

// Directory that every picture is written into, set once by main from its single argument before
// any picture is drawn.
QString g_outDir;
// Number of pictures that could not be written; a failed write does not stop the rest, and main
// turns any nonzero count into exit status 1.
int g_failures = 0;

QImage canvas(int w, int h)
{
    // Premultiplied ARGB cleared to transparent, so only painted pixels are opaque; the picture
    // buttons rely on this for their click area (see card).
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// Every picture function begins its painter here on its own image and calls p.end() before saving
// it; antialiasing is on for shapes and text alike.
void begin(QPainter &p, QImage &img)
{
    p.begin(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
}

QFont font(int pixelSize, bool bold = false)
{
    // The size is given in pixels rather than points, so the text's height is counted in the
    // image's own pixels.
    QFont f("DejaVu Sans");
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void save(const QImage &img, const QString &name, const char *format = "png")
{
    // The format is named rather than taken from the suffix; makeIcon passes "ico", and the writer
    // reports an error if Qt has no writer for that format.
    QImageWriter writer(g_outDir + "/" + name, format);
    if (!writer.write(img)) {
        fprintf(stderr, "imagegen: %s: %s\n", qPrintable(name), qPrintable(writer.errorString()));
        ++g_failures;
    }
}

// An opaque rounded card: picture buttons take clicks on opaque pixels only.
void card(QPainter &p, const QRectF &r, const QColor &fill, const QColor &border)
{
    p.setPen(QPen(border, 2));
    p.setBrush(fill);
    // Inset by one pixel so the 2-pixel pen, which is centred on the outline, stays inside r and
    // so inside the image when r is the whole canvas.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 8, 8);
}

// The touch sensor seen from the front: glass with its X and Y wires.
void sensor(QPainter &p, const QRectF &r, bool active)
{
    p.setPen(QPen(active ? kNavy : kGrey, 2));
    p.setBrush(active ? kGlass : kLightGrey);
    p.drawRect(r);
    p.setPen(QPen(active ? kWire : QColor(200, 200, 200), 1));
    // Six divisions give five wires each way, at sixths of the size; for the 112-wide sensor of
    // makeFlexiResult the first X wire is at left + 18.67. The ends stop 2 px short of the frame.
    const int n = 6;
    for (int i = 1; i < n; ++i) {
        qreal x = r.left() + r.width() * i / n;
        qreal y = r.top() + r.height() * i / n;
        p.drawLine(QPointF(x, r.top() + 2), QPointF(x, r.bottom() - 2));
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
    }
}

// The flexible tail: a ribbon leaving the middle of one side, with its
// connector at the end.
void tail(QPainter &p, const QRectF &s, Side side, qreal length, bool active)
{
    const QColor body = active ? kTail : kGrey;
    const QColor plug = active ? QColor(90, 90, 90) : QColor(175, 175, 175);
    // Ribbon width is 34% of the sensor's shorter side: 27.88 for a 112x82 sensor. Connector depth
    // is 28% of the length with a floor of 6, so length 30 gives 8.4 and length 18 gives 6 instead
    // of 5.04.
    const qreal w = std::min(s.width(), s.height()) * 0.34;
    const qreal plugDepth = std::max<qreal>(6, length * 0.28);
    QRectF ribbon, connector;
    bool vertical = side == Side::Top || side == Side::Bottom;
    QPointF c = s.center();
    // Each case centres the ribbon on the chosen side, touching the sensor and reaching outward by
    // length; the connector covers the outer end, is 3 px wider on each side and sticks out 1 px
    // beyond the ribbon.
    switch (side) {
    case Side::Left:
        ribbon = QRectF(s.left() - length, c.y() - w / 2, length, w);
        connector = QRectF(ribbon.left() - 1, ribbon.top() - 3, plugDepth, w + 6);
        break;
    case Side::Right:
        ribbon = QRectF(s.right(), c.y() - w / 2, length, w);
        connector = QRectF(ribbon.right() - plugDepth + 1, ribbon.top() - 3, plugDepth, w + 6);
        break;
    case Side::Top:
        ribbon = QRectF(c.x() - w / 2, s.top() - length, w, length);
        connector = QRectF(ribbon.left() - 3, ribbon.top() - 1, w + 6, plugDepth);
        break;
    case Side::Bottom:
        ribbon = QRectF(c.x() - w / 2, s.bottom(), w, length);
        connector = QRectF(ribbon.left() - 3, ribbon.bottom() - plugDepth + 1, w + 6, plugDepth);
        break;
    }
    p.setPen(QPen(body.darker(130), 1));
    p.setBrush(body);
    p.drawRect(ribbon);
    // The conductors along the ribbon.
    p.setPen(QPen(body.lighter(140), 1));
    // Four conductors at fifths of the ribbon's width, running along it: vertical lines for a top
    // or bottom tail, horizontal ones for left or right.
    for (int i = 1; i < 5; ++i) {
        if (vertical) {
            qreal x = ribbon.left() + ribbon.width() * i / 5;
            p.drawLine(QPointF(x, ribbon.top() + 1), QPointF(x, ribbon.bottom() - 1));
        } else {
            qreal y = ribbon.top() + ribbon.height() * i / 5;
            p.drawLine(QPointF(ribbon.left() + 1, y), QPointF(ribbon.right() - 1, y));
        }
    }
    p.setPen(QPen(plug.darker(130), 1));
    p.setBrush(plug);
    p.drawRect(connector);
}

void checkMark(QPainter &p, const QPointF &at, qreal size)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    // A green disc of radius size carrying a white tick whose pen is 30% of size, so size 9 gives
    // a 2.7 px stroke.
    p.drawEllipse(at, size, size);
    QPainterPath tick;
    tick.moveTo(at + QPointF(-size * 0.5, 0));
    tick.lineTo(at + QPointF(-size * 0.1, size * 0.42));
    tick.lineTo(at + QPointF(size * 0.55, -size * 0.45));
    p.setPen(QPen(Qt::white, size * 0.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void arrow(QPainter &p, const QPointF &from, const QPointF &to, const QColor &colour, qreal width)
{
    // The head is 3.2 times the shaft width long and 1.2 times that wide; width 3 gives a 9.6 px
    // head 11.52 px across.
    const qreal head = width * 3.2;
    QLineF line(from, to);
    QLineF unit = line.unitVector();
    QPointF d(unit.dx(), unit.dy());
    QPointF n(-d.y(), d.x());
    QPointF base = to - d * head;
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
    // The shaft runs one pixel past the head's base so its flat cap lies under the triangle and no
    // gap shows between them.
    p.drawLine(from, base + d * 1.0);
    QPolygonF tip;
    tip << to << base + n * head * 0.6 << base - n * head * 0.6;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(tip);
}

// A fingertip touching the glass at `at`, the finger coming in from below.
void finger(QPainter &p, const QPointF &at, qreal angleDeg, qreal width, qreal length)
{
    // save and restore confine the translation and rotation to this finger. In its own frame the
    // origin is the contact point: the rounded tip reaches 0.35 width above it and the body runs
    // length downward. A positive angle turns clockwise, since y grows downward.
    p.save();
    p.translate(at);
    p.rotate(angleDeg);
    QPainterPath path;
    path.addRoundedRect(QRectF(-width / 2, -width * 0.35, width, length), width / 2, width / 2);
    p.setPen(QPen(kSkinEdge, 1.5));
    p.setBrush(kSkin);
    p.drawPath(path);
    // The nail.
    p.setPen(QPen(kSkinEdge.lighter(120), 1));
    p.setBrush(QColor(248, 220, 200));
    p.drawRoundedRect(QRectF(-width * 0.28, -width * 0.2, width * 0.56, width * 0.6), 4, 4);
    p.restore();
}

void ripple(QPainter &p, const QPointF &at, const QColor &colour)
{
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QColor c = colour;
        // Three rings of radius 7, 13 and 19, flattened to 0.55 height so they lie on the glass,
        // fading outward through alpha 230, 160 and 90.
        c.setAlpha(230 - i * 70);
        p.setPen(QPen(c, 2));
        qreal r = 7 + i * 6;
        p.drawEllipse(at, r, r * 0.55);
    }
}

// ---- the pictures ----------------------------------------------------------

// The Kelvane mark: a touch ripple on a blue rounded square.
void drawMark(QPainter &p, const QRectF &r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kBlue.lighter(115));
    g.setColorAt(1, kNavy);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, r.width() * 0.22, r.height() * 0.22);
    // The rings' centre sits 4% of the height below the middle. Their radii are 12%, 23% and 34%
    // of the width (6.72, 12.88 and 19.04 px on the 56 px logo mark), and the pen is 5.5% of the
    // width with a floor of 1.2 px.
    QPointF c = r.center() + QPointF(0, r.height() * 0.04);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        QColor ring(255, 255, 255, 255 - i * 70);
        // The floor only takes effect below about 21.8 px; the 31 px icon already gets a pen of
        // 1.705.
        p.setPen(QPen(ring, std::max<qreal>(1.2, r.width() * 0.055)));
        qreal rr = r.width() * (0.12 + i * 0.11);
        p.drawEllipse(c, rr, rr);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 170, 40));
    p.drawEllipse(c, r.width() * 0.065, r.width() * 0.065);
}

void makeLogo()
{
    QImage img = canvas(220, 64);
    QPainter p;
    begin(p, img);
    // The mark fills the left 64 px with a 4 px margin, and the name is centred vertically in the
    // 152 px that remain from x = 68.
    drawMark(p, QRectF(4, 4, 56, 56));
    p.setFont(font(34, true));
    p.setPen(kNavy);
    p.drawText(QRectF(68, 0, 152, 64), Qt::AlignLeft | Qt::AlignVCenter, "Kelvane");
    p.end();
    save(img, "kelvane_transparent.png");
}

void makeIcon()
{
    QImage img = canvas(32, 32);
    QPainter p;
    begin(p, img);
    // The half-pixel margin keeps the mark's antialiased edge inside the 32 px image.
    drawMark(p, QRectF(0.5, 0.5, 31, 31));
    p.end();
    save(img, "Kelvane.ico", "ico");
}

// The Install Wizard's arrow down the four steps.
void makeProgressArrow()
{
    QImage img = canvas(48, 320);
    QPainter p;
    begin(p, img);
    QLinearGradient g(0, 0, 0, 320);
    g.setColorAt(0, kBlue.lighter(160));
    g.setColorAt(1, kNavy);
    QPainterPath path;
    // Shaft 20 px wide (x 14 to 34) from y 4 down to 270, then a head 44 px wide narrowing to its
    // tip at (24, 316); the outline is symmetric about x = 24, the middle of the 48 px canvas.
    path.moveTo(14, 4);
    path.lineTo(34, 4);
    path.lineTo(34, 270);
    path.lineTo(46, 270);
    path.lineTo(24, 316);
    path.lineTo(2, 270);
    path.lineTo(14, 270);
    path.closeSubpath();
    p.setPen(QPen(kNavy, 1));
    p.setBrush(g);
    p.drawPath(path);
    p.end();
    save(img, "prog_arrow.png");
}

const char *sideName(Side s)
{
    switch (s) {
    case Side::Left:
        return "left";
    case Side::Top:
        return "top";
    case Side::Right:
        return "right";
    // Bottom falls through to the default.
    default:
        return "bottom";
    }
}

// The detected tail position: the sensor with its tail on that side.
void makeFlexiResult(Side side)
{
    QImage img = canvas(200, 150);
    QPainter p;
    begin(p, img);
    // A 112x82 sensor centred on the 200x150 canvas; a 30 px tail leaves 14 px to the left and
    // right edges, and 4 px at the top and bottom, less the connector's 1 px overhang.
    QRectF s(44, 34, 112, 82);
    // The tail is drawn first so the sensor's frame paints over the ribbon's inner end.
    tail(p, s, side, 30, true);
    sensor(p, s, true);
    p.end();
    save(img, QString("flexi_%1.png").arg(sideName(side)));
}

// Picture radio button of a tail position: coloured and ticked when chosen.
void makeFlexiChoice(Side side, bool checked)
{
    QImage img = canvas(120, 96);
    QPainter p;
    begin(p, img);
    // Both states are opaque, so the whole card takes clicks: white with a green border when
    // chosen, light grey with a grey border otherwise.
    card(p, QRectF(0, 0, 120, 96), checked ? Qt::white : QColor(245, 245, 245),
         checked ? kGreen : QColor(190, 190, 190));
    // The 52x44 sensor is centred on the 120x96 card, and an 18 px tail leaves at least 8 px to
    // the card's edge.
    QRectF s(34, 26, 52, 44);
    tail(p, s, side, 18, checked);
    sensor(p, s, checked);
    if (checked) checkMark(p, QPointF(104, 16), 9);
    p.end();
    // Named by side and state, for example flexi_left_true.png.
    save(img, QString("flexi_%1_%2.png").arg(sideName(side), checked ? "true" : "false"));
}

// Axis inversion box: the axis as the controller will report it.
void makeInvert(bool xAxis, bool checked)
{
    QImage img = canvas(120, 96);
    QPainter p;
    begin(p, img);
    card(p, QRectF(0, 0, 120, 96), checked ? Qt::white : QColor(245, 245, 245),
         checked ? kGreen : QColor(190, 190, 190));
    // The Y box is shifted right so the arrow at x = 27 and its label at x = 5 fit to the left of
    // the screen.
    QRectF screen = xAxis ? QRectF(22, 14, 76, 60) : QRectF(38, 16, 68, 64);
    p.setPen(QPen(checked ? kNavy : kGrey, 2));
    p.setBrush(checked ? kGlass : kLightGrey);
    p.drawRect(screen);
    QColor colour = checked ? kBlue : kGrey;
    QPointF from, to;
    QPointF labelAt;
    // Unchecked, the axis runs the usual way, left to right or top to bottom; checked, it starts
    // from the opposite edge. The label sits beyond the arrow's head; for X the label box spans y
    // 76 to 94 on the 96 px card.
    if (xAxis) {
        qreal y = screen.bottom() + 11;
        from = QPointF(checked ? screen.right() : screen.left(), y);
        to = QPointF(checked ? screen.left() : screen.right(), y);
        labelAt = QPointF(checked ? screen.left() - 14 : screen.right() + 4, y - 9);
    } else {
        qreal x = screen.left() - 11;
        from = QPointF(x, checked ? screen.bottom() : screen.top());
        to = QPointF(x, checked ? screen.top() : screen.bottom());
        labelAt = QPointF(x - 22, checked ? screen.top() - 2 : screen.bottom() - 16);
    }
    // The origin end of the axis.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(from, 3.5, 3.5);
    arrow(p, from, to, colour, 3);
    p.setFont(font(14, true));
    p.setPen(colour);
    p.drawText(QRectF(labelAt, QSizeF(16, 18)), Qt::AlignCenter, xAxis ? "X" : "Y");
    if (checked) checkMark(p, QPointF(106, 14), 8);
    p.end();
    save(img, QString("invert%1_%2.png").arg(xAxis ? "x" : "y", checked ? "true" : "false"));
}

void touchScreen(QPainter &p, const QRectF &r)
{
    p.setPen(QPen(QColor(60, 60, 60), 4));
    p.setBrush(kGlass);
    p.drawRoundedRect(r, 4, 4);
}

// One finger, or two at once, on the screen.
void makeTouches(bool dual)
{
    QImage img = canvas(140, 120);
    QPainter p;
    begin(p, img);
    card(p, QRectF(0, 0, 140, 120), Qt::white, QColor(200, 200, 200));
    touchScreen(p, QRectF(14, 12, 112, 72));
    if (dual) {
        // Two contacts, with the fingers leaning opposite ways (12 and -14 degrees) so they come
        // in from below at different angles.
        QPointF a(50, 46), b(92, 40);
        // Ripples go down before the fingers so each finger covers the middle of its ripple.
        ripple(p, a, kBlue);
        ripple(p, b, kBlue);
        finger(p, a, 12, 16, 70);
        finger(p, b, -14, 16, 74);
    } else {
        QPointF a(70, 44);
        ripple(p, a, kBlue);
        finger(p, a, 0, 17, 74);
    }
    p.end();
    save(img, dual ? "dual_touch.png" : "single_touch.png");
}

// A hand resting on the glass: its contact is rejected, no touch.
void makePalm()
{
    QImage img = canvas(140, 120);
    QPainter p;
    begin(p, img);
    card(p, QRectF(0, 0, 140, 120), Qt::white, QColor(200, 200, 200));
    touchScreen(p, QRectF(14, 12, 112, 72));
    // The hand: palm and four fingers, lying flat.
    p.setPen(QPen(kSkinEdge, 1.5));
    p.setBrush(kSkin);
    // Each finger's rectangle ends at y 72 (60 + 12) and starts at 60 minus its length, so the
    // tops fall at 34, 28, 29 and 35 and the middle fingers reach highest.
    const qreal fx[] = {50, 62, 74, 86};
    const qreal fl[] = {26, 32, 31, 25};
    for (int i = 0; i < 4; ++i)
        p.drawRoundedRect(QRectF(fx[i], 60 - fl[i], 11, fl[i] + 12), 5.5, 5.5);
    p.drawRoundedRect(QRectF(34, 66, 26, 11), 5.5, 5.5); // thumb
    // The palm reaches y 100, below the screen's lower edge at 84, as a hand lying across the
    // bezel.
    p.drawEllipse(QPointF(74, 78), 28, 22);
    // Its contact, crossed out.
    const QColor no(200, 40, 40);
    p.setPen(QPen(no, 2.5));
    p.setBrush(QColor(200, 40, 40, 40));
    // A translucent red contact area with a slash through it marks the touch as rejected.
    p.drawEllipse(QPointF(74, 76), 20, 14);
    p.drawLine(QPointF(60, 66), QPointF(88, 86));
    p.end();
    save(img, "palm.png");
}

// Signal level against time crossing a threshold: up for the activation
// level, down for the deactivation level.
void makeThreshold(bool activation)
{
    QImage img = canvas(260, 96);
    QPainter p;
    begin(p, img);
    card(p, QRectF(0, 0, 260, 96), Qt::white, QColor(200, 200, 200));
    QRectF plot(26, 10, 222, 70);
    p.setPen(QPen(QColor(80, 80, 80), 1.5));
    arrow(p, QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()),
          QColor(80, 80, 80), 1.5);
    arrow(p, QPointF(plot.left(), plot.bottom()), QPointF(plot.left(), plot.top()),
          QColor(80, 80, 80), 1.5);
    // The threshold line is 24 px below the plot's top (y 34) for activation and 46 px below (y
    // 56) for deactivation.
    const qreal level = activation ? plot.top() + 24 : plot.top() + 46;
    p.setPen(QPen(QColor(200, 40, 40), 1.5, Qt::DashLine));
    p.drawLine(QPointF(plot.left() + 2, level), QPointF(plot.right() - 6, level));

    QPainterPath curve;
    // y grows downward, so a high signal has the smaller y: low is 72 and high is 18 here.
    const qreal low = plot.bottom() - 8, high = plot.top() + 8;
    const qreal x0 = plot.left() + 4, x1 = plot.right() - 10;
    const int steps = 60;
    QPointF crossing;
    bool found = false;
    for (int i = 0; i <= steps; ++i) {
        qreal t = qreal(i) / steps;
        // A logistic of steepness 14 centred on t = 0.5, giving s of about 0.0009 at the start and
        // 0.999 at the end; for deactivation the curve is mirrored to fall.
        qreal s = 1 / (1 + std::exp(-(t - 0.5) * 14)); // smooth step
        if (!activation) s = 1 - s;
        QPointF pt(x0 + (x1 - x0) * t, low + (high - low) * s);
        if (i == 0)
            curve.moveTo(pt);
        else
            curve.lineTo(pt);
        // Activation crosses y 34 once s reaches (72 - 34) / 54 = 0.704, at t of about 0.562, so
        // at step 34, x of about 147.9. Deactivation is the mirror image and crosses y 56 at the
        // same step.
        if (!found && ((activation && pt.y() <= level) || (!activation && pt.y() >= level))) {
            crossing = pt;
            found = true;
        }
    }
    p.setPen(QPen(kBlue, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
    p.setPen(Qt::NoPen);
    p.setBrush(activation ? kGreen : kTail);
    p.drawEllipse(crossing, 5, 5);

    p.setFont(font(11, true));
    p.setPen(QColor(200, 40, 40));
    // The threshold's name sits just above the line for activation and just below it for
    // deactivation.
    p.drawText(QRectF(plot.left() + 6, level - (activation ? 16 : -2), 120, 14),
               Qt::AlignLeft | Qt::AlignVCenter, activation ? "Activation" : "Deactivation");
    p.setPen(activation ? kGreen : kTail);
    // The event's label sits to the right of the crossing dot, below it for activation and above
    // it for deactivation.
    p.drawText(QRectF(crossing.x() + 8, crossing.y() + (activation ? 2 : -16), 80, 14),
               Qt::AlignLeft | Qt::AlignVCenter, activation ? "touch" : "release");
    p.setPen(QColor(80, 80, 80));
    p.setFont(font(10));
    p.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), 14), Qt::AlignRight, "time");
    p.save();
    // The signal label is rotated -90 degrees about a point left of the plot's middle, so it reads
    // from bottom to top.
    p.translate(14, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-30, -7, 60, 14), Qt::AlignCenter, "signal");
    p.restore();
    p.end();
    save(img, activation ? "touch_activatepng.png" : "touch_deactivatepng.png");
}

// The four corners of the orientation check, in the order they are asked
// for; the one to touch now is marked.
void makeCorner(int step)
{
    // Indexed by step, which must be 0 to 3; step 0 writes top_left.png.
    static const char *const names[] = {"top_left", "bottom_right", "top_right", "bottom_left"};
    // Corner of each step: 0 top left, 1 bottom right, 2 top right, 3 bottom left.
    static const QPointF where[] = {{0, 0}, {1, 1}, {1, 0}, {0, 1}};
    QImage img = canvas(200, 150);
    QPainter p;
    begin(p, img);
    QRectF s(20, 14, 160, 122);
    sensor(p, s, true);
    // The square inset 26 and 24 px inside the sensor, 108x74, whose corners are touched in turn.
    QRectF inner = s.adjusted(26, 24, -26, -24);
    // The imagined square.
    p.setPen(QPen(kNavy, 1, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(inner);
    p.setFont(font(12, true));
    // Every corner is numbered with its place in the order; only the corner whose index equals
    // step is filled orange.
    for (int i = 0; i < 4; ++i) {
        QPointF c(inner.left() + inner.width() * where[i].x(),
                  inner.top() + inner.height() * where[i].y());
        bool now = i == step;
        p.setPen(QPen(now ? kTail.darker(120) : kGrey, 2));
        p.setBrush(now ? kTail : Qt::white);
        p.drawEllipse(c, 11, 11);
        p.setPen(now ? Qt::white : kGrey);
        p.drawText(QRectF(c - QPointF(11, 11), QSizeF(22, 22)), Qt::AlignCenter,
                   QString::number(i + 1));
    }
    p.end();
    save(img, QString("%1.png").arg(names[step]));
}

} // namespace

int main(int argc, char **argv)
{
    // Made before argc is checked, because Qt removes its own options from argv and argc, and a
    // painter needs the application object before it can draw text.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: imagegen OUTPUT-DIRECTORY\n");
        return 2;
    }
    g_outDir = QString::fromLocal8Bit(argv[1]);
    // A directory that cannot be made shows up later as a failed, counted write of each picture.
    QDir().mkpath(g_outDir);

    makeIcon();
    makeLogo();
    makeProgressArrow();
    // Twelve tail pictures: one result and two choice states for each of the four sides.
    for (Side s : {Side::Left, Side::Top, Side::Right, Side::Bottom}) {
        makeFlexiResult(s);
        makeFlexiChoice(s, true);
        makeFlexiChoice(s, false);
    }
    for (bool x : {true, false}) {
        makeInvert(x, true);
        makeInvert(x, false);
    }
    makeTouches(false);
    makeTouches(true);
    makePalm();
    makeThreshold(true);
    makeThreshold(false);
    for (int i = 0; i < 4; ++i)
        makeCorner(i);
    // Exits with 1 if any write failed, 0 otherwise; a wrong number of arguments has already
    // returned 2.
    return g_failures ? 1 : 0;
}
