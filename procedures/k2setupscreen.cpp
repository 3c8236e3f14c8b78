// What Basic Setup shows: the state's text, the KLV100's thresholds under it
// and the target with its arrow from the centre.
#include "k2setupsensdialog.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "familyprofile.h"
#include "k2setupsteps.h"
#include "processstate.h"

QRect K2SetupSensDialog::textRectFromUnit() const
{
    // Same rectangle paintEvent stores in textRect_, from the unit_ of the last paint: 1920 x 1080
    // gives unit 36 and (252,36) to (1668,324).
    return QRect(QPoint(7 * unit_, unit_), QPoint(width() - 7 * unit_, height() / 3 - unit_));
}

QString K2SetupSensDialog::stateText() const
{
    switch (state_) {
    case RestoreDefaults:
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
    case EqualizeSensor: {
        QString s = tr("Setting factory defaults") + "\n" + tr("and equalizing sensor");
        // Countdown in the text: 40 ticks left shows (6).
        if (state_ == RestoreDefaults && familyProfile().setupRestoreCountdown)
            s += QString(" (%1)").arg(ticksLeft_ / 20 + 4);
        return s + "\n\n" + tr("DO NOT TOUCH THE SENSOR") + "\n" + "\n";
    }
    case GetTouch:
        // The first touch always names target 1 through arg(1); later ones name touchCount_.
        if (touchCount_ <= 1)
            return (tr("Place your finger on target ") + QString(" %1 \n") +
                    tr("and do not remove it") + "\n\n" + tr("Only one finger should be in") +
                    "\n" + tr("contact with the sensor") + "\n")
                       .arg(1) +
                   "\n";
        return (tr("Move a finger along the arrow to") + " \n" +
                tr("target %1 and hold it on the number") + "\n\n" +
                tr("Only one finger should be in ") + "\n" + tr("contact with the sensor") + "\n")
                   .arg(touchCount_) +
               "\n";
    case ReleaseTouch:
        return QString("REMOVE FINGER FROM SENSOR\n") + "\n";
    case Finished:
        if (updateFailed_)
            return tr("Basic Setup Failed") + "\n\n" + tr("FAILED to Update Controller") + "\n\n" +
                   tr("Press") + " \"ESC\" " + tr("key or touch and hold to exit");
        return tr("Basic Setup Complete") + "\n\n" + tr("Controller has been updated") + "\n\n" +
               tr("Press") + " \"ESC\" " + tr("key or touch and hold to exit");
    case FailedNoTouch:
        return tr("ERROR. Unable to detect touch") + "\n" + tr("Please see Integration Manual") +
               "\n" + tr("Press any key to exit") + "\n";
    case FailedNoRelease:
        return tr("ERROR. Unable to confirm finger removal") + "\n" + tr("Press any key to exit") +
               "\n";
    case ChangeSens100:
    case NotfyChgSen100:
        return tr("TOUCH SEQUENCE RESTART") + "\n" + tr("Changing coarse sensitivity") + "\n\n" +
               tr("DO NOT TOUCH THE SENSOR") + "\n" + "\n";
    default:
        return QString();
    }
}

QString K2SetupSensDialog::infoText()
{
    // Only GetTouch has a second line, and the family's flow words it.
    if (state_ != GetTouch) return QString();
    return flow_->info(*this);
}

void K2SetupSensDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Black only while FirstTouchMeasureB runs, so the two FTM measurements are taken with the
    // screen white and then black.
    p.fillRect(rect(), state_ == FirstTouchMeasureB ? Qt::black : Qt::white);
    p.setRenderHint(QPainter::Antialiasing, true);
    // SaveSettings shows nothing but the blank screen.
    if (state_ == SaveSettings) return;

    int w = width(), h = height();
    // Everything is sized from a thirtieth of the shorter side, recomputed on each paint so a
    // resize moves the target; the target position must be set before drawTarget reads it.
    unit_ = std::min(w, h) / 30;
    targetPosition(w, h, unit_, targetIndex_);
    if (state_ == GetTouch) drawTarget(p);

    textRect_ = QRect(QPoint(7 * unit_, unit_), QPoint(w - 7 * unit_, h / 3 - unit_));
    // A 40-pixel band directly under the text box, for the red info line.
    infoRect_ =
        QRect(QPoint(7 * unit_, h / 3 - unit_ + 1), QPoint(w - 7 * unit_, h / 3 - unit_ + 40));

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(textRect_);
    QFont f = font();
    // A seventy-fifth of the shorter side, at least 1 point; set on the widget too, so its font
    // follows.
    f.setPointSize(std::max(1, std::min(w, h) / 75));
    setFont(f);
    p.setFont(f);

    QColor colour = Qt::darkBlue;
    switch (state_) {
    case RestoreDefaults:
    case FirstTouchMeasureW:
    case FirstTouchMeasureB:
    case EqualizeSensor:
    case ReleaseTouch:
    case ChangeSens100:
    case NotfyChgSen100:
        colour = Qt::red;
        break;
    default:
        break;
    }
    p.setPen(colour);
    p.drawText(textRect_, Qt::AlignCenter | Qt::TextWordWrap, stateText());
    p.setPen(Qt::red);
    p.drawText(infoRect_, Qt::AlignCenter | Qt::TextWordWrap, infoText());
}

void K2SetupSensDialog::drawTarget(QPainter &p)
{
    const int x = targetX_, y = targetY_;
    // The arrow's stroke is as wide as the dot's radius.
    const int r = unit_ - 1;
    const int cx = width() / 2, cy = height() / 2;
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(Qt::blue, Qt::SolidPattern));
    p.drawEllipse(QPoint(x, y), r, r);

    // No arrow when the target is level with the centre, which includes the centre target itself.
    if (y != cy) {
        int dx = x - cx, dy = y - cy;
        // The tip stops a twenty-fifth short of the target and the tail starts 85% of the way out
        // from the centre: dx = -924 puts the tip 36 pixels right of the target.
        QPoint tip(x - dx / 25, y - dy / 25);
        QPoint tail(cx + dx * 85 / 100, cy + dy * 85 / 100);
        // Angle of the line pointing back from the tip; it is turned by a half turn when the tip
        // is left of the tail, so the barbs always trail towards the tail.
        double angle = (dx != 0 ? std::atan(double(dy) / double(dx)) : M_PI / 2) + M_PI;
        if (tip.x() < tail.x()) angle += M_PI;
        // Barb length is half the larger twenty-fifth of the offset: offsets of -924 and -504 give
        // 18.
        int s = std::max(std::abs(dx / 25), std::abs(dy / 25)) / 2;
        QPolygon head;
        head << QPoint(int(tip.x() + s * std::cos(angle + M_PI / 7)),
                       int(tip.y() + s * std::sin(angle + M_PI / 7)))
             << QPoint(int(tip.x() + s * std::cos(angle - M_PI / 7)),
                       int(tip.y() + s * std::sin(angle - M_PI / 7)))
             << tip << tip;
        // A wide blue band from the tail to the dot, with a thin white line, a small white ring at
        // the tail and the head drawn over it.
        p.setPen(QPen(Qt::blue, r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(tail, QPoint(x, y));
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(tail, tip);
        p.drawEllipse(QRect(tail - QPoint(r / 8, r / 8), QSize(r / 4, r / 4)));
        p.drawPolygon(head);
    }

    QFont f = p.font();
    f.setPointSize(18);
    f.setWeight(QFont::DemiBold); // Qt 4's weight 63
    p.setFont(f);
    p.setPen(Qt::white);
    // The target shows the number of the current touch.
    p.drawText(QRect(QPoint(x - 10, y - 10), QPoint(x + 10, y + 10)), Qt::AlignCenter,
               QString::number(touchCount_));
    p.restore();
}
