// Tapscope's event stream: whatever records a device delivers, in reads of
// any length, on realistic screens.
#include "tapscopecore.h"

#include <cstdio>
#include <cstring>
#include <linux/input.h>

namespace
{

class NullCanvas : public Canvas
{
public:
    void setForeground(unsigned long) override {}
    void setLineWidth(int) override {}
    void fillRectangle(int, int, int, int) override {}
    void drawRectangle(int, int, int, int) override {}
    void drawLine(int, int, int, int) override {}
    void drawPoint(int, int) override {}
    void fillCircle(int, int, int) override {}
    void drawCircle(int, int, int) override {}
    void drawString(int, int, const char *, int) override {}
    int textWidth(const char *, int length) override { return 9 * length; }
    int fontAscent() override { return 12; }
    int fontDescent() override { return 3; }
    void flush() override {}
};

// Every reading a quarter of a second later.
class StepClock : public Clock
{
public:
    timeval now() override
    {
        usec_ += 250000;
        return timeval{time_t(1700000000 + usec_ / 1000000), suseconds_t(usec_ % 1000000)};
    }

private:
    long long usec_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2) return 0;
    static FILE *sink = fopen("/dev/null", "w");
    // First byte: the options; second: the screen.
    TapscopeOptions options;
    options.labels = data[0] & 1;
    options.crossHairs = data[0] & 2;
    options.log = data[0] & 4;
    options.spotSize = (data[0] >> 3) & 15;
    options.lineWidth = data[0] >> 7 ? 0 : 3;
    options.xOffset = (data[0] & 0x40) ? -7 : 0;
    options.yOffset = (data[0] & 0x40) ? 5 : 0;
    static const int screens[][2] = {{1920, 1080}, {1280, 800}, {1024, 768}, {800, 600}};
    DisplayGeometry geometry;
    geometry.rootWidth = geometry.screenWidth = screens[data[1] % 4][0];
    geometry.rootHeight = geometry.screenHeight = screens[data[1] % 4][1];
    geometry.originX = (data[1] & 4) ? 1 : 2;
    geometry.originY = (data[1] & 4) ? 1 : 30;
    geometry.windowWidth = geometry.rootWidth - ((data[1] & 4) ? 0 : 4);
    geometry.windowHeight = geometry.rootHeight - ((data[1] & 4) ? 0 : 60);
    NullCanvas canvas;
    StepClock clock;
    TouchTracker tracker(options, geometry, canvas, clock, sink, sink);
    data += 2;
    size -= 2;
    // Bit 3 of the screen byte: a device that tells its slots, each time a
    // state made of the input's bytes from a point that moves on.
    if (data[-1] & 8) {
        tracker.slotStateSource = [data, size, at = size_t(0)](SlotState &state) mutable {
            if (size == 0) return false;
            const auto next = [&] { return data[at++ % size]; };
            state.currentSlot = next() % 64; // now and then past the table
            state.slotCount = next() % (kSlotCount + 1);
            for (int i = 0; i < kSlotCount; ++i) {
                state.trackingId[i] = (next() & 7) - 1;
                state.x[i] = next() * 17;
                state.y[i] = next() * 17;
            }
            return true;
        };
    }
    if (tracker.startRun() != TouchTracker::Outcome::Continue) return 0;
    // Reads of up to 1024 bytes, as the program makes them.
    while (size > 0) {
        size_t n = size < 1024 ? size : 1024;
        if (tracker.handleRead(data, long(n), 0) != TouchTracker::Outcome::Continue) break;
        tracker.printSlotTable(true);
        tracker.printSlotTable(false);
        if (tracker.checkIdleAndHold()) break;
        if (tracker.waitTimeoutMs() < -1) __builtin_trap();
        data += n;
        size -= n;
    }
    return 0;
}
