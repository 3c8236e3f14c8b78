// Content pages, their tab container, the advanced flag and toCString.
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstring>

#include "kelcontentframe.h"
#include "processstate.h"
#include "widgetpixel.h"

namespace
{

// Counts how many times a re-read reaches this content page.
class CountingPage : public KelContentFrame
{
public:
    int reads = 0;
    void reReadValues() override { ++reads; }
};

// A page whose palette and style would paint anything but white.
KelContentFrame *redPage(QFrame::Shape shape)
{
    auto *page = new KelContentFrame;
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::red);
    page->setPalette(pal);
    page->setAutoFillBackground(true);
    page->setFrameShape(shape);
    page->setLineWidth(3);
    return page;
}

TEST(PageFramework, ContentFillsThePageEdgeToEdgeOnWhite)
{
    KelContentFrame *content = redPage(QFrame::NoFrame);
    KelConfigPage page("Some Title", content, nullptr);
    // The content is reparented to the page.
    EXPECT_EQ(content->parent(), &page);
    ASSERT_NE(page.layout(), nullptr);
    EXPECT_EQ(page.layout()->spacing(), 0);
    EXPECT_EQ(page.layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    page.resize(300, 200);
    page.show();
    pump(20);
    // With zero margins and spacing, the content covers the whole 300x200 page.
    EXPECT_EQ(content->geometry(), QRect(0, 0, 300, 200));
    // Corners and centre are white despite the red palette.
    for (QPoint p : {QPoint(0, 0), QPoint(299, 199), QPoint(150, 100)})
        EXPECT_EQ(widgettest::pixelAt(&page, p.x(), p.y()), QColor(Qt::white)) << p.x();
}

TEST(PageFramework, FrameLinesAreDrawnOverTheWhite)
{
    KelContentFrame *content = redPage(QFrame::Box);
    content->resize(100, 80);
    // The left edge of a 100x80 box is frame line, neither white nor red, while the middle stays
    // white.
    QColor edge = widgettest::pixelAt(content, 0, 40);
    EXPECT_NE(edge, QColor(Qt::white));
    EXPECT_NE(edge, QColor(Qt::red));
    EXPECT_EQ(widgettest::pixelAt(content, 50, 40), QColor(Qt::white));
    delete content;
}

TEST(PageFramework, TitleIsShownNowhere)
{
    QTabWidget tabs;
    // The page's title appears neither as the tab text, nor as the window title, nor in any label
    // of the tab widget.
    auto *page = new KelConfigPage("Hidden Title", new KelContentFrame, &tabs);
    tabs.addTab(page, "Tab Text");
    EXPECT_EQ(tabs.tabText(0), "Tab Text");
    EXPECT_TRUE(page->windowTitle().isEmpty());
    for (QLabel *l : tabs.findChildren<QLabel *>())
        EXPECT_NE(l->text(), "Hidden Title");
}

TEST(PageFramework, PageReReadReachesTheContent)
{
    auto *content = new CountingPage;
    KelConfigPage page("t", content, nullptr);
    page.reReadValues();
    EXPECT_EQ(content->reads, 1);
}

TEST(PageFramework, EmptyPageHasNoLayout)
{
    // With null content, no layout is created and a re-read is still callable.
    KelConfigPage page(nullptr);
    EXPECT_EQ(page.layout(), nullptr);
    page.reReadValues(); // no content: nothing to call
}

TEST(PageFramework, AdvancedModeHoldsWhatWasSet)
{
    int before = advancedMode();
    setAdvancedMode(1);
    EXPECT_EQ(advancedMode(), 1);
    // The previous value is restored so that other tests in the same process see the global flag
    // unchanged.
    setAdvancedMode(before);
}

// Each result is the caller's own: a later call does not change it.
TEST(PageFramework, ToCStringResultsAreIndependent)
{
    // Both escaped bytes count in the byte length: 7 + 2 + 4 = 13.
    QString a = "first.kls", b = QString::fromUtf8("zweite-\xc3\xa4.kls");
    QByteArray ra = toCString(&a);
    QByteArray rb = toCString(&b);
    // A null pointer gives an empty C string, not a null one.
    QByteArray rn = toCString(nullptr);
    EXPECT_STREQ(ra.constData(), "first.kls");
    EXPECT_STREQ(rb.constData(), "zweite-\xc3\xa4.kls");
    EXPECT_STREQ(rn.constData(), "");
    EXPECT_EQ(strlen(rb.constData()), size_t(13));
}

} // namespace
