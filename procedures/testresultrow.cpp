/*
 * Builds one row of a test panel as a group box with three labels at fixed places: the name, the
 * colour-coded result and the detail text. Details gather in a pending string until flushDetails()
 * appends them to the detail label. reportLine() joins the three into a padded line of text, with
 * any pending details included. Rows stack in the order they are made, through a counter that
 * every row shares.
 */
#include "testresultrow.h"

#include <QGroupBox>
#include <QLabel>

#include <algorithm>

namespace
{
// Rows made since the start; only where a row sits before the first paint.
int g_rowsMade = 0;
// Width of a row's box in pixels, and the most that fitWidth() allows.
constexpr int kRowWidth = 920;
} // namespace

// Rows stack 49 pixels apart from y = 50: the third row made (counter at 2) sits at 148. The
// counter never goes down, so every later row sits lower.
TestResultRow::TestResultRow(const QString &name, QWidget *parent) : top_(50 + 49 * g_rowsMade++)
{
    box_ = new QGroupBox(QString(), parent);
    box_->setGeometry(5, top_, kRowWidth, 44);

    nameLabel_ = new QLabel(name, box_);
    nameLabel_->setGeometry(5, 5, 150, 30);
    nameLabel_->setStyleSheet("QLabel { color : blue; font : bold 12px;}");

    resultLabel_ = new QLabel(box_);
    resultLabel_->setGeometry(180, 5, 80, 30);
    // Set through setResult() so that the placeholder also gets the blue style.
    setResult("::: ");

    detailLabel_ = new QLabel("... ", box_);
    detailLabel_->setGeometry(300, 5, 400, 36);
    detailLabel_->setStyleSheet("QLabel { color : blue; font : 12px;}");
    detailLabel_->setWordWrap(true);
}

TestResultRow::~TestResultRow()
{
    // The QPointer members are null once Qt has deleted the widgets with their parent, and
    // deleting null does nothing.
    delete nameLabel_;
    delete resultLabel_;
    delete detailLabel_;
    delete box_;
}

QString TestResultRow::resultStyle(const QString &text)
{
    // PASS is tested first, so a text that contains both words shows green.
    if (text.contains("PASS")) return "QLabel { color : green; font : bold 14px;}";
    if (text.contains("FAIL")) return "QLabel { color : red; font : bold 14px;}";
    return "QLabel { color : blue; font : bold 14px;}";
}

void TestResultRow::setResult(const QString &text)
{
    resultLabel_->setText(text);
    resultLabel_->setStyleSheet(resultStyle(text));
}

void TestResultRow::setDetailText(const QString &text)
{
    detailLabel_->setText(text);
}

void TestResultRow::setDetails(const QString &text)
{
    pendingDetails_ = text;
}

void TestResultRow::appendDetails(const QString &text)
{
    pendingDetails_ += text;
}

void TestResultRow::flushDetails()
{
    // The pending text goes after what the label already shows, and is then dropped.
    detailLabel_->setText(detailLabel_->text() + pendingDetails_);
    clearDetails();
}

void TestResultRow::clearDetails()
{
    pendingDetails_.clear();
}

void TestResultRow::moveTo(int x, int y)
{
    box_->move(x, y);
}

void TestResultRow::fitWidth(int width)
{
    box_->resize(std::min(kRowWidth, width), box_->height());
}

QString TestResultRow::reportLine() const
{
    QString line = nameLabel_->text();
    // Columns are padded with spaces, the name to 24 characters and the result to 34. For example,
    // "Flash" gets 19 spaces. Longer texts push the next column right and are not cut.
    while (line.size() < 24)
        line += ' ';
    line += resultLabel_->text();
    while (line.size() < 34)
        line += ' ';
    line += detailLabel_->text();
    // Details not yet flushed still appear in the report.
    line += pendingDetails_;
    line += "\n";
    return line;
}
