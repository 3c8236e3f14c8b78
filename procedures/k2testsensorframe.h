// The Test Sensor tab: explains the raw view and runs that of the family.
#pragma once

#include "k1rawimagewindow.h"
#include "k2rawimagewindow.h"
#include "kelcontentframe.h"

class QEvent;
class QLabel;
class QPushButton;

class K2TestSensorFrame : public KelContentFrame
{
    Q_OBJECT
public:
    explicit K2TestSensorFrame(QWidget *parent = nullptr);

    void reReadValues() override;
    void showAltOverlay() override {}
    void hideAltOverlay() override {}

    QPushButton *button() const { return button_; }
    K2RawImageWindow *mtView() { return &mtView_; }
    K1_RawImageWindow *klv100View() { return &klv100View_; }

protected:
    bool event(QEvent *e) override { return KelContentFrame::event(e); }

private slots:
    void startRawDataDisplay();

private:
    QPushButton *button_;
    QLabel *description_;
    QLabel *warningCaption_;
    QLabel *warningText_;
    K2RawImageWindow mtView_{nullptr};
    K1_RawImageWindow klv100View_{nullptr};
};

// RAWVIEW: the raw view of the current family; 0, or -1 when it could not
// switch the controller back.
int runRawViewVerb(const QStringList &args);
