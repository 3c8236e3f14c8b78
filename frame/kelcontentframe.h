// The page framework: the content pages' base class, the tab container that
// holds one of them, the advanced-information flag and a text conversion.
#pragma once

#include <QByteArray>
#include <QFrame>
#include <QString>
#include <QWidget>

#include "kelapiresult.h"

class QPaintEvent;
class QVBoxLayout;

class KelContentFrame : public QFrame
{
    Q_OBJECT
public:
    explicit KelContentFrame(QWidget *parent = nullptr);

    // Read the page's values from the controller again and show them.
    virtual void reReadValues();
    // Show and hide the page's keyboard-hint labels.
    virtual void showAltOverlay();
    virtual void hideAltOverlay();

signals:
    void APIResult(KelAPIResult::ResultState state);
    void APIResult(QString message, KelAPIResult::ResultState state);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class KelConfigPage : public QWidget
{
    Q_OBJECT
public:
    // `title` is not shown: the tab text is whatever the tab widget is given.
    KelConfigPage(const QString &title, QWidget *content, QWidget *parent);
    explicit KelConfigPage(QWidget *parent);

    void reReadValues();

protected:
    // The content alone, edge to edge. The caller installs it.
    QVBoxLayout *createLayout();

    QWidget *content = nullptr;
};

class QLabel;

// A keyboard-hint label: one letter or arrow on the hint colour, hidden until
// a page's showAltOverlay() places and shows it.
QLabel *createHintLabel(const QString &text, QWidget *parent);

// UTF-8 bytes of *text, zero-terminated (constData()); "" for a null pointer.
// Each call returns bytes of the caller's own, so an earlier result stays
// valid whatever is converted later.
QByteArray toCString(const QString *text);
