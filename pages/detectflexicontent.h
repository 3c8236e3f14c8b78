// Built and tested but not shown: only WizardPage, which nothing constructs, makes this step.
// The setup wizard's orientation step: the user touches four corners; the
// first two tell on which side the sensor's flexible tail leaves the glass,
// the last two whether an axis is flipped. Touch reporting is off while the
// corners are collected, so the touches do not move the pointer.
#pragma once

#include "kelcontentframe.h"
#include "kelctrl.h"

class QHideEvent;
class QLabel;
class QShowEvent;
class QTimer;

class DetectFlexiContent : public KelContentFrame
{
    Q_OBJECT
public:
    // Position 5: the corners did not tell.
    enum { PositionUndetermined = 5 };

    explicit DetectFlexiContent(QWidget *parent = nullptr);
    ~DetectFlexiContent() override;

    int step() const { return step_; }
    u8 position() const { return position_; }
    bool flipX() const { return flipX_; }
    bool flipY() const { return flipY_; }
    bool touchDown() const { return touchDown_; }
    const SingleTouchData &touch(int corner) const { return touches_[corner]; }

    QTimer *pollTimer() const { return pollTimer_; }
    QLabel *instructionLabel() const { return instruction_; }
    QLabel *statusLabel() const { return status_; }
    QLabel *pictureLabel() const { return picture_; }

    // 0..3 ask for a corner (top left, bottom right, top right, bottom left);
    // 4 ends the collection and writes the result.
    void setStep(int s);
    void decidePosition();
    void decideFlips();
    void showResult();
    void resetOrientation();
    void setTouchInputEnabled(bool on);
    void storeTouch(const SingleTouchData &record);

signals:
    void enablePrevNextButtons(bool prev, bool next);

public slots:
    void pollForTouch();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showPicture(const QString &path);
    // Each write: 5, the write, then 6 or 7 by what the setter returned.
    void writePosition();
    void writeFlips();
    void reportWrite(int result);
    void resumeCollecting();

    int step_ = 0;
    bool touchDown_ = false;
    SingleTouchData touches_[4] = {};
    u8 position_ = 1;
    bool flipX_ = false;
    bool flipY_ = false;
    bool touchInputOff_ = false; // switched off by this page and not yet back on
    bool suspended_ = false;     // collecting, hidden by the window system
    QTimer *pollTimer_;
    QLabel *intro_;
    QLabel *second_;
    QLabel *instruction_;
    QLabel *status_;
    QLabel *picture_;
};
