// Integration-test result rows: colours, details and the report line.
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include "testresultrow.h"

namespace
{

// Each row is a 920 by 44 box at x 5 on the dialog, and a row made after another sits 49 pixels
// lower, leaving 5 pixels between the boxes.
TEST(ResultRow, BuiltWithItsNameAndPlaceholders)
{
    QWidget dialog;
    TestResultRow a("Sensor Detected", &dialog), b("Next", &dialog);
    EXPECT_EQ(a.box()->parent(), &dialog);
    EXPECT_EQ(a.box()->size(), QSize(920, 44));
    EXPECT_EQ(a.box()->x(), 5);
    EXPECT_EQ(a.box()->y(), a.top());
    EXPECT_EQ(b.top() - a.top(), 49);
    EXPECT_EQ(a.nameLabel()->text(), "Sensor Detected");
    EXPECT_EQ(a.resultLabel()->text(), "::: ");
    EXPECT_EQ(a.detailLabel()->text(), "... ");
    EXPECT_TRUE(a.detailLabel()->wordWrap());
    // moveTo changes only the box's position; its size stays 920 by 44.
    a.moveTo(7, 300);
    EXPECT_EQ(a.box()->geometry(), QRect(7, 300, 920, 44));
}

// Per these cases, "PASS" and "PASS/FAIL" are green, so a PASS match wins over FAIL. "FAIL" and
// "NOT FAILED" are red. Any other text is blue, including lowercase "pass", so the match is
// case-sensitive.
TEST(ResultRow, ResultColours)
{
    const struct {
        const char *text, *colour;
    } cases[] = {
        {"PASS", "green"}, {"FAIL", "red"},        {"WARNING", "blue"},   {"...", "blue"},
        {"pass", "blue"},  {"PASS/FAIL", "green"}, {"NOT FAILED", "red"},
    };
    QWidget dialog;
    TestResultRow row("x", &dialog);
    // One row is reused, so each setResult must replace the previous style sheet, not add to it.
    for (auto c : cases) {
        row.setResult(c.text);
        EXPECT_EQ(row.resultLabel()->text(), c.text);
        EXPECT_EQ(row.resultLabel()->styleSheet(),
                  QString("QLabel { color : %1; font : bold 14px;}").arg(c.colour))
            << c.text;
    }
}

// The report line pads the name to 24 columns and the result to 10, then adds the finding and a
// newline. Text that is already that wide or wider gets no padding.
TEST(ResultRow, ReportLineColumns)
{
    const struct {
        const char *name, *result, *finding, *line;
    } cases[] = {
        {"Sensor Detected", "PASS", "Sensor found",
         "Sensor Detected         PASS      Sensor found\n"},
        // A 24-character name pushes the result right with no blank.
        {"Controller Communication", "FAIL", "No reply",
         "Controller CommunicationFAIL      No reply\n"},
        {"A name longer than the column", "WARNING", "w",
         "A name longer than the columnWARNINGw\n"},
        {"Noise", "A long result text", "f", "Noise                   A long result textf\n"},
        {"Cells", "...", ":::", "Cells                   ...       :::\n"},
    };
    QWidget dialog;
    for (auto c : cases) {
        TestResultRow row(c.name, &dialog);
        row.setResult(c.result);
        row.setDetailText(c.finding);
        EXPECT_EQ(row.reportLine(), QString(c.line)) << c.name;
    }
}

// The details are held until flushDetails shows them, but reportLine includes them either way.
TEST(ResultRow, DetailsReachTheReportOnceFlushedOrNot)
{
    QWidget dialog;
    TestResultRow hidden("Noise Level", &dialog), shown("Noise Level", &dialog);
    for (TestResultRow *r : {&hidden, &shown}) {
        r->setResult("PASS");
        r->setDetailText("Low");
        r->setDetails("\r\n\tX: 3");
        r->appendDetails("\r\n\tY: 4");
    }
    shown.flushDetails();
    EXPECT_EQ(shown.detailLabel()->text(), "Low\r\n\tX: 3\r\n\tY: 4");
    EXPECT_TRUE(shown.pendingDetails().isEmpty());
    EXPECT_EQ(hidden.detailLabel()->text(), "Low");
    const QString line = "Noise Level             PASS      Low\r\n\tX: 3\r\n\tY: 4\n";
    EXPECT_EQ(hidden.reportLine(), line);
    EXPECT_EQ(shown.reportLine(), line);
    // clearDetails drops the held details, so only the finding stays in the report.
    hidden.clearDetails();
    EXPECT_EQ(hidden.reportLine(), "Noise Level             PASS      Low\n");
}

// Deleting the dialog destroys the box as its Qt child, and the test passes only if deleting the
// row afterwards does not crash.
TEST(ResultRow, DialogGoneFirstIsSafe)
{
    auto *dialog = new QWidget;
    auto *row = new TestResultRow("x", dialog);
    delete dialog;
    delete row;
}

} // namespace
