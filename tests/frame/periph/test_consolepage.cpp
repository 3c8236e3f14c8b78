// The console page: locked under its enable button until the warning is
// answered Yes, then a working console; the button kept centred while locked.
#include "consolebox.h"
#include "consolecontent.h"
#include "dialoganswerers.h"
#include "kelctrl.h"
#include "simcontrollers.h"
#include "simmount.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// The exact text the warning box must show; it is compared whole in NoKeepsItLockedAndAsksAgain,
// so any change to the page's message needs the same change here.
const QString kWarning = "WARNING! Using this console incorrectly can damage your controller and "
                         "make your touch screen become in-operable. Do you want to continue?";

// Answers the warning box and records what it looked like.
struct BoxSeen {
    QString title, text;
    // The defaults are the opposite of what a correct warning box gives (empty title and text, no
    // icon, a close button, not modal, with a parent), so a box that was never found fails every
    // check instead of passing by accident.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool closeHint = true;
    bool modal = false;
    bool parentless = false;
};

// Each test gets a fresh simulated mount, device family and console page, shown in a new top-level
// window.
class ConsolePage : public ::testing::Test
{
protected:
    SimMount sim{kSim300};
    // The window owns the page through Qt parenting; page is a plain pointer into it and is not
    // deleted separately.
    std::unique_ptr<QWidget> window;
    ConsoleContent *page = nullptr;

    void SetUp() override
    {
        // The simulated tree is exported before the family is selected; if selecting family 300
        // does not return 0, the fatal assertion in SetUp stops the test before its body runs.
        sim.exportRoot();
        ASSERT_EQ(select_device_family(300), 0);
        window = std::make_unique<QWidget>();
        // The version string keeps its trailing space, and LockedConsoleIsWhiteOnBlackMonospace
        // expects it in the console text with that space.
        page = new ConsoleContent(window.get(), "03.00.07|03.00.07 ");
        // 600x400 is the size that the first centring case (220, 170) and the margin check (20,
        // 20, 560, 360) are worked out from.
        page->resize(600, 400);
        window->show();
        // Lets the show and resize events run so that the geometry the tests read is already laid
        // out.
        QApplication::processEvents();
    }
    // Deleting the window also deletes the page, since it is the window's child.
    void TearDown() override { window.reset(); }

    // Clicks the enable button and answers the box with `answer`.
    BoxSeen clickEnable(QMessageBox::StandardButton answer)
    {
        // Filled in by the lambda below while the warning box is open; if no box appears it is
        // returned with its failing defaults.
        BoxSeen seen;
        // A zero-delay timer fires only when an event loop runs, which here is the box's own modal
        // loop started by the click below; seen is captured by reference, so the lambda has to run
        // before this function returns.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) return;
            seen = {box->windowTitle(), box->text(),
                    box->icon(),        bool(box->windowFlags() & Qt::WindowCloseButtonHint),
                    box->isModal(),     box->parentWidget() == nullptr};
            // Pressing the answer button closes the box, ends its loop and hands control back to
            // the page's click handler.
            box->button(answer)->click();
        });
        page->enableButton()->click();
        return seen;
    }
};

TEST_F(ConsolePage, LockedConsoleIsWhiteOnBlackMonospace)
{
    ConsoleBox *console = page->console();
    EXPECT_FALSE(console->isEnabled());
    EXPECT_TRUE(page->enableButton()->isVisible());
    EXPECT_EQ(page->enableButton()->text(), "Ena&ble Console");
    // All three colour groups are checked because the locked console is disabled, so the Disabled
    // group is the one it is painted with.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(console->palette().color(group, QPalette::Text), QColor(Qt::white)) << group;
        EXPECT_EQ(console->palette().color(group, QPalette::Base), QColor(Qt::black)) << group;
    }
    EXPECT_EQ(console->font().family(), "Monospace");
    EXPECT_EQ(console->font().styleHint(), QFont::TypeWriter);
    EXPECT_EQ(console->font().styleStrategy(), QFont::PreferDevice);
    EXPECT_EQ(console->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(console->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(console->sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);
    // Margin 20 all round.
    EXPECT_EQ(console->geometry(), QRect(20, 20, 560, 360));
    // The greeting holds the version text passed in SetUp.
    EXPECT_TRUE(console->toPlainText().contains("version 03.00.07|03.00.07 "));
}

TEST_F(ConsolePage, ButtonStaysCentredWhileLocked)
{
    struct Case {
        int w, h;
        QRect rect;
    };
    // The button is 160x60 and centred: for 601x401, (601 - 160) / 2 = 220 and (401 - 60) / 2 =
    // 170; for 100x40 the halves are -30 and -10, so a page smaller than the button places it at
    // negative coordinates without clamping.
    const Case cases[] = {
        {600, 400, QRect(220, 170, 160, 60)},
        {601, 401, QRect(220, 170, 160, 60)}, // halves drop the remainder
        {780, 450, QRect(310, 195, 160, 60)},
        {100, 40, QRect(-30, -10, 160, 60)},
    };
    for (const Case &c : cases) {
        page->resize(c.w, c.h);
        QApplication::processEvents();
        EXPECT_EQ(page->enableButton()->geometry(), c.rect) << c.w << "x" << c.h;
    }
    // Also on a new show after a resize while hidden.
    window->hide();
    page->resize(300, 200);
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(page->enableButton()->geometry(), QRect(70, 70, 160, 60));
}

TEST_F(ConsolePage, NoKeepsItLockedAndAsksAgain)
{
    BoxSeen seen = clickEnable(QMessageBox::No);
    EXPECT_EQ(seen.title, "WARNING!");
    EXPECT_EQ(seen.text, kWarning);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_FALSE(seen.closeHint);
    EXPECT_TRUE(seen.modal);
    // The box has no parent widget.
    EXPECT_TRUE(seen.parentless);
    EXPECT_FALSE(page->console()->isEnabled());
    EXPECT_TRUE(page->enableButton()->isVisible());

    // Answering No does not suppress the warning: a second click shows the same box again.
    seen = clickEnable(QMessageBox::No);
    EXPECT_EQ(seen.text, kWarning);
    EXPECT_FALSE(page->console()->isEnabled());
}

TEST_F(ConsolePage, YesUnlocksAndTheConsoleRunsCommands)
{
    // Both spies exist before unlocking, so they count every emission over the whole test, from
    // the Yes answer and from the command together.
    QSignalSpy reread(page, &ConsoleContent::reReadRequired);
    QSignalSpy pause(page, &ConsoleContent::pauseConnectionCheck);
    clickEnable(QMessageBox::Yes);
    ConsoleBox *console = page->console();
    EXPECT_TRUE(console->isEnabled());
    EXPECT_FALSE(page->enableButton()->isVisible());
    // After Yes, keyboard focus moves to the console.
    EXPECT_EQ(window->focusWidget(), console);

    // The hidden button is left where it was.
    QRect before = page->enableButton()->geometry();
    // If centring were still active, 700x500 would move the button to (270, 220).
    page->resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(page->enableButton()->geometry(), before);

    // Typing goes after the greeting, at the end of the text.
    console->moveCursor(QTextCursor::End);
    QTest::keyClicks(console, "versions");
    QTest::keyClick(console, Qt::Key_Return);
    QString text = console->toPlainText();
    // The typed command is echoed, and the run line shows it in upper case.
    EXPECT_TRUE(text.contains("versions\nRunning: VERSIONS...")) << text.toStdString();
    EXPECT_FALSE(text.contains("Unrecognised command"));
    // Exactly one re-read request over unlocking plus one command.
    EXPECT_EQ(reread.size(), 1);

    // The console's pause signal is passed on by the page with its bool argument unchanged.
    emit console->pauseConnectionCheck(true);
    ASSERT_EQ(pause.size(), 1);
    EXPECT_TRUE(pause.at(0).at(0).toBool());
}

} // namespace
