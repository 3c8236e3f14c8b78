// What the MT sensitivity and palm-rejection pages share beyond the MT
// settings page: one slider with its live level bar, the introduction, the
// help button, their layout and connections, and the read, write and poll
// steps around the library calls that each page names.
#pragma once

#include "kelctrl.h"
#include "kelsettingspage.h"

class BigLabeledSlider;
class QLabel;
class QPushButton;
class QTimer;

class KelMtSliderSettingsPage : public KelMtSettingsPage
{
    Q_OBJECT
public:
    void showAltOverlay() override;
    void hideAltOverlay() override;

    BigLabeledSlider *slider() const { return built(slider_); }
    QTimer *writeTimer() const { return writeTimer_; }
    QPushButton *helpButton() const { return built(helpButton_); }
    QLabel *introLabel() const { return built(intro_); }

protected:
    using KelMtSettingsPage::KelMtSettingsPage;

    // The page's slider, with "+" and "-" on Right and Left.
    struct SliderSpec {
        QString title;
        int minimum, maximum, pageStep;
        const char *(*formatter)(int value) = nullptr;
    };

    // The rest of the page's constructor: the write timer, readValues(),
    // connectSignals() and the poll started. The widgets (introduction,
    // slider, help button, layout) wait until the page is first shown.
    void setUpPage(const QString &introText, const SliderSpec &slider);
    void buildWidgets() override;

    // The slider, the write timer and the help button; a page connects the
    // poll timer to its own slot after calling this.
    void connectSignals() override;

    // readValues() of a page: up to three reads of `getter` onto the slider.
    void readSlider(int (*getter)(u16 *));
    // changeThresholds() of a page: the slider's value, put right on the
    // slider first when `correct` changes it, to `setter`. True on success.
    bool writeSlider(int (*correct)(int), int (*setter)(u16));

    // One poll tick with `level` as the level source; `showWords` puts the
    // diagnostic words on the labels once the level has been read.
    void pollLevel(int (*level)(u16 *), const std::function<void()> &showWords);
    // The `status_active` word and the touch count (status 2) on their labels.
    void showStatusWord(const QString &prefix);
    void showTouchCount();

protected slots:
    virtual void changeThresholds() = 0;
    virtual void showHelp() = 0;

private slots:
    void actValueChange(int value);

private:
    // The value the slider shows; until it exists, as it would show it: the
    // slider clamped, the title as read.
    int shownValue() const;
    void showValue(int value);

    QString introText_;
    SliderSpec spec_;
    int clampedValue_ = 0;
    int titleValue_ = 0;
    bool valueRead_ = false;
    QLabel *intro_ = nullptr;
    BigLabeledSlider *slider_ = nullptr;
    QTimer *writeTimer_ = nullptr;
    QPushButton *helpButton_ = nullptr;
};
