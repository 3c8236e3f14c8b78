// The picture check box, the picture radio buttons and their manager, the
// boxed radio picture and the two painted frames.
#include <QImage>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imagewidgets.h"
#include "widgetpixel.h"

namespace
{

// Checked and unchecked pictures of one button pair.
const QString kOn = ":/images/flexi_left_true.png";
const QString kOff = ":/images/flexi_left_false.png";

QImage shown(const QLabel *label)
{
    // Both shown and file convert to one format, so comparing them compares pixels.
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage file(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// The states a spy on stateChanged caught, in order.
std::vector<Qt::CheckState> checkStates(const QSignalSpy &spy)
{
    std::vector<Qt::CheckState> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(Qt::CheckState(args.at(0).toInt()));
    return out;
}

// A window that counts the releases that reach it: those its children leave
// to it, and those no child is under (a transparent pixel).
class Backdrop : public QWidget
{
public:
    int releases = 0;

protected:
    // Counts every release that reaches the window, without any other handling.
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

// A click through the window, so that Qt picks the widget under the point
// the way it does for a real mouse (masks included).
void clickAt(QWidget *window, QWidget *child, QPoint local)
{
    // Qt needs a shown and exposed native window to pick the receiver under a point by its mask.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The point is given in the child's coordinates and mapped into the window, and the event is
    // sent to the window handle, so Qt's own hit test picks the widget that receives it.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      child->mapTo(window, local));
}

// Setting a state the box already has emits nothing: four calls give only two signals.
TEST(CustCheckBox, TogglesImageAndStateAndEmitsOnlyOnChange)
{
    CustCheckBox box(kOn, kOff);
    QSignalSpy spy(&box, &CustCheckBox::stateChanged);
    EXPECT_FALSE(box.isChecked());
    EXPECT_EQ(shown(&box), file(kOff));

    box.setChecked(true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(shown(&box), file(kOn));
    box.setChecked(true);
    box.setChecked(false);
    box.setChecked(false);
    EXPECT_EQ(checkStates(spy), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked}));
    EXPECT_EQ(shown(&box), file(kOff));
}

TEST(CustCheckBox, ClickOnOpaquePixelTogglesAndTransparentOneFallsThrough)
{
    Backdrop window;
    window.resize(300, 200);
    auto *box = new CustCheckBox(kOn, kOff, &window);
    box->move(50, 40);
    QSignalSpy spy(box, &CustCheckBox::stateChanged);

    // The box sits at (50, 40), so this click lands at (110, 88) in the window, on an opaque pixel
    // of the picture.
    clickAt(&window, box, QPoint(60, 48));
    clickAt(&window, box, QPoint(60, 48));
    EXPECT_EQ(checkStates(spy), (std::vector<Qt::CheckState>{Qt::Checked, Qt::Unchecked}));

    // The card's rounded corner is transparent: the window below takes it.
    const int before = window.releases;
    // The click lands at (51, 41) in the window.
    clickAt(&window, box, QPoint(1, 1));
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(box->isChecked());
    // The release went past the masked box to the window behind it.
    EXPECT_EQ(window.releases, before + 1);
}

TEST(CustCheckBox, ImageSizeIsTheLargerOfEachDimension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Tall is 30x50 and wide is 60x20, so the larger sizes are height 50 (from tall) and width 60
    // (from wide).
    QImage tall(30, 50, QImage::Format_ARGB32), wide(60, 20, QImage::Format_ARGB32);
    tall.fill(Qt::red);
    wide.fill(Qt::blue);
    ASSERT_TRUE(tall.save(dir.filePath("tall.png")));
    ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
    CustCheckBox box(dir.filePath("tall.png"), dir.filePath("wide.png"));
    EXPECT_EQ(box.imageHeight(), 50);
    EXPECT_EQ(box.imageWidth(), 60);
}

TEST(CustCheckBox, MissingPicturesShowNothingAndStillToggle)
{
    CustCheckBox box(":/images/no_such.png", ":/images/none_either.png");
    // Both pictures fail to load, which gives a size of 0 and an empty pixmap, yet toggling still
    // emits.
    EXPECT_EQ(box.imageHeight(), 0);
    EXPECT_TRUE(box.pixmap().isNull());
    QSignalSpy spy(&box, &CustCheckBox::stateChanged);
    box.setChecked(true);
    EXPECT_EQ(spy.count(), 1);
}

// One step on a group of four: click button N (>= 0 presses it), or
// setSelected(index) on the manager.
struct GroupStep {
    // Step label printed when a check fails.
    const char *what;
    bool click;
    int index;
    std::vector<bool> checked; // afterwards
    std::vector<int> emitted;  // selectedChanged values of this step
};

TEST(CustRadioButtonManager, KeepsAtMostOneCheckedAndEmitsOncePerChange)
{
    // A click or select on the current button emits nothing; -1 clears every button and emits -1;
    // 9 matches no button but still emits 9, since the selection changes from -1 to 9.
    const std::vector<GroupStep> steps = {
        {"click 2", true, 2, {false, false, true, false}, {2}},
        {"click 2 again", true, 2, {false, false, true, false}, {}},
        {"click 0", true, 0, {true, false, false, false}, {0}},
        {"select 3", false, 3, {false, false, false, true}, {3}},
        {"select 3 again", false, 3, {false, false, false, true}, {}},
        {"select -1", false, -1, {false, false, false, false}, {-1}},
        {"select 9", false, 9, {false, false, false, false}, {9}},
        {"click 1", true, 1, {false, true, false, false}, {1}},
    };
    QWidget parent;
    auto manager = std::make_unique<CustRadioButtonManager>(&parent);
    // The widget passed in becomes the buttons' parent, not the manager's QObject parent, so the
    // unique_ptr owns the manager.
    EXPECT_EQ(manager->parent(), nullptr);
    const char *const sides[] = {"left", "top", "right", "bottom"};
    for (int i = 0; i < 4; ++i) {
        CustRadioButton *b = manager->addButton();
        // Ids run 0, 1, 2, 3 in the order the buttons are added.
        EXPECT_EQ(b->id(), i);
        EXPECT_EQ(b->parentWidget(), &parent);
        b->setPixmaps(QString(":/images/flexi_%1_true.png").arg(sides[i]),
                      QString(":/images/flexi_%1_false.png").arg(sides[i]));
        EXPECT_FALSE(b->isChecked());
    }
    EXPECT_EQ(manager->selected(), -1);
    QSignalSpy spy(manager.get(), &CustRadioButtonManager::selectedChanged);

    for (const GroupStep &s : steps) {
        // Cleared each step so that emitted is compared only with what this step caused.
        spy.clear();
        if (s.click) {
            CustRadioButton *b = manager->buttons()[s.index];
            // Clicked on the button itself, not through a window, so masks play no part; (60, 48)
            // is the same opaque point used for the check box.
            QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(60, 48));
        } else {
            manager->setSelected(s.index);
        }
        std::vector<int> got;
        for (const QList<QVariant> &args : spy)
            got.push_back(args[0].toInt());
        EXPECT_EQ(got, s.emitted) << s.what;
        for (int i = 0; i < 4; ++i) {
            CustRadioButton *b = manager->buttons()[i];
            EXPECT_EQ(b->isChecked(), s.checked[i]) << s.what << " button " << i;
            const QString image =
                QString(":/images/flexi_%1_%2.png").arg(sides[i], s.checked[i] ? "true" : "false");
            // Each button's picture has to follow its checked state, not only its flag.
            EXPECT_EQ(shown(b), file(image)) << s.what << " button " << i;
        }
    }
}

TEST(CustRadioButtonManager, ListenerThatSelectsAnotherButtonLeavesTheImagesRight)
{
    // A page whose write fails re-reads and checks the controller's button
    // from inside the manager's signal.
    QWidget parent;
    CustRadioButtonManager manager(&parent);
    CustRadioButton *a = manager.addButton();
    CustRadioButton *b = manager.addButton();
    for (CustRadioButton *x : {a, b})
        x->setPixmaps(kOn, kOff);
    a->setChecked(true);
    // When button 1 becomes selected, the listener checks button 0 again from inside the signal,
    // starting a nested change.
    QObject::connect(&manager, &CustRadioButtonManager::selectedChanged, &manager, [&](int now) {
        if (now == 1) a->setChecked(true);
    });
    b->setChecked(true);
    // The nested change is the one that stands: button 0 is selected and the pictures match it,
    // not the stale selection of button 1.
    EXPECT_EQ(manager.selected(), 0);
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(shown(a), file(kOn));
    EXPECT_EQ(shown(b), file(kOff));
}

TEST(RadioButtonImage, ClickChecksItsButtonAndTheBoxHoldsThePicture)
{
    Backdrop window;
    window.resize(400, 300);
    // Two radio buttons with the same parent are auto-exclusive in Qt, so checking one unchecks
    // the other.
    auto *single = new QRadioButton("Single &Touch", &window);
    auto *dual = new QRadioButton("&Dual Touch", &window);
    single->move(10, 260);
    dual->move(200, 260);
    single->setChecked(true);
    auto *picture = new RadioButtonImage(":/images/dual_touch.png", dual, &window);
    picture->move(200, 40);
    EXPECT_EQ(picture->frameShape(), QFrame::Box);
    EXPECT_EQ(picture->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(picture->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(shown(picture->imageLabel()), file(":/images/dual_touch.png"));
    // The picture's label carries a mask, so its transparent pixels let clicks through to the box
    // below.
    EXPECT_FALSE(picture->imageLabel()->mask().isEmpty());

    QSignalSpy toggled(dual, &QRadioButton::toggled);
    // On the picture, and on its transparent corner (the box below takes it).
    clickAt(&window, picture->imageLabel(), QPoint(70, 60));
    EXPECT_TRUE(dual->isChecked());
    EXPECT_FALSE(single->isChecked());
    single->setChecked(true);
    // The corner is transparent, so the box beneath takes the click and checks dual all the same.
    clickAt(&window, picture->imageLabel(), QPoint(1, 1));
    EXPECT_TRUE(dual->isChecked());
    // Three toggles of dual: on from the first click, off when single is checked, on again from
    // the corner click.
    EXPECT_EQ(toggled.count(), 3);
}

TEST(TouchDetectFrame, PaintsTheStateItHolds)
{
    TouchDetectFrame frame;
    frame.resize(200, 30);
    EXPECT_GE(frame.minimumHeight(), 25);
    EXPECT_FALSE(frame.touched());
    // Untouched paints (255, 128, 128) inside the frame and touched paints (154, 205, 50), with a
    // black pixel at the corner.
    EXPECT_EQ(widgettest::pixelAt(&frame, 20, 15), QColor(255, 128, 128));
    frame.setTouched(true);
    EXPECT_TRUE(frame.touched());
    EXPECT_EQ(widgettest::pixelAt(&frame, 20, 15), QColor(154, 205, 50));
    EXPECT_EQ(widgettest::pixelAt(&frame, 0, 0), QColor(Qt::black));
}

TEST(PageTitleFrame, FortyPixelBarWithTwoFourteenPointTexts)
{
    PageTitleFrame frame("Sensitivity", "KLV100");
    EXPECT_EQ(frame.minimumHeight(), 40);
    EXPECT_EQ(frame.maximumHeight(), 40);
    EXPECT_EQ(frame.titleLabel()->font().pointSize(), 14);
    EXPECT_EQ(frame.rightLabel()->font().pointSize(), 14);
    EXPECT_EQ(frame.rightLabel()->text(), "KLV100");
    frame.setTitle("Axes");
    EXPECT_EQ(frame.titleLabel()->text(), "Axes");
    // setTitle alone clears the right-hand text.
    EXPECT_TRUE(frame.rightLabel()->text().isEmpty());
    frame.setTexts("Noise", "2 of 4");
    EXPECT_EQ(frame.rightLabel()->text(), "2 of 4");
    PageTitleFrame plain("Only");
    EXPECT_TRUE(plain.rightLabel()->text().isEmpty());
    frame.resize(300, 40);
    // A point near the top of the bar is painted (240, 240, 240).
    EXPECT_EQ(widgettest::pixelAt(&frame, 150, 2), QColor(240, 240, 240));
}

} // namespace
