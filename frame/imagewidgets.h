// Built and tested but not shown: only pages that nothing constructs make these widgets.
// Small widgets drawn from pictures or painted by hand: a picture check box,
// picture radio buttons with the manager that keeps one of them checked, a
// boxed picture that checks an ordinary radio button, a touch indicator and a
// page title bar. Picture widgets take clicks on their opaque pixels only.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVector>

class QAbstractButton;
class QMouseEvent;
class QPaintEvent;

class CustCheckBox : public QLabel
{
    Q_OBJECT
public:
    CustCheckBox(const QString &checkedImage, const QString &uncheckedImage,
                 QWidget *parent = nullptr);

    bool isChecked() const { return checked_; }
    int imageHeight() const { return height_; }
    int imageWidth() const { return width_; }

    void setChecked(bool on);

signals:
    // 2 (Qt::Checked) or 0 (Qt::Unchecked).
    void stateChanged(int state);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool checked_ = false;
    QPixmap checkedImage_;
    QPixmap uncheckedImage_;
    int height_ = 0;
    int width_ = 0;
};

class CustRadioButtonManager;

class CustRadioButton : public QLabel
{
    Q_OBJECT
public:
    CustRadioButton(CustRadioButtonManager *manager, QWidget *parent = nullptr);

    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    bool isChecked() const { return checked_; }

    void setPixmaps(const QString &checkedImage, const QString &uncheckedImage);
    void setChecked(bool on);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showCurrent();

    CustRadioButtonManager *manager_; // not owned
    int id_ = 0;
    bool checked_ = false;
    QPixmap checkedImage_;
    QPixmap uncheckedImage_;
};

// Made without a parent; whoever makes it deletes it. The buttons belong to
// the button parent.
class CustRadioButtonManager : public QObject
{
    Q_OBJECT
public:
    explicit CustRadioButtonManager(QWidget *buttonParent);

    // A new button with the next id (0, 1, 2, ...).
    CustRadioButton *addButton();
    const QVector<CustRadioButton *> &buttons() const { return buttons_; }
    int selected() const { return selected_; }

    // Checks the button at `index` and unchecks the others; an index outside
    // the list unchecks them all. Emits once per change of index.
    void setSelected(int index);

signals:
    void selectedChanged(int nowSelected);

private:
    QVector<CustRadioButton *> buttons_;
    QWidget *buttonParent_;
    int selected_ = -1;
};

// A boxed picture; a click on it checks `button`.
class RadioButtonImage : public QFrame
{
    Q_OBJECT
public:
    RadioButtonImage(const QString &image, QAbstractButton *button, QWidget *parent = nullptr);

    QLabel *imageLabel() const { return imageLabel_; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QAbstractButton *button_; // not owned
    QLabel *imageLabel_;
};

class TouchDetectFrame : public QFrame
{
    Q_OBJECT
public:
    explicit TouchDetectFrame(QWidget *parent = nullptr);

    bool touched() const { return touched_; }

public slots:
    void setTouched(bool touch);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool touched_ = false;
};

class PageTitleFrame : public QFrame
{
    Q_OBJECT
public:
    PageTitleFrame(const QString &title, const QString &secondText, QWidget *parent = nullptr);
    explicit PageTitleFrame(const QString &title, QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &secondText);
    void setTitle(const QString &title);

    QLabel *titleLabel() const { return title_; }
    QLabel *rightLabel() const { return right_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *title_;
    QLabel *right_;
};
