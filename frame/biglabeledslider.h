// The settings pages' slider: a green title with the value, large step
// buttons, optional step shortcuts, an optional signal-level bar and an
// optional extra widget under the whole.
#pragma once

#include <QString>
#include <QWidget>

class QKeySequence;
class QLabel;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSlider;

class BigLabeledSlider : public QWidget
{
    Q_OBJECT
public:
    // The text may live in a static buffer: it is copied at once.
    using ValueFormatter = const char *(*)(int value);

    // `parent` must be given when a key is given: the shortcuts belong to it.
    BigLabeledSlider(const QString &title, int minimum, int maximum, int pageStep,
                     const QString &upHint, const QString &downHint, const QKeySequence *upKey,
                     const QKeySequence *downKey, QWidget *extra, QWidget *parent);

    int value() const;
    void setValue(int value);
    void setValueFormatter(ValueFormatter formatter);
    void setSignalLevelVisible(bool visible);
    void setSignalLevel(int level);
    void setControlsEnabled(bool enabled);
    void showAltOverlay();
    void hideAltOverlay();

    // Tick interval for a span maximum - minimum.
    static int tickIntervalForSpan(int span);

    // For the pages' tests and screenshots.
    QSlider *slider() const { return slider_; }
    QPushButton *upButton() const { return upButton_; }
    QPushButton *downButton() const { return downButton_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *signalCaption() const { return signalCaption_; }
    QProgressBar *signalBar() const { return signalBar_; }
    QLabel *upHintLabel() const { return upHintLabel_; }
    QLabel *downHintLabel() const { return downHintLabel_; }
    QShortcut *upShortcut() const { return upShortcut_; }
    QShortcut *downShortcut() const { return downShortcut_; }

signals:
    void valueChanged(int value);

private slots:
    void changeLabel(int value);
    void upPressed();
    void downPressed();

private:
    // The constructor's steps, in the order the widgets are made.
    void makeStepButtons(const QKeySequence *upKey, const QKeySequence *downKey, QWidget *keyOwner);
    void makeSlider(int minimum, int maximum, int pageStep);
    void makeLabels(int maximum, const QString &upHint, const QString &downHint);
    void layOut();

    QLabel *titleLabel_ = nullptr;
    QWidget *extra_ = nullptr;
    QPushButton *upButton_ = nullptr;
    QPushButton *downButton_ = nullptr;
    QSlider *slider_ = nullptr;
    QString title_;
    QLabel *signalCaption_ = nullptr;
    QProgressBar *signalBar_ = nullptr;
    QLabel *downHintLabel_ = nullptr;
    QLabel *upHintLabel_ = nullptr;
    ValueFormatter formatter_ = nullptr;
    QShortcut *upShortcut_ = nullptr;
    QShortcut *downShortcut_ = nullptr;
};
