// The result banner: state, colours, text and display time.
#include <QElapsedTimer>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "kelapiresult.h"
#include "kelcontentframe.h"

namespace
{

using State = KelAPIResult::ResultState;

// Background and text colour of the banner in one colour group.
struct Look {
    QColor background, text;
};

// Reads the Window and WindowText roles of the given group from the banner's palette.
Look lookOf(const KelAPIResult &b, QPalette::ColorGroup group)
{
    return {b.palette().color(group, QPalette::Window),
            b.palette().color(group, QPalette::WindowText)};
}

// Expected outcome of one state value; state is a plain int so that values outside the enum (-1,
// 1000) can be cast and tried.
struct Case {
    int state;
    const char *text; // what the state-only slot shows
    // True when the state keeps the colours the banner started with instead of setting its own.
    bool savedColours;
    QColor background;
    int ms;
};

class BannerTest : public ::testing::Test
{
protected:
    KelAPIResult banner;
    // Taken when the fixture is built, before any result is shown, from the palette's current
    // group; every check of a cleared banner compares against these.
    Look saved{banner.palette().color(QPalette::Window),
               banner.palette().color(QPalette::WindowText)};

    void expectLook(const QColor &bg, const QColor &fg)
    {
        // Set for every colour group, so an inactive window keeps them.
        for (auto g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            Look l = lookOf(banner, g);
            EXPECT_EQ(l.background, bg) << "group " << g;
            EXPECT_EQ(l.text, fg) << "group " << g;
        }
    }
    // Calls hideResult through the meta-object by name, as the timer's expiry would; if the slot
    // is renamed the call fails and the text checks that follow fail.
    void expire() { QMetaObject::invokeMethod(&banner, "hideResult"); }
};

TEST_F(BannerTest, EveryStateHasItsTextColoursAndTime)
{
    const QColor none;
    // 9, -1 and 1000 are expected to fall back to the update-in-progress text, saved colours and
    // 9900 ms; 8 expects empty text with saved colours and the same time.
    const Case cases[] = {
        {0, "Calibration Deleted", false, QColor(Qt::darkGreen), 2000},
        {1, "Calibration Set", false, QColor(Qt::darkGreen), 2000},
        {2, "FAILED to Set Calibration", false, QColor(Qt::red), 5000},
        {3, "FAILED to Clear Calibration", false, QColor(Qt::red), 5000},
        {4, "Root Operation", false, QColor(Qt::blue), 4000},
        {5, "Controller update in progress ...", true, none, 9900},
        {6, "Updated Controller", false, QColor(Qt::darkGreen), 2000},
        {7, "FAILED to Update Controller", false, QColor(Qt::red), 5000},
        {8, "", true, none, 9900},
        {9, "Controller update in progress ...", true, none, 9900},
        {-1, "Controller update in progress ...", true, none, 9900},
        {1000, "Controller update in progress ...", true, none, 9900},
    };
    // The banner fills its own background, which is what makes the Window colour visible.
    EXPECT_TRUE(banner.autoFillBackground());
    // No timer is running before the first result.
    EXPECT_FALSE(banner.hideTimer()->isActive());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        banner.displayResult(State(c.state));
        EXPECT_EQ(banner.text(), QString(c.text));
        if (c.savedColours)
            expectLook(saved.background, saved.text);
        else
            expectLook(c.background, QColor(Qt::white));
        EXPECT_TRUE(banner.hideTimer()->isActive());
        EXPECT_TRUE(banner.hideTimer()->isSingleShot());
        EXPECT_EQ(banner.hideTimer()->interval(), c.ms);
        // Expiring by hand keeps the loop fast instead of waiting up to 9.9 s per case; the text
        // must clear and the background return to the saved one.
        expire();
        EXPECT_EQ(banner.text(), QString());
        EXPECT_EQ(lookOf(banner, QPalette::Active).background, saved.background);
    }
}

TEST_F(BannerTest, OwnMessageTakesTheLookOfItsState)
{
    // The caller's text is shown, while the colour and time come from the state given with it.
    banner.displayResult("FAILED to update firmware", KelAPIResult::ControllerUpdateFailed);
    EXPECT_EQ(banner.text(), "FAILED to update firmware");
    expectLook(QColor(Qt::red), QColor(Qt::white));
    EXPECT_EQ(banner.hideTimer()->interval(), 5000);
}

TEST_F(BannerTest, HideStateClearsAShownMessageAtOnce)
{
    banner.displayResult(KelAPIResult::ControllerUpdateFailed);
    // HideResult clears the banner at once; the text passed with it is never shown.
    banner.displayResult("never seen", KelAPIResult::HideResult);
    EXPECT_EQ(banner.text(), QString());
    expectLook(saved.background, saved.text);
}

TEST_F(BannerTest, NewResultReplacesTheOldAndGetsItsFullTime)
{
    banner.displayResult(KelAPIResult::UpdateInProgress);
    // The first result's timer has been running for 400 ms when the second result replaces it.
    QTest::qWait(400);
    banner.displayResult(KelAPIResult::ControllerUpdateFailed);
    EXPECT_EQ(banner.text(), "FAILED to Update Controller");
    expectLook(QColor(Qt::red), QColor(Qt::white));
    // Counted from the new result, not what was left of the old one's 9.9 s.
    EXPECT_GT(banner.hideTimer()->remainingTime(), 4900);
    EXPECT_LE(banner.hideTimer()->remainingTime(), 5000);
}

TEST_F(BannerTest, ClearsItselfWhenTheTimeIsUp)
{
    // Started before the result is shown, so it measures the whole 2000 ms display time.
    QElapsedTimer clock;
    clock.start();
    banner.displayResult(KelAPIResult::ControllerUpdated);
    // At 1700 ms the 2000 ms timer has not yet fired.
    QTest::qWait(1700);
    EXPECT_EQ(banner.text(), "Updated Controller");
    QTRY_COMPARE_WITH_TIMEOUT(banner.text(), QString(), 1500);
    // At least 1990 ms, leaving 10 ms for timer precision, and under 2600 ms, well inside the 1500
    // ms polling window that follows the 1700 ms wait.
    EXPECT_GE(clock.elapsed(), 1990);
    EXPECT_LT(clock.elapsed(), 2600);
    // Back to the saved background, although no text is shown.
    EXPECT_EQ(lookOf(banner, QPalette::Active).background, saved.background);
}

// The pages' signals reach the banner, also queued from another thread.
TEST_F(BannerTest, PageSignalsReachTheBannerEvenQueued)
{
    KelContentFrame page;
    // Queued connections deliver in the banner's thread, so the text changes only once the event
    // loop runs, which the QTRY macros do while polling.
    QObject::connect(&page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                     &banner, qOverload<KelAPIResult::ResultState>(&KelAPIResult::displayResult),
                     Qt::QueuedConnection);
    QObject::connect(
        &page, qOverload<QString, KelAPIResult::ResultState>(&KelContentFrame::APIResult), &banner,
        qOverload<QString, KelAPIResult::ResultState>(&KelAPIResult::displayResult),
        Qt::QueuedConnection);
    QThread *worker =
        QThread::create([&page] { emit page.APIResult(KelAPIResult::CalibrationSet); });
    worker->start();
    // The thread has finished, and its emission has been posted, before the thread object is
    // deleted.
    worker->wait();
    delete worker;
    QTRY_COMPARE(banner.text(), QString("Calibration Set"));
    // Emitted on the main thread, but still queued, so the text changes only while QTRY_COMPARE
    // processes events.
    emit page.APIResult("Root work", KelAPIResult::RootOperation);
    QTRY_COMPARE(banner.text(), QString("Root work"));
    EXPECT_EQ(lookOf(banner, QPalette::Active).background, QColor(Qt::blue));
}

} // namespace
