// One check's row in the integration tests: name, result, finding and the
// details below it, and the row's line of the plain-text report.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QString>

class QWidget;

class TestResultRow
{
public:
    TestResultRow(const QString &name, QWidget *parent);
    ~TestResultRow();
    TestResultRow(const TestResultRow &) = delete;
    TestResultRow &operator=(const TestResultRow &) = delete;

    // "PASS" green, "FAIL" red, anything else blue.
    void setResult(const QString &text);
    void setDetailText(const QString &text);
    void setDetails(const QString &text);
    void appendDetails(const QString &text);
    // The pending details go under the finding on the screen.
    void flushDetails();
    void clearDetails();
    void moveTo(int x, int y);
    // The row's own width, or `width` where that is less: a narrow panel
    // (a 4:3 screen) must hold the whole row.
    void fitWidth(int width);
    QString reportLine() const;

    QString pendingDetails() const { return pendingDetails_; }
    void addPendingDetails(const QString &text) { appendDetails(text); }

    int top() const { return top_; }
    QGroupBox *box() const { return box_; }
    QLabel *nameLabel() const { return nameLabel_; }
    QLabel *resultLabel() const { return resultLabel_; }
    QLabel *detailLabel() const { return detailLabel_; }

    static QString resultStyle(const QString &text);

private:
    int top_;
    // Guarded: a dialog deleted before its rows has taken the widgets along.
    QPointer<QGroupBox> box_;
    QPointer<QLabel> nameLabel_;
    QPointer<QLabel> resultLabel_;
    QPointer<QLabel> detailLabel_;
    QString pendingDetails_;
};
