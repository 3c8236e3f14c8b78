// Built and tested but not shown: no page constructs these panels; kept as part of the product.
// Small framed panels for the KLV100 wire levels and noise: the peak levels,
// a noise figure as a coloured bar, and the custom noise-reduction level.
#pragma once

#include <QColor>
#include <QFrame>
#include <QVector>

class BigLabeledSlider;
class QCheckBox;
class QLabel;
class QPaintEvent;

class NoiseLevelFrame : public QFrame
{
    Q_OBJECT
public:
    explicit NoiseLevelFrame(QWidget *parent = nullptr);

    QLabel *xLabel() const { return xLabel_; }
    QLabel *yLabel() const { return yLabel_; }

public slots:
    void setWireLevels(const QVector<int> xWires, const QVector<int> yWires);

private:
    QLabel *xLabel_;
    QLabel *yLabel_;
};

class NoiseLevelIndicator : public QFrame
{
    Q_OBJECT
public:
    explicit NoiseLevelIndicator(QWidget *parent = nullptr);

    double value() const { return value_; }
    const QVector<double> &history() const { return history_; }

    // The bar's colour and width for `value` on a bar `fullWidth` pixels long.
    static QColor colourFor(double value, double redLevel = 5.5);
    static int barWidth(double value, int fullWidth, double fullScale = 10.0);
    // Population standard deviation of all levels; false when there are none.
    static bool noiseFigure(const QVector<int> &xWires, const QVector<int> &yWires, double *figure);

public slots:
    void setValue(double level);
    void setWireLevels(const QVector<int> xWires, const QVector<int> yWires);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double value_ = 0;
    double fullScale_ = 10.0;
    double redLevel_ = 5.5;
    QVector<double> history_;
    int historyLength_ = 20;
    int ringPosition_ = 0;
};

class NoiseSuppFrame : public QFrame
{
    Q_OBJECT
public:
    explicit NoiseSuppFrame(QWidget *parent = nullptr);

    bool isCustom() const;
    int value() const;
    // Any state that customStateChange reports (0, 1 or Qt's 2 for checked)
    // means the same here: non-zero is custom.
    void setCustomState(int state);
    void setValue(int level);

    BigLabeledSlider *slider() const { return slider_; }
    QCheckBox *checkBox() const { return checkBox_; }

signals:
    void valueChange(int level);
    void customStateChange(int customState);

private slots:
    void sliderValueChange(int level);
    void checkBoxCustomStateChange(int customState);

private:
    BigLabeledSlider *slider_;
    QCheckBox *checkBox_;
};
