// Contact tracking and drawing decisions on queued records, with a recording
// canvas and a hand-set clock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fakeevdev.h"
#include "filetext.h"
#include "tapscopecore.h"

namespace
{

// 9x15-like metrics: 9 pixels a character, ascent 12, descent 3.
class RecordingCanvas : public Canvas
{
public:
    std::vector<std::string> ops;

    void setForeground(unsigned long pixel) override { ops.push_back(format("fg %06lx", pixel)); }
    void setLineWidth(int width) override { ops.push_back(format("width %d", width)); }
    void fillRectangle(int x, int y, int w, int h) override
    {
        ops.push_back(format("fillrect %d %d %d %d", x, y, w, h));
    }
    void drawRectangle(int x, int y, int w, int h) override
    {
        ops.push_back(format("rect %d %d %d %d", x, y, w, h));
    }
    void drawLine(int x1, int y1, int x2, int y2) override
    {
        ops.push_back(format("line %d %d %d %d", x1, y1, x2, y2));
    }
    void drawPoint(int x, int y) override { ops.push_back(format("point %d %d", x, y)); }
    void fillCircle(int x, int y, int d) override
    {
        ops.push_back(format("fillcircle %d %d %d", x, y, d));
    }
    void drawCircle(int x, int y, int d) override
    {
        ops.push_back(format("circle %d %d %d", x, y, d));
    }
    void drawString(int x, int y, const char *text, int length) override
    {
        ops.push_back(format("text %d %d ", x, y) + std::string(text, length));
    }
    int textWidth(const char *, int length) override { return 9 * length; }
    int fontAscent() override { return 12; }
    int fontDescent() override { return 3; }
    void flush() override { ops.push_back("flush"); }

    bool has(const std::string &op) const
    {
        return std::find(ops.begin(), ops.end(), op) != ops.end();
    }
    size_t count(const std::string &op) const
    {
        return static_cast<size_t>(std::count(ops.begin(), ops.end(), op));
    }
    bool hasPrefix(const std::string &prefix) const
    {
        return std::any_of(ops.begin(), ops.end(),
                           [&](const std::string &o) { return o.rfind(prefix, 0) == 0; });
    }
};

class FakeClock : public Clock
{
public:
    timeval t{1000, 500000};
    timeval now() override { return t; }
    void set(double seconds)
    {
        t.tv_sec = static_cast<time_t>(seconds);
        t.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.tv_sec)) * 1e6 + 0.5);
    }
};

// Screen and root 1000 x 800, window 996 x 740 at (2, 30): device (x, y)
// lands at (x * 1000 / 4096 - 2, y * 800 / 4096 - 30) in the window.
class TrackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        geometry.rootWidth = geometry.screenWidth = 1000;
        geometry.rootHeight = geometry.screenHeight = 800;
        geometry.originX = 2;
        geometry.originY = 30;
        geometry.windowWidth = 996;
        geometry.windowHeight = 740;
        out = open_memstream(&outText, &outSize);
        err = open_memstream(&errText, &errSize);
    }
    void TearDown() override
    {
        fclose(out);
        fclose(err);
        free(outText);
        free(errText);
    }

    TouchTracker &tracker()
    {
        if (!tracker_) {
            tracker_ = std::make_unique<TouchTracker>(options, geometry, canvas, clock, out, err);
            tracker_->colourSource = [this] {
                long c = colours.empty() ? 0x808080 : colours.front();
                if (!colours.empty()) colours.pop_front();
                return c;
            };
            tracker_->slotStateSource = [this](SlotState &state) {
                if (!device) return false;
                state = *device;
                return true;
            };
            startOutcome = tracker_->startRun(startShown);
            // As the program starts: the records waiting, then the contacts
            // they left untold.
            if (!waiting.empty()) feed(waiting);
            tracker_->logStartContacts();
        }
        return *tracker_;
    }

    // The device's state with these contacts (slot, tracking id, x, y); the
    // other slots free.
    struct Contact {
        int slot, id, x, y;
    };
    static SlotState stateWith(int currentSlot, const std::vector<Contact> &contacts)
    {
        SlotState state;
        state.currentSlot = currentSlot;
        state.slotCount = kSlotCount;
        for (int i = 0; i < kSlotCount; ++i) {
            state.trackingId[i] = -1;
            state.x[i] = state.y[i] = 0;
        }
        for (const Contact &c : contacts) {
            state.trackingId[c.slot] = c.id;
            state.x[c.slot] = c.x;
            state.y[c.slot] = c.y;
        }
        return state;
    }

    TouchTracker::Outcome feed(const std::vector<input_event> &records)
    {
        return tracker().handleRead(records.data(),
                                    static_cast<long>(records.size() * sizeof(input_event)), 0);
    }
    static input_event ev(uint16_t type, uint16_t code, int32_t value)
    {
        return FakeEvdev::event(type, code, value);
    }
    static input_event abs(uint16_t code, int32_t value) { return ev(EV_ABS, code, value); }
    static input_event syn() { return ev(EV_SYN, SYN_REPORT, 0); }
    std::vector<input_event> touch(int slot, int id, int x, int y)
    {
        return {abs(ABS_MT_SLOT, slot), abs(ABS_MT_TRACKING_ID, id), abs(ABS_MT_POSITION_X, x),
                abs(ABS_MT_POSITION_Y, y), syn()};
    }

    std::string outString()
    {
        fflush(out);
        return std::string(outText, outSize);
    }
    std::string errString()
    {
        fflush(err);
        return std::string(errText, errSize);
    }
    static std::string status(int n)
    {
        return format("text 3 15 Active Touches: %d. Press 'ESC' or touch and hold to exit.", n);
    }

    TapscopeOptions options;
    DisplayGeometry geometry;
    RecordingCanvas canvas;
    FakeClock clock;
    std::deque<long> colours;
    // What EVIOCGABS and EVIOCGMTSLOTS would tell; unset, the device refuses them.
    std::optional<SlotState> device;
    TouchTracker::Outcome startOutcome = TouchTracker::Outcome::Continue;
    // false: the run starts before the window is on the screen, as under X.
    bool startShown = true;
    // Records on the device when the run starts, read before the device's
    // state was (which holds what they tell).
    std::vector<input_event> waiting;
    FILE *out = nullptr;
    FILE *err = nullptr;

private:
    char *outText = nullptr;
    size_t outSize = 0;
    char *errText = nullptr;
    size_t errSize = 0;
    std::unique_ptr<TouchTracker> tracker_;
};

TEST_F(TrackingTest, NewContactMovesAndIsReleased)
{
    options.spotSize = 6;
    options.log = true;
    options.crossHairs = true;
    colours = {0x204060, 0x0a0b0c};

    // New: a filled spot, no line, a "New" log line, cross-hairs in black.
    ASSERT_EQ(feed(touch(0, 7, 2048, 1024)), TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().activeCount(), 1);
    EXPECT_TRUE(canvas.has("fg 305070"));
    EXPECT_TRUE(canvas.has("fillcircle 495 167 6"));
    EXPECT_FALSE(canvas.hasPrefix("width"));
    EXPECT_TRUE(canvas.has("line 498 169 498 171"));
    EXPECT_TRUE(canvas.has("line 497 170 499 170"));
    EXPECT_TRUE(canvas.has(status(1)));
    EXPECT_EQ(outString(), "New\t00\t498.0000,170.0000\n");

    // Movement: an outline spot and a 3-pixel line back to the last position.
    canvas.ops.clear();
    feed({abs(ABS_MT_POSITION_X, 2148), syn()});
    const std::vector<std::string> moved = {"fg 305070",
                                            "circle 519 167 6",
                                            "width 3",
                                            "line 522 170 498 170",
                                            "width 0",
                                            "fg 000000",
                                            "line 522 169 522 171",
                                            "line 521 170 523 170",
                                            "flush"};
    ASSERT_GE(canvas.ops.size(), moved.size());
    EXPECT_EQ(std::vector<std::string>(canvas.ops.begin(), canvas.ops.begin() + moved.size()),
              moved);
    EXPECT_EQ(outString(), "New\t00\t498.0000,170.0000\n"
                           "\t00\t522.4141,170.0000\t498.0000,170.0000 Win:2,30:1000,800\n");

    // Release: nothing drawn, the count falls.
    canvas.ops.clear();
    feed({abs(ABS_MT_TRACKING_ID, -1), syn()});
    EXPECT_EQ(tracker().activeCount(), 0);
    EXPECT_FALSE(canvas.hasPrefix("line"));
    EXPECT_TRUE(canvas.has(status(0)));

    // The slot's next contact is new again: new colour, no line to the old trail.
    canvas.ops.clear();
    feed({abs(ABS_MT_TRACKING_ID, 8), abs(ABS_MT_POSITION_X, 1024), syn()});
    EXPECT_TRUE(canvas.has("fg 1a1b1c"));
    EXPECT_FALSE(canvas.hasPrefix("width"));
    EXPECT_TRUE(canvas.has("fillcircle 245 167 6"));
    EXPECT_EQ(tracker().slot(0).trackingId, 8);
}

TEST_F(TrackingTest, OnlyChangedSlotsAreDrawnAndEmptyFramesRedrawTheStatus)
{
    feed(touch(0, 1, 100, 100));
    feed(touch(3, 2, 200, 200));
    EXPECT_EQ(tracker().activeCount(), 2);
    EXPECT_EQ(tracker().currentSlot(), 3); // kept between reads

    canvas.ops.clear();
    feed({abs(ABS_MT_POSITION_Y, 300), syn()}); // slot 3 only
    EXPECT_EQ(canvas.count("flush"), 1u);
    canvas.ops.clear();
    feed({syn()});
    EXPECT_EQ(canvas.count("flush"), 0u);
    EXPECT_TRUE(canvas.has(status(2)));
}

TEST_F(TrackingTest, PositionsAreHeldInsideTheWindow)
{
    options.log = true;
    options.xOffset = -7;
    options.yOffset = 5;
    feed(touch(0, 1, 5000, 5000)); // beyond the window
    feed(touch(1, 2, 0, 0));       // above and left of the window
    feed(touch(2, 3, 1024, 2048)); // offsets applied: 250 - 2 - 7, 400 - 30 + 5
    EXPECT_EQ(outString(), "New\t00\t994.0000,738.0000\n"
                           "New\t01\t000.0000,000.0000\n"
                           "New\t02\t241.0000,375.0000\n");
}

// The window as Tapscope makes it on real screens: 4 narrower and 60 lower
// than the root at (2, 30), or the whole root at origin (1, 1) with -f.
struct ScreenCase {
    int width, height;
    bool fullScreen;
};
DisplayGeometry windowOn(const ScreenCase &c)
{
    DisplayGeometry g;
    g.rootWidth = g.screenWidth = c.width;
    g.rootHeight = g.screenHeight = c.height;
    g.originX = c.fullScreen ? 1 : 2;
    g.originY = c.fullScreen ? 1 : 30;
    g.windowWidth = c.fullScreen ? c.width : c.width - 4;
    g.windowHeight = c.fullScreen ? c.height : c.height - 60;
    return g;
}
std::string screenName(const ScreenCase &c)
{
    return format("%dx%d%s", c.width, c.height, c.fullScreen ? " full screen" : "");
}

TEST_F(TrackingTest, EdgeContactsOnRealScreensAreDrawnInsideTheWindow)
{
    // Where the spots of the bottom-right corner (4095, 4095) and of a touch
    // in the bottom 3% (2048, 4000) are centred, in window pixels.
    struct Case {
        ScreenCase screen;
        int cornerX, cornerY, bottomX, bottomY;
    };
    const std::vector<Case> cases = {
        {{1920, 1080, false}, 1914, 1018, 958, 1018}, // 16:9, window 1916 x 1020
        {{1680, 1050, false}, 1674, 988, 838, 988},   // 16:10, window 1676 x 990
        {{1024, 768, false}, 1018, 706, 510, 706},    // 4:3, window 1020 x 708
        {{1920, 1080, true}, 1918, 1078, 959, 1053},  // the window is the root
        {{1024, 768, true}, 1022, 766, 511, 749},
    };
    options.spotSize = 6;
    for (const Case &c : cases) {
        SCOPED_TRACE(screenName(c.screen));
        geometry = windowOn(c.screen);
        canvas.ops.clear();
        TouchTracker t(options, geometry, canvas, clock, out, err);
        t.startRun();
        for (auto [x, y] : {std::pair{4095, 4095}, {2048, 4000}}) {
            std::vector<input_event> records = touch(0, 1, x, y);
            records.push_back(abs(ABS_MT_TRACKING_ID, -1));
            records.push_back(syn());
            t.handleRead(records.data(), static_cast<long>(records.size() * sizeof records[0]), 0);
        }
        EXPECT_TRUE(canvas.has(format("fillcircle %d %d 6", c.cornerX - 3, c.cornerY - 3)));
        EXPECT_TRUE(canvas.has(format("fillcircle %d %d 6", c.bottomX - 3, c.bottomY - 3)));
    }
}

TEST_F(TrackingTest, LabelBoxesOnRealScreensStayInsideTheWindow)
{
    options.labels = true;
    for (const ScreenCase &screen : {ScreenCase{1920, 1080, false}, ScreenCase{1680, 1050, false},
                                     ScreenCase{1024, 768, false}, ScreenCase{1280, 800, true}}) {
        SCOPED_TRACE(screenName(screen));
        geometry = windowOn(screen);
        canvas.ops.clear();
        TouchTracker t(options, geometry, canvas, clock, out, err);
        t.startRun();
        // Tracking ids 10 to 19: one contact in each of the ten boxes.
        std::vector<input_event> records;
        for (int id = 10; id < 20; ++id) {
            const std::vector<input_event> one = touch(id - 10, id, 2048, 2048);
            records.insert(records.end(), one.begin(), one.end());
        }
        t.handleRead(records.data(), static_cast<long>(records.size() * sizeof records[0]), 0);
        std::vector<std::array<int, 4>> boxes; // x, y, width, height
        for (const std::string &op : canvas.ops) {
            std::array<int, 4> b;
            if (sscanf(op.c_str(), "fillrect %d %d %d %d", &b[0], &b[1], &b[2], &b[3]) == 4 &&
                b[3] == 12)
                boxes.push_back(b);
        }
        ASSERT_EQ(boxes.size(), 10u);
        EXPECT_GE(boxes[0][0], 0);
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            if (i > 0) {
                EXPECT_GE(boxes[i][0], boxes[i - 1][0] + boxes[i - 1][2]); // side by side
            }
            EXPECT_LE(boxes[i][0] + boxes[i][2], geometry.windowWidth);
            EXPECT_GE(boxes[i][2], 9 * 9 + 2); // "0000,0000" in 9x15 fits
        }
    }
}

TEST_F(TrackingTest, SlotNumbersOutsideTheTableEndTheRun)
{
    EXPECT_EQ(feed({abs(ABS_MT_SLOT, 59)}), TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().currentSlot(), 59);
    EXPECT_EQ(outString(), "");

    EXPECT_EQ(feed({abs(ABS_MT_SLOT, 60), abs(ABS_MT_TRACKING_ID, 4), syn()}),
              TouchTracker::Outcome::SlotLimit);
    EXPECT_EQ(outString(), "ERROR - Slot ID [60] too big. ID Limit is 59. Exit.\n");
    EXPECT_EQ(tracker().slot(59).trackingId, -1); // nothing after it was handled

    EXPECT_EQ(feed({abs(ABS_MT_SLOT, -1)}), TouchTracker::Outcome::SlotLimit);
    EXPECT_EQ(outString(), "ERROR - Slot ID [60] too big. ID Limit is 59. Exit.\n"
                           "ERROR - Slot ID [-1] is negative. Exit.\n");
    EXPECT_EQ(feed({abs(ABS_MT_SLOT, INT32_MIN)}), TouchTracker::Outcome::SlotLimit);
    EXPECT_EQ(tracker().currentSlot(), 59);
}

TEST_F(TrackingTest, SlotTableClampsPositionsBeyondInt)
{
    // 2147483647 as a float is 2^31, one past int's range.
    feed({abs(ABS_MT_SLOT, 3), abs(ABS_MT_TRACKING_ID, 7), abs(ABS_MT_POSITION_X, INT32_MAX),
          abs(ABS_MT_POSITION_Y, INT32_MIN)});
    tracker().printSlotTable(true);
    tracker().printSlotTable(false);
    EXPECT_EQ(outString(), "Slot,TrackID,X,Y\n"
                           "3,7,2147483647,-2147483648\n"
                           "Slot Chg TrackID ...X ...Y oldX oldY ..Colour\n"
                           "  03  03   00007 2147483647 -2147483648 0000 0000 00000000\n");
}

TEST_F(TrackingTest, LabelBoxesFollowTrackingIds)
{
    options.labels = true;
    // Window width 996: boxes 97 apart at x = column * 97 + 10, y = 24.
    struct Case {
        int trackingId;
        long colour;
        std::string box;
        std::string textColour;
    };
    const std::vector<Case> cases = {
        {3, 0x000000, "fillrect 301 24 95 12", "fg ffffff"},    // dark: white text
        {13, 0xf0f0f0, "fillrect 301 24 95 12", "fg 000000"},   // shares the fourth box
        {70000, 0x907f71, "fillrect 10 24 95 12", "fg 000000"}, // 32-bit id kept; sum 384
        {-13, 0x907f70, "fillrect 689 24 95 12", "fg ffffff"},  // sum 383; column 7, not -3
    };
    int slot = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trackingId);
        colours = {c.colour};
        canvas.ops.clear();
        feed(touch(slot, c.trackingId, 2048, 2048));
        EXPECT_EQ(tracker().slot(slot).trackingId, c.trackingId);
        auto box = std::find(canvas.ops.begin(), canvas.ops.end(), c.box);
        ASSERT_NE(box, canvas.ops.end());
        ASSERT_LT(box + 2, canvas.ops.end());
        EXPECT_EQ(*(box + 1), c.textColour);
        const int bx = std::stoi(c.box.substr(9));
        EXPECT_EQ(*(box + 2), format("text %d 35 0498,0370", bx + 2));
        ++slot;
    }
}

TEST_F(TrackingTest, OneStillContactEndsTheRunAfterFourSeconds)
{
    clock.set(1000.5);
    feed(touch(0, 1, 1000, 1000));
    clock.set(1003.0);
    feed({abs(ABS_MT_POSITION_X, 1025), abs(ABS_MT_POSITION_Y, 1025), syn()}); // 35.4 units: still
    clock.set(1004.9);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    clock.set(1005.0);
    EXPECT_TRUE(tracker().checkIdleAndHold());
    EXPECT_TRUE(tracker().exitFlag());
}

TEST_F(TrackingTest, MovingMoreThanTheLimitRestartsTheHold)
{
    clock.set(1000.0);
    feed(touch(0, 1, 1000, 1000));
    clock.set(1003.0);
    feed({abs(ABS_MT_POSITION_X, 1036), syn()}); // 36 units
    clock.set(1007.9);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    clock.set(1008.0);
    EXPECT_TRUE(tracker().checkIdleAndHold());
}

TEST_F(TrackingTest, TwoContactsNeverHoldAndTheLastOneStartsAFreshHold)
{
    clock.set(1000.0);
    feed(touch(0, 1, 1000, 1000));
    feed(touch(1, 2, 3000, 3000));
    clock.set(1010.0);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    // Lift the second: the one left is timed from now, not from t = 1000.
    feed({abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), syn()});
    EXPECT_EQ(tracker().activeCount(), 1);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    clock.set(1014.9);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    clock.set(1015.0);
    EXPECT_TRUE(tracker().checkIdleAndHold());
}

TEST_F(TrackingTest, NewContactNearAnOldReferenceIsTimedFromItsStart)
{
    clock.set(1000.0);
    feed(touch(0, 1, 1000, 1000));
    feed({abs(ABS_MT_TRACKING_ID, -1), syn()});
    clock.set(1020.0);
    feed(touch(0, 2, 1010, 1010)); // within 35 units of the old reference
    EXPECT_FALSE(tracker().checkIdleAndHold());
    clock.set(1025.0);
    EXPECT_TRUE(tracker().checkIdleAndHold());
}

TEST_F(TrackingTest, IdleClearAfterTheDelayWithNoContact)
{
    const std::string clear = "fillrect 0 0 1000 800";
    clock.set(2000.0);
    tracker();
    ASSERT_EQ(canvas.count(clear), 1u); // the run's first clear
    feed(touch(0, 1, 100, 100));
    clock.set(2010.0);
    tracker().checkIdleAndHold();
    EXPECT_EQ(canvas.count(clear), 1u); // a contact is active

    clock.set(2011.0);
    feed({abs(ABS_MT_TRACKING_ID, -1), syn()});
    clock.set(2014.0);
    tracker().checkIdleAndHold();
    EXPECT_EQ(canvas.count(clear), 1u); // exactly 3 s: not yet
    clock.set(2014.002);
    tracker().checkIdleAndHold();
    EXPECT_EQ(canvas.count(clear), 2u);
    EXPECT_TRUE(canvas.has(status(0)));
    clock.set(2016.0);
    tracker().checkIdleAndHold();
    EXPECT_EQ(canvas.count(clear), 2u); // counted again from the clear
}

TEST_F(TrackingTest, IdleClearNeverWithZeroOrAHugeDelay)
{
    for (long long delay : {0LL, 2147483648LL}) {
        SCOPED_TRACE(delay);
        options.clearDelay = delay;
        canvas.ops.clear();
        clock.set(1000.0);
        TouchTracker t(options, geometry, canvas, clock, out, err);
        t.startRun();
        clock.set(1000.0 + 1e6);
        t.checkIdleAndHold();
        EXPECT_EQ(canvas.count("fillrect 0 0 1000 800"), 1u);
    }
}

// The loop sleeps without a timeout unless the idle clear or the hold exit
// needs one, and then wakes when it comes due, not before and not later.
TEST_F(TrackingTest, WaitTimeoutOnlyWhileSomethingNeedsTheTime)
{
    clock.set(2000.0);
    tracker();
    EXPECT_EQ(tracker().waitTimeoutMs(), -1); // a fresh window: nothing to clear

    // One contact: the hold exit is due 5 whole seconds after its reference.
    clock.set(2000.25);
    feed(touch(0, 1, 1000, 1000));
    EXPECT_EQ(tracker().waitTimeoutMs(), 4750);
    clock.set(2004.999);
    EXPECT_EQ(tracker().waitTimeoutMs(), 1);
    EXPECT_FALSE(tracker().checkIdleAndHold());

    // Two contacts: neither the hold nor the idle clear can come.
    feed(touch(1, 2, 3000, 3000));
    EXPECT_EQ(tracker().waitTimeoutMs(), -1);

    // Both lifted: the idle clear is due 3 s after the last input.
    clock.set(2006.0);
    feed({abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1), syn()});
    EXPECT_EQ(tracker().activeCount(), 0);
    EXPECT_EQ(tracker().waitTimeoutMs(), 3001);
    clock.set(2009.0);
    EXPECT_EQ(tracker().waitTimeoutMs(), 1);
    tracker().checkIdleAndHold();
    clock.set(2009.001);
    EXPECT_EQ(tracker().waitTimeoutMs(), 0);
    const std::string clear = "fillrect 0 0 1000 800";
    canvas.ops.clear();
    tracker().checkIdleAndHold();
    EXPECT_EQ(canvas.count(clear), 1u);
    EXPECT_EQ(tracker().waitTimeoutMs(), -1); // cleared: nothing more to do

    // An exposure long after the last input: the clear is due at once.
    clock.set(2100.0);
    tracker().windowExposed();
    EXPECT_EQ(tracker().waitTimeoutMs(), 0);

    // Never with -d 0.
    options.clearDelay = 0;
    EXPECT_EQ(tracker().waitTimeoutMs(), -1);
}

TEST_F(TrackingTest, ClearDrawsTheGridInWindowCoordinates)
{
    options.gridDivisions = 10;
    tracker();
    EXPECT_TRUE(canvas.has("point 1000 800")); // i = j = N
    EXPECT_TRUE(canvas.has("point 100 80"));
    EXPECT_FALSE(canvas.has("point 101 80")); // no plus at (1, 1)
    for (const char *p : {"point 500 400", "point 499 400", "point 501 400", "point 500 399",
                          "point 500 401", "point 301 0"})
        EXPECT_TRUE(canvas.has(p)) << p; // pluses where i or j is a multiple of 5
    EXPECT_EQ(canvas.count("point 500 400"), 1u);
}

TEST_F(TrackingTest, TextBoxes)
{
    tracker();
    canvas.ops.clear();
    tracker().drawTextBox(3, 3, "abc");
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"fg ffffff", "fillrect 1 2 41 16", "fg 000000",
                                                    "rect 1 2 31 15", "text 3 15 abc"}));
    canvas.ops.clear();
    // Negative y counts from the bottom; the text is cut to 99 characters.
    tracker().drawTextBox(5, -10, std::string(120, 'a').c_str());
    ASSERT_EQ(canvas.ops.size(), 5u);
    EXPECT_EQ(canvas.ops[1], format("fillrect 3 742 %d 16", 99 * 9 + 14));
    EXPECT_EQ(canvas.ops[4], "text 5 755 " + std::string(99, 'a'));
}

TEST_F(TrackingTest, ReadResults)
{
    tracker();
    EXPECT_EQ(tracker().handleRead(nullptr, -1, EAGAIN), TouchTracker::Outcome::Continue);
    EXPECT_EQ(errString(), "");

    char part[10] = {};
    EXPECT_EQ(tracker().handleRead(part, 10, 0), TouchTracker::Outcome::ReadError);
    EXPECT_EQ(errString(), format("expected %d bytes, got 10 [errno:0]\n\nError reading: Success\n",
                                  (int)sizeof(input_event)));

    // A whole record and a piece: the record counts, the piece is dropped.
    std::vector<char> buf(sizeof(input_event) + 5);
    input_event id = abs(ABS_MT_TRACKING_ID, 9);
    memcpy(buf.data(), &id, sizeof id);
    EXPECT_EQ(tracker().handleRead(buf.data(), static_cast<long>(buf.size()), 0),
              TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().slot(0).trackingId, 9);
}

// An overrun lost the release: the run must not keep a contact that is gone
// (no idle clear, and the hold exit as if the finger still rested there).
TEST_F(TrackingTest, OverrunDropsTheBrokenFrameAndReleasesWhatTheDeviceNoLongerHas)
{
    options.spotSize = 6;
    const std::string clear = "fillrect 0 0 1000 800";
    clock.set(2000.0);
    device = stateWith(0, {});
    feed(touch(0, 5, 1000, 1000));
    ASSERT_EQ(tracker().activeCount(), 1);

    // The finger lifted during the overrun; what follows it, a stale part of
    // a frame, must not start a contact either. The run spans two reads.
    device = stateWith(0, {});
    canvas.ops.clear();
    // A SYN_MT_REPORT in the dropped part does not end it.
    feed({ev(EV_SYN, SYN_DROPPED, 0), abs(ABS_MT_SLOT, 1), ev(EV_SYN, SYN_MT_REPORT, 0),
          abs(ABS_MT_TRACKING_ID, 9)});
    EXPECT_EQ(tracker().slot(1).trackingId, -1);
    feed({abs(ABS_MT_POSITION_X, 3000), abs(ABS_MT_POSITION_Y, 3000), syn()});
    EXPECT_EQ(tracker().activeCount(), 0);
    EXPECT_EQ(tracker().slot(0).trackingId, -1);
    EXPECT_EQ(tracker().slot(1).trackingId, -1);
    EXPECT_EQ(tracker().currentSlot(), 0); // the device's, not the dropped record's
    EXPECT_FALSE(canvas.hasPrefix("fillcircle"));
    EXPECT_TRUE(canvas.has(status(0)));

    clock.set(2003.002);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    EXPECT_EQ(canvas.count(clear), 1u);
    clock.set(2006.0);
    EXPECT_FALSE(tracker().checkIdleAndHold());

    // Records after the frame end count again, in the device's current slot.
    feed({abs(ABS_MT_TRACKING_ID, 6), abs(ABS_MT_POSITION_X, 2048), syn()});
    EXPECT_EQ(tracker().activeCount(), 1);
    EXPECT_EQ(tracker().slot(0).trackingId, 6);
}

TEST_F(TrackingTest, OverrunMovesAndStartsContactsAsTheDeviceHasThem)
{
    options.log = true;
    options.lineWidth = 0;
    device = stateWith(0, {});
    feed(touch(0, 5, 1024, 2048));
    feed(touch(1, 4, 2048, 2048));
    ASSERT_EQ(outString(), "New\t00\t248.0000,370.0000\n"
                           "New\t01\t498.0000,370.0000\n");

    // Lost: slot 0 moved, slot 1's finger lifted and another came down, a
    // finger came down in slot 2. Slot 3 is free as the device says.
    // The read begins with part of a frame (slot 0 half moved, slot 1 a new
    // id): that part is broken too, and only the device's state is drawn.
    device = stateWith(2, {{0, 5, 2048, 2048}, {1, 8, 3072, 2048}, {2, 7, 4096, 4096}});
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_X, 4000), abs(ABS_MT_POSITION_Y, 100),
          abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 12), ev(EV_SYN, SYN_DROPPED, 0),
          abs(ABS_MT_SLOT, 3), abs(ABS_MT_TRACKING_ID, 1), syn()});
    EXPECT_EQ(tracker().activeCount(), 3);
    EXPECT_EQ(tracker().slot(1).trackingId, 8);
    EXPECT_EQ(tracker().slot(3).trackingId, -1);
    EXPECT_EQ(tracker().currentSlot(), 2);
    EXPECT_EQ(outString(), "New\t00\t248.0000,370.0000\n"
                           "New\t01\t498.0000,370.0000\n"
                           "\t00\t498.0000,370.0000\t248.0000,370.0000 Win:2,30:1000,800\n"
                           "New\t01\t748.0000,370.0000\n"
                           "New\t02\t994.0000,738.0000\n");

    // A frame end of an unchanged state draws nothing.
    canvas.ops.clear();
    feed({ev(EV_SYN, SYN_DROPPED, 0), syn()});
    EXPECT_EQ(canvas.count("flush"), 0u);
    EXPECT_TRUE(canvas.has(status(3)));
}

// Fingers down before the start send nothing until they move or lift. Under
// X the run starts before the window manager has placed the window: they are
// logged at once, by the origin the window was made at, drawn once the window
// shows, where it was put, and again after each clear.
TEST_F(TrackingTest, FingersOnTheScreenAtTheStartAreLoggedAtOnceAndDrawnOnceTheWindowShows)
{
    options.log = true;
    options.spotSize = 6;
    colours = {0x204060, 0x0a0b0c, 0x555555};
    // The last slot of the table too; the device's current slot is 59.
    device = stateWith(59, {{0, 3, 1024, 2048}, {59, 11, 3072, 1024}});
    startShown = false;
    tracker();
    EXPECT_EQ(startOutcome, TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().activeCount(), 2);
    EXPECT_TRUE(canvas.has(status(2)));
    EXPECT_FALSE(canvas.hasPrefix("fillcircle"));
    const std::string news = "New\t00\t248.0000,370.0000\n"
                             "New\t59\t748.0000,170.0000\n";
    EXPECT_EQ(outString(), news);

    // Shown 7 pixels lower than asked, as openbox puts it.
    geometry.originY = 37;
    canvas.ops.clear();
    tracker().windowShown();
    const std::vector<std::string> shown = {"fillrect 0 0 1000 800", "fg 305070",
                                            "fillcircle 245 360 6", "fg 1a1b1c",
                                            "fillcircle 745 160 6"};
    std::vector<std::string> drawn;
    std::copy_if(canvas.ops.begin(), canvas.ops.end(), std::back_inserter(drawn),
                 [&](const std::string &op) {
                     return std::find(shown.begin(), shown.end(), op) != shown.end();
                 });
    EXPECT_EQ(drawn, shown); // cleared first, then each in its colour
    EXPECT_TRUE(canvas.has(status(2)));
    EXPECT_EQ(outString(), news); // not again

    // Moved with half a frame read (a new contact in slot 1, slot 59's X
    // without its Y): the clear takes the spots, which come back at the new
    // origin in their own colours, without a log line, where the last frame
    // end put them. The new contact waits for its frame's end.
    feed({abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, 20), abs(ABS_MT_POSITION_X, 1024),
          abs(ABS_MT_POSITION_Y, 1024), abs(ABS_MT_SLOT, 59), abs(ABS_MT_POSITION_X, 3000)});
    geometry.originX = 42;
    geometry.originY = 62;
    canvas.ops.clear();
    tracker().redrawWindow();
    EXPECT_TRUE(canvas.has("fillrect 0 0 1000 800"));
    EXPECT_TRUE(canvas.has("fillcircle 205 335 6"));
    EXPECT_TRUE(canvas.has("fillcircle 705 135 6"));
    EXPECT_FALSE(canvas.has("fillcircle 205 135 6")); // slot 1's
    EXPECT_TRUE(canvas.has("fg 1a1b1c"));
    EXPECT_EQ(colours.size(), 1u);
    EXPECT_FALSE(canvas.hasPrefix("line"));

    // The device's current slot: a move without a slot record is slot 59's,
    // and its line starts where it was drawn again.
    feed({abs(ABS_MT_POSITION_X, 2048), syn()});
    EXPECT_TRUE(canvas.has("line 458 138 708 138"));
    EXPECT_EQ(outString(), news +
                               "New\t01\t208.0000,138.0000\n"
                               "\t59\t458.0000,138.0000\t708.0000,138.0000 Win:42,62:1000,800\n");
    // Released as usual.
    feed({abs(ABS_MT_TRACKING_ID, -1), abs(ABS_MT_SLOT, 0), abs(ABS_MT_TRACKING_ID, -1),
          abs(ABS_MT_SLOT, 1), abs(ABS_MT_TRACKING_ID, -1), syn()});
    EXPECT_EQ(tracker().activeCount(), 0);
}

// An exposure loses what the window showed there: the contacts still down
// come back in their colours (the X side holds the drawing to the lost part),
// a lifted one does not, and nothing is logged again.
TEST_F(TrackingTest, ExposureDrawsTheContactsStillDownAgain)
{
    options.log = true;
    options.spotSize = 6;
    colours = {0x204060, 0x0a0b0c, 0x555555};
    tracker();
    feed(touch(0, 1, 1024, 2048));
    feed(touch(1, 2, 3072, 1024));
    feed(touch(2, 3, 2048, 2048));
    feed({abs(ABS_MT_TRACKING_ID, -1), syn()});
    const std::string logged = outString();
    canvas.ops.clear();
    tracker().windowExposed();
    EXPECT_TRUE(canvas.has("fillrect 0 0 1000 800"));
    EXPECT_TRUE(canvas.has(status(2)));
    EXPECT_TRUE(canvas.has("fg 305070"));
    EXPECT_TRUE(canvas.has("fillcircle 245 367 6"));
    EXPECT_TRUE(canvas.has("fg 1a1b1c"));
    EXPECT_TRUE(canvas.has("fillcircle 745 167 6"));
    EXPECT_FALSE(canvas.has("fillcircle 495 367 6")); // lifted
    EXPECT_FALSE(canvas.hasPrefix("line"));
    EXPECT_EQ(outString(), logged);
    // A move then starts its line where the contact is.
    feed({abs(ABS_MT_SLOT, 1), abs(ABS_MT_POSITION_X, 2048), syn()});
    EXPECT_TRUE(canvas.has("line 498 170 748 170"));
}

// A window manager may show the window late, or never: the log cannot wait.
TEST_F(TrackingTest, ContactsBeforeTheWindowShowsAreLoggedAtOnceAndDrawnWhenItShows)
{
    options.log = true;
    options.spotSize = 6;
    colours = {0x204060, 0x0a0b0c};
    startShown = false;
    device = stateWith(0, {});
    tracker();
    canvas.ops.clear();
    // A finger comes and moves, another comes and goes: each frame's lines
    // at its end, by the origin the window was made at; nothing drawn.
    feed(touch(0, 1, 1024, 1024));
    EXPECT_EQ(outString(), "New\t00\t248.0000,170.0000\n");
    feed({abs(ABS_MT_POSITION_X, 2048), syn()});
    feed(touch(1, 2, 3072, 3072));
    feed({abs(ABS_MT_TRACKING_ID, -1), syn()});
    EXPECT_EQ(tracker().activeCount(), 1);
    const std::string logged = "New\t00\t248.0000,170.0000\n"
                               "\t00\t498.0000,170.0000\t248.0000,170.0000 Win:2,30:1000,800\n"
                               "New\t01\t748.0000,570.0000\n";
    EXPECT_EQ(outString(), logged);
    EXPECT_FALSE(canvas.hasPrefix("fillcircle"));
    EXPECT_FALSE(canvas.hasPrefix("circle"));
    EXPECT_FALSE(canvas.hasPrefix("line"));

    // Shown 7 pixels lower: the finger still down is drawn there in its
    // colour, and not logged again; its next line starts there.
    geometry.originY = 37;
    tracker().windowShown();
    EXPECT_EQ(outString(), logged);
    EXPECT_TRUE(canvas.has("fg 305070"));
    EXPECT_TRUE(canvas.has("fillcircle 495 160 6"));
    EXPECT_FALSE(canvas.hasPrefix("fillcircle 745"));
    feed({abs(ABS_MT_SLOT, 0), abs(ABS_MT_POSITION_Y, 2048), syn()});
    EXPECT_TRUE(canvas.has("line 498 363 498 163"));
    EXPECT_EQ(outString(),
              logged + "\t00\t498.0000,363.0000\t498.0000,163.0000 Win:2,37:1000,800\n");
}

// The state read at the start already holds what the records waiting then
// tell: read in order they log where a contact began and how it moved, and the
// same tracking id is the same contact, new once.
TEST_F(TrackingTest, RecordsWaitingAtTheStartLogWhereTheContactBegan)
{
    options.log = true;
    options.spotSize = 6;
    colours = {0x204060};
    startShown = false;
    device = stateWith(0, {{0, 1, 2048, 1024}});
    waiting = touch(0, 1, 1024, 1024);
    waiting.insert(waiting.end(), {abs(ABS_MT_POSITION_X, 2048), syn()});
    tracker();
    const std::string logged = "New\t00\t248.0000,170.0000\n"
                               "\t00\t498.0000,170.0000\t248.0000,170.0000 Win:2,30:1000,800\n";
    EXPECT_EQ(outString(), logged);
    tracker().windowShown();
    EXPECT_TRUE(canvas.has("fg 305070"));
    EXPECT_TRUE(canvas.has("fillcircle 495 167 6"));
    EXPECT_EQ(outString(), logged);
}

TEST_F(TrackingTest, OneFingerAtTheStartIsTimedFromWhenTheWindowShows)
{
    clock.set(1000.0);
    startShown = false;
    device = stateWith(0, {{0, 3, 1024, 1024}});
    tracker();
    clock.set(1003.0);
    EXPECT_EQ(tracker().waitTimeoutMs(), 2000);
    tracker().windowShown();
    EXPECT_EQ(tracker().waitTimeoutMs(), 5000);
    clock.set(1007.9);
    EXPECT_FALSE(tracker().checkIdleAndHold());
    clock.set(1008.0);
    EXPECT_TRUE(tracker().checkIdleAndHold());
}

// A device with more slots than the table: its current slot may lie past the
// table while nothing touches it. Only a contact there ends the run.
TEST_F(TrackingTest, DeviceSlotsPastTheTableEndTheRunOnlyWithAContact)
{
    const std::string tooBig = "ERROR - Slot ID [61] too big. ID Limit is 59. Exit.\n";
    struct Row {
        const char *name;
        int currentSlot;
        int contactBeyond;
        std::vector<input_event> then;
        TouchTracker::Outcome start, after;
        std::string out;
        int active;
    };
    const std::vector<Row> rows = {
        {"idle, current slot 61",
         61,
         -1,
         {abs(ABS_MT_POSITION_X, 100), syn(), abs(ABS_MT_SLOT, 2), abs(ABS_MT_TRACKING_ID, 4),
          syn()},
         TouchTracker::Outcome::Continue,
         TouchTracker::Outcome::Continue,
         "",
         1},
        {"then a contact in slot 61",
         61,
         -1,
         {abs(ABS_MT_TRACKING_ID, 5), syn()},
         TouchTracker::Outcome::Continue,
         TouchTracker::Outcome::SlotLimit,
         tooBig,
         0},
        {"a contact in slot 61 at the start",
         61,
         61,
         {},
         TouchTracker::Outcome::SlotLimit,
         TouchTracker::Outcome::Continue,
         tooBig,
         0},
        {"a contact in slot 61, current slot 3",
         3,
         61,
         {},
         TouchTracker::Outcome::SlotLimit,
         TouchTracker::Outcome::Continue,
         tooBig,
         0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = outString();
        SlotState state = stateWith(0, {});
        state.currentSlot = row.currentSlot;
        state.contactBeyond = row.contactBeyond;
        TouchTracker t(options, geometry, canvas, clock, out, err);
        t.slotStateSource = [&](SlotState &s) {
            s = state;
            return true;
        };
        ASSERT_EQ(t.startRun(), row.start);
        if (!row.then.empty()) {
            EXPECT_EQ(t.handleRead(row.then.data(),
                                   static_cast<long>(row.then.size() * sizeof row.then[0]), 0),
                      row.after);
        }
        EXPECT_EQ(outString().substr(before.size()), row.out);
        EXPECT_EQ(t.activeCount(), row.active);
        // Nothing for the slot past the table lands in one of the table.
        for (int i = 0; i < kSlotCount; ++i)
            EXPECT_EQ(t.slot(i).latestX, 0.0f) << i;
    }

    // The same after an overrun: the device's current slot is taken, not checked.
    device = stateWith(0, {});
    feed(touch(0, 1, 100, 100));
    const std::string before = outString();
    device->currentSlot = 61;
    device->trackingId[0] = -1;
    EXPECT_EQ(feed({ev(EV_SYN, SYN_DROPPED, 0), syn()}), TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().activeCount(), 0);
    EXPECT_EQ(outString(), before);
}

// A device that does not tell its slots (EVIOCGMTSLOTS refused): the records
// are the only knowledge, and they are taken as before.
TEST_F(TrackingTest, OverrunOnADeviceWithoutSlotState)
{
    options.log = true;
    // The frame SYN_DROPPED breaks: slot 0's X before it, its Y after.
    const std::vector<input_event> overrun = {
        abs(ABS_MT_SLOT, 0),          abs(ABS_MT_POSITION_X, 2048), ev(EV_SYN, SYN_DROPPED, 0),
        abs(ABS_MT_POSITION_Y, 2048), abs(ABS_MT_SLOT, 1),          abs(ABS_MT_TRACKING_ID, 9),
        abs(ABS_MT_POSITION_X, 3072), abs(ABS_MT_POSITION_Y, 3072), syn()};
    // Refused from the start: nothing known of fingers already down, and the
    // records around the overrun still count, drawn once at the frame's end.
    feed(touch(0, 5, 1024, 1024));
    feed(overrun);
    EXPECT_EQ(tracker().activeCount(), 2);
    EXPECT_EQ(tracker().slot(1).trackingId, 9);
    EXPECT_EQ(outString(), "New\t00\t248.0000,170.0000\n"
                           "\t00\t498.0000,370.0000\t248.0000,170.0000 Win:2,30:1000,800\n"
                           "New\t01\t748.0000,570.0000\n");

    // Told at the start but refused after the overrun: the broken frame is
    // still dropped and the contacts stay as they were, also when slot 0
    // had both its X and its Y before SYN_DROPPED.
    std::vector<input_event> bothBefore = overrun;
    bothBefore.insert(bothBefore.begin() + 2, abs(ABS_MT_POSITION_Y, 2048));
    for (const std::vector<input_event> &broken : {overrun, bothBefore}) {
        SCOPED_TRACE(broken.size());
        device = stateWith(0, {});
        TouchTracker t(options, geometry, canvas, clock, out, err);
        bool answers = true;
        t.slotStateSource = [&](SlotState &state) {
            state = *device;
            return answers;
        };
        EXPECT_EQ(t.startRun(), TouchTracker::Outcome::Continue);
        const std::vector<input_event> down = touch(0, 5, 1024, 1024);
        t.handleRead(down.data(), static_cast<long>(down.size() * sizeof down[0]), 0);
        answers = false;
        const std::string before = outString();
        canvas.ops.clear();
        EXPECT_EQ(
            t.handleRead(broken.data(), static_cast<long>(broken.size() * sizeof broken[0]), 0),
            TouchTracker::Outcome::Continue);
        EXPECT_EQ(t.activeCount(), 1);
        EXPECT_EQ(t.slot(0).trackingId, 5);
        EXPECT_EQ(t.slot(1).trackingId, -1);
        // The part before SYN_DROPPED is not drawn either: slot 0 stays where it was.
        EXPECT_EQ(outString(), before);
        EXPECT_EQ(canvas.count("flush"), 0u);
        const std::vector<input_event> next = {abs(ABS_MT_POSITION_Y, 1100), syn()};
        t.handleRead(next.data(), static_cast<long>(next.size() * sizeof next[0]), 0);
        EXPECT_EQ(outString(),
                  before + "\t00\t248.0000,184.8438\t248.0000,170.0000 Win:2,30:1000,800\n");
    }
}

TEST_F(TrackingTest, ServesTheDeviceThroughPollAndRead)
{
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    int fd = open(dev.path().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    options.log = true;
    // Readable only with something to read: the loop sleeps on this.
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 10), 0);
    const auto service = [&] {
        pollfd q{fd, POLLIN, 0};
        EXPECT_EQ(poll(&q, 1, 5000), 1);
        return tracker().readDevice(fd);
    };

    // More records than one read takes: the rest come with the next.
    std::vector<input_event> many;
    for (int i = 0; i < 50; ++i)
        many.push_back(abs(ABS_MT_POSITION_X, 100 + i));
    many.push_back(abs(ABS_MT_TRACKING_ID, 1));
    many.push_back(syn());
    dev.queue(many);
    EXPECT_EQ(service(), TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().slot(0).trackingId, -1);
    EXPECT_EQ(service(), TouchTracker::Outcome::Continue);
    EXPECT_EQ(tracker().slot(0).trackingId, 1);
    EXPECT_EQ(outString(), "New\t00\t034.3770,000.0000\n"); // 149 * 1000 / 4096 - 2

    dev.failReads(EIO);
    EXPECT_EQ(service(), TouchTracker::Outcome::ReadError);
    EXPECT_EQ(errString(), format("expected %d bytes, got -1 [errno:%d]\n\nError reading: %s\n",
                                  (int)sizeof(input_event), EIO, strerror(EIO)));
    close(fd);
}

} // namespace
