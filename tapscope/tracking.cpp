// Contact tracking over protocol-B slots, and everything drawn in the window.
#include <linux/input.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tapscopecore.h"

timeval SystemClock::now()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return tv;
}

namespace
{

constexpr float kHoldDistanceSquared = 1250.0f; // about 35 device units
constexpr int kHoldSeconds = 4;
constexpr int kTextMax = 99;

int labelColumn(int32_t trackingId)
{
    // Tracking ids may be negative; the box must still be on screen.
    return ((trackingId % 10) + 10) % 10;
}

} // namespace

TouchTracker::TouchTracker(const TapscopeOptions &options, DisplayGeometry &geometry,
                           Canvas &canvas, Clock &clock, FILE *out, FILE *err)
    : colourSource([] { return lrand48(); }), options_(options), geometry_(geometry),
      canvas_(canvas), clock_(clock), out_(out), err_(err)
{
    resetContacts();
}

void TouchTracker::resetContacts()
{
    for (int i = 0; i < kSlotCount; ++i) {
        slots_[i] = ContactSlot{};
        slots_[i].slotNumber = static_cast<uint8_t>(i);
        slots_[i].trackingId = -1;
    }
    currentSlot_ = 0;
    activeCount_ = 0;
    holdX_ = holdY_ = 0;
    holdTime_ = clock_.now().tv_sec;
    exitFlag_ = false;
}

TouchTracker::Outcome TouchTracker::startRun(bool shown)
{
    shown_ = shown;
    clearWindow();
    lastInput_ = clock_.now();
    dropping_ = false;
    // Fingers already down send nothing until they move or lift.
    SlotState state;
    stateReadable_ = slotStateSource && slotStateSource(state);
    return stateReadable_ ? applySlotState(state, false) : Outcome::Continue;
}

void TouchTracker::logStartContacts()
{
    for (ContactSlot &slot : slots_) {
        // One in the middle of a frame is drawn at the frame's end.
        const bool drawn = slot.previousTrackingId == slot.trackingId;
        if (slot.trackingId != -1 && !drawn && slot.changeCount == 0) drawContact(slot);
    }
}

void TouchTracker::windowShown()
{
    shown_ = true;
    // Nobody could see a finger rest before.
    if (activeCount_ == 1) {
        const auto down = std::find_if(std::begin(slots_), std::end(slots_),
                                       [](const ContactSlot &s) { return s.trackingId != -1; });
        if (down != std::end(slots_)) restartHold(*down);
    }
    redrawWindow();
}

void TouchTracker::redrawWindow()
{
    clearWindow();
    if (!shown_) return;
    for (int i = 0; i < kSlotCount; ++i) {
        ContactSlot &slot = slots_[i];
        // Mid-frame the records read so far are half a frame: a contact
        // stands where its last frame end put it.
        const bool midFrame = slot.changeCount > 0;
        ContactSlot &settled = midFrame ? frameStart_[i] : slot;
        if (settled.trackingId == -1) continue;
        const bool drawnBefore = settled.previousTrackingId == settled.trackingId;
        // A contact whose first frame has not ended is drawn at its end.
        if (!drawnBefore && midFrame) continue;
        drawContact(settled, drawnBefore);
        // The frame's next line starts where it is drawn now.
        slot.lastDrawnX = settled.lastDrawnX;
        slot.lastDrawnY = settled.lastDrawnY;
        contentChanged_ = true;
    }
}

void TouchTracker::windowExposed()
{
    redrawWindow();
    contentChanged_ = true;
}

void TouchTracker::clearWindow()
{
    contentChanged_ = false;
    canvas_.setForeground(geometry_.whitePixel);
    canvas_.fillRectangle(0, 0, geometry_.rootWidth, geometry_.rootHeight);
    canvas_.setForeground(geometry_.blackPixel);
    const long long n = options_.gridDivisions;
    if (n > 0) {
        for (long long i = 0; i <= n; ++i) {
            for (long long j = 0; j <= n; ++j) {
                int x = static_cast<int>(geometry_.screenWidth * i / n);
                int y = static_cast<int>(geometry_.screenHeight * j / n);
                canvas_.drawPoint(x, y);
                if (i % 5 == 0 || j % 5 == 0) {
                    canvas_.drawPoint(x - 1, y);
                    canvas_.drawPoint(x + 1, y);
                    canvas_.drawPoint(x, y - 1);
                    canvas_.drawPoint(x, y + 1);
                }
            }
        }
    }
    drawStatusLine();
}

void TouchTracker::drawTextBox(int x, int y, const char *text)
{
    char line[kTextMax + 1];
    snprintf(line, sizeof line, "%s", text);
    const int length = static_cast<int>(strlen(line));
    const int w = canvas_.textWidth(line, length);
    const int ascent = canvas_.fontAscent();
    const int h = ascent + canvas_.fontDescent();
    // A negative y counts from the bottom.
    const int baseline = y >= 0 ? y + ascent : y + geometry_.rootHeight - h - 20;
    canvas_.setForeground(geometry_.whitePixel);
    canvas_.fillRectangle(x - 2, baseline + 2 - h, w + 14, h + 1);
    canvas_.setForeground(geometry_.blackPixel);
    canvas_.drawRectangle(x - 2, baseline + 2 - h, w + 4, h);
    canvas_.drawString(x, baseline, line, length);
}

void TouchTracker::drawStatusLine()
{
    char text[128];
    snprintf(text, sizeof text, "Active Touches: %d. Press 'ESC' or touch and hold to exit.",
             activeCount_);
    drawTextBox(3, 3, text);
}

void TouchTracker::drawContact(ContactSlot &slot, bool again)
{
    const WindowPoint at = windowPoint(slot);
    const bool isNew = !again && slot.previousTrackingId != slot.trackingId;
    if (isNew) {
        slot.previousTrackingId = slot.trackingId;
        // Every channel at least 16, so that no trail is pure black.
        slot.colour = static_cast<uint32_t>(colourSource() | 0x101010);
    }
    // Drawn on a window not yet shown it would be lost; the log cannot wait.
    if (shown_) paintContact(slot, at.x, at.y, isNew || again);
    if (options_.log && !again) logContact(slot, at, isNew);
    slot.lastDrawnX = at.x;
    slot.lastDrawnY = at.y;
}

TouchTracker::WindowPoint TouchTracker::windowPoint(const ContactSlot &slot) const
{
    float sx = slot.latestX * (static_cast<float>(geometry_.screenWidth) / kDeviceSpan) -
               static_cast<float>(geometry_.originX) + static_cast<float>(options_.xOffset);
    float sy = slot.latestY * (static_cast<float>(geometry_.screenHeight) / kDeviceSpan) -
               static_cast<float>(geometry_.originY) + static_cast<float>(options_.yOffset);
    // Held inside the window, which is smaller than the root unless full screen.
    if (sx < 0) sx = 0;
    if (sy < 0) sy = 0;
    if (sx >= static_cast<float>(geometry_.windowWidth))
        sx = static_cast<float>(geometry_.windowWidth - 2);
    if (sy >= static_cast<float>(geometry_.windowHeight))
        sy = static_cast<float>(geometry_.windowHeight - 2);
    return {sx, sy};
}

void TouchTracker::logContact(const ContactSlot &slot, WindowPoint at, bool isNew)
{
    if (logStopped_) return;
    const int written =
        isNew ? fprintf(out_, "New\t%02d\t%08.4f,%08.4f\n", slot.slotNumber, at.x, at.y)
              : fprintf(out_, "\t%02d\t%08.4f,%08.4f\t%08.4f,%08.4f Win:%d,%d:%d,%d\n",
                        slot.slotNumber, at.x, at.y, slot.lastDrawnX, slot.lastDrawnY,
                        geometry_.originX, geometry_.originY, geometry_.rootWidth,
                        geometry_.rootHeight);
    if (written >= 0 && fflush(out_) == 0) return;
    // A closed pipe or a full disk: the test goes on without its log.
    const int errnum = errno;
    logStopped_ = true;
    reportError(err_, "error: could not write the log, logging stopped", errnum);
}

void TouchTracker::paintContact(const ContactSlot &slot, float sx, float sy, bool spot)
{
    canvas_.setForeground(slot.colour);
    if (options_.labels) paintLabel(slot, sx, sy);
    if (spot)
        paintSpot(sx, sy);
    else
        paintTrail(slot, sx, sy);
    if (options_.crossHairs) paintCrossHairs(sx, sy);
    canvas_.flush();
}

void TouchTracker::paintLabel(const ContactSlot &slot, float sx, float sy)
{
    // Ten boxes side by side with a 10-pixel margin at each end of the window.
    const int v = (geometry_.windowWidth - 20) / 10;
    const int bx = labelColumn(slot.trackingId) * v + 10;
    const int by = v / 4;
    canvas_.fillRectangle(bx, by, std::max(v - 2, 1), 12);
    char text[32];
    snprintf(text, sizeof text, "%04d,%04d", static_cast<int>(sx), static_cast<int>(sy));
    const unsigned sum =
        (slot.colour & 0xff) + ((slot.colour >> 8) & 0xff) + ((slot.colour >> 16) & 0xff);
    canvas_.setForeground(sum <= 383 ? geometry_.whitePixel : geometry_.blackPixel);
    canvas_.drawString(bx + 2, by + 11, text, static_cast<int>(strlen(text)));
    canvas_.setForeground(slot.colour);
}

// The spot's corner, in whole pixels.
int TouchTracker::spotCorner(float centre) const
{
    const int half = options_.spotSize / 2;
    return static_cast<int>(centre - static_cast<float>(half));
}

void TouchTracker::paintSpot(float sx, float sy)
{
    const int s = options_.spotSize;
    if (s > 0) canvas_.fillCircle(spotCorner(sx), spotCorner(sy), s);
}

void TouchTracker::paintTrail(const ContactSlot &slot, float sx, float sy)
{
    const int s = options_.spotSize;
    if (s > 0) canvas_.drawCircle(spotCorner(sx), spotCorner(sy), s);
    if (options_.lineWidth > 0) {
        canvas_.setLineWidth(options_.lineWidth);
        canvas_.drawLine(static_cast<int>(sx), static_cast<int>(sy),
                         static_cast<int>(slot.lastDrawnX), static_cast<int>(slot.lastDrawnY));
        canvas_.setLineWidth(0);
    }
}

void TouchTracker::paintCrossHairs(float sx, float sy)
{
    canvas_.setForeground(geometry_.blackPixel);
    canvas_.drawLine(static_cast<int>(sx), static_cast<int>(sy - 1), static_cast<int>(sx),
                     static_cast<int>(sy + 1));
    canvas_.drawLine(static_cast<int>(sx - 1), static_cast<int>(sy), static_cast<int>(sx + 1),
                     static_cast<int>(sy));
}

void TouchTracker::handleFrame(bool deviceFrame)
{
    const int previousActive = activeCount_;
    activeCount_ = 0;
    ContactSlot *drawn = nullptr;
    ContactSlot *active = nullptr;
    for (ContactSlot &slot : slots_) {
        if (slot.trackingId != -1) {
            // The fingers already down at the start wait for the records
            // read with them (logStartContacts).
            if (slot.changeCount > 0 && (shown_ || deviceFrame)) {
                drawContact(slot);
                drawn = &slot;
            }
            active = &slot;
            ++activeCount_;
        }
        slot.changeCount = 0;
    }
    drawStatusLine();
    if (activeCount_ == 1) {
        // A contact that is the only one now (new, or left over when the
        // others lifted) is timed from now, not from an older reference.
        if (previousActive != 1) restartHold(*active);
        if (drawn) trackHold(*drawn);
    }
}

void TouchTracker::restartHold(const ContactSlot &slot)
{
    holdX_ = slot.latestX;
    holdY_ = slot.latestY;
    holdTime_ = clock_.now().tv_sec;
}

void TouchTracker::trackHold(ContactSlot &slot)
{
    const float dx = holdX_ - slot.latestX;
    const float dy = holdY_ - slot.latestY;
    if (dx * dx + dy * dy > kHoldDistanceSquared) restartHold(slot);
}

TouchTracker::Outcome TouchTracker::syncWithDevice()
{
    SlotState state;
    if (slotStateSource && slotStateSource(state)) return applySlotState(state);
    // Nothing better known: the contacts stay as they were.
    handleFrame();
    return Outcome::Continue;
}

TouchTracker::Outcome TouchTracker::applySlotState(const SlotState &state, bool deviceFrame)
{
    // The limit is for slots that hold a contact; the device's current slot
    // past the table is only where records without a slot record would go.
    if (state.contactBeyond >= 0) return slotTooBig(state.contactBeyond);
    if (state.currentSlot > kSlotLimit)
        currentSlot_ = state.currentSlot;
    else if (handleRecord(EV_ABS, ABS_MT_SLOT, state.currentSlot) == Outcome::SlotLimit)
        return Outcome::SlotLimit;
    const int count = std::clamp(state.slotCount, 0, kSlotCount);
    for (int i = 0; i < count; ++i) {
        ContactSlot &slot = slots_[i];
        const int32_t id = state.trackingId[i];
        if (id != slot.trackingId) {
            slot.previousTrackingId = slot.trackingId;
            slot.trackingId = id;
            if (slot.changeCount < UINT8_MAX) ++slot.changeCount;
        }
        const float x = static_cast<float>(state.x[i]);
        const float y = static_cast<float>(state.y[i]);
        if (id != -1 && (slot.latestX != x || slot.latestY != y)) {
            slot.latestX = x;
            slot.latestY = y;
            if (slot.changeCount < UINT8_MAX) ++slot.changeCount;
        }
        if (slot.changeCount > 0) contentChanged_ = true;
    }
    handleFrame(deviceFrame);
    return Outcome::Continue;
}

TouchTracker::Outcome TouchTracker::handleRecord(uint16_t type, uint16_t code, int32_t value)
{
    if (dropping_) {
        if (type != EV_SYN || code != SYN_REPORT) return Outcome::Continue;
        dropping_ = false;
        return syncWithDevice();
    }
    if (type == EV_SYN) return handleSync(code);
    if (type != EV_ABS) return Outcome::Continue;
    if (code == ABS_MT_SLOT) return selectSlot(value);
    if (code == ABS_MT_POSITION_X || code == ABS_MT_POSITION_Y || code == ABS_MT_TRACKING_ID)
        return handleContactRecord(code, value);
    return Outcome::Continue;
}

TouchTracker::Outcome TouchTracker::handleSync(uint16_t code)
{
    if (code == SYN_REPORT) {
        handleFrame();
    } else if (code == SYN_DROPPED && stateReadable_) {
        // Without the device's state the records are still the best guess.
        dropPartialFrame();
        dropping_ = true;
    }
    return Outcome::Continue;
}

TouchTracker::Outcome TouchTracker::selectSlot(int32_t value)
{
    if (value < 0) {
        fprintf(out_, "ERROR - Slot ID [%d] is negative. Exit.\n", value);
        fflush(out_);
        return Outcome::SlotLimit;
    }
    if (value > kSlotLimit) return slotTooBig(value);
    currentSlot_ = value;
    return Outcome::Continue;
}

TouchTracker::Outcome TouchTracker::handleContactRecord(uint16_t code, int32_t value)
{
    if (currentSlot_ > kSlotLimit) {
        // A contact in the device's slot past the table.
        if (code == ABS_MT_TRACKING_ID && value != -1) return slotTooBig(currentSlot_);
        return Outcome::Continue;
    }
    ContactSlot &slot = changing();
    if (code == ABS_MT_POSITION_X) {
        slot.latestX = static_cast<float>(value);
    } else if (code == ABS_MT_POSITION_Y) {
        slot.latestY = static_cast<float>(value);
    } else if (value != slot.trackingId) {
        // The same id again is the same contact, drawn or not.
        slot.previousTrackingId = slot.trackingId;
        slot.trackingId = value;
    }
    return Outcome::Continue;
}

TouchTracker::Outcome TouchTracker::slotTooBig(int32_t slot)
{
    fprintf(out_, "ERROR - Slot ID [%d] too big. ID Limit is %d. Exit.\n", slot, kSlotLimit);
    fflush(out_);
    return Outcome::SlotLimit;
}

ContactSlot &TouchTracker::changing()
{
    ContactSlot &slot = slots_[currentSlot_];
    if (slot.changeCount == 0) frameStart_[currentSlot_] = slot;
    if (slot.changeCount < UINT8_MAX) ++slot.changeCount;
    return slot;
}

void TouchTracker::dropPartialFrame()
{
    // What came of the broken frame before SYN_DROPPED is half a frame: a
    // contact moved in X but not yet in Y would be drawn where it never was.
    for (int i = 0; i < kSlotCount; ++i)
        if (slots_[i].changeCount > 0) slots_[i] = frameStart_[i];
}

TouchTracker::Outcome TouchTracker::handleRead(const void *buffer, long n, int err)
{
    const long size = static_cast<long>(sizeof(input_event));
    if (n >= size) {
        lastInput_ = clock_.now();
        contentChanged_ = true;
        const char *p = static_cast<const char *>(buffer);
        for (long at = 0; at + size <= n; at += size) {
            input_event ev;
            memcpy(&ev, p + at, sizeof ev);
            if (handleRecord(ev.type, ev.code, ev.value) == Outcome::SlotLimit)
                return Outcome::SlotLimit;
        }
        return Outcome::Continue;
    }
    if (n < 0 && err == EAGAIN) return Outcome::Continue;
    fprintf(err_, "expected %d bytes, got %d [errno:%d]\n", static_cast<int>(size),
            static_cast<int>(n), err);
    reportError(err_, "\nError reading", err);
    return Outcome::ReadError;
}

TouchTracker::Outcome TouchTracker::readDevice(int fd)
{
    char buffer[1024];
    errno = 0;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    return handleRead(buffer, static_cast<long>(n), errno);
}

long long TouchTracker::idleMs(const timeval &now) const
{
    // 64-bit: a delay of a few million seconds must not wrap.
    return (static_cast<long long>(now.tv_sec) - lastInput_.tv_sec) * 1000 +
           (static_cast<long long>(now.tv_usec) - lastInput_.tv_usec) / 1000;
}

bool TouchTracker::checkIdleAndHold()
{
    const timeval now = clock_.now();
    if (options_.clearDelay != 0 && idleMs(now) > options_.clearDelay * 1000 && activeCount_ == 0) {
        clearWindow();
        lastInput_ = now;
    }
    if (activeCount_ == 1 && now.tv_sec - holdTime_ > kHoldSeconds) exitFlag_ = true;
    return exitFlag_;
}

int TouchTracker::waitTimeoutMs()
{
    const timeval now = clock_.now();
    long long wait = -1;
    const auto sooner = [&wait](long long ms) {
        ms = std::max(ms, 0LL);
        if (wait < 0 || ms < wait) wait = ms;
    };
    // Each is at least 1 while its condition in checkIdleAndHold is false,
    // so the loop never spins before it comes due.
    if (options_.clearDelay != 0 && activeCount_ == 0 && contentChanged_)
        sooner(options_.clearDelay * 1000 + 1 - idleMs(now));
    if (activeCount_ == 1) {
        const long long nowMs = static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
        sooner((holdTime_ + kHoldSeconds + 1) * 1000 - nowMs);
    }
    return wait < 0 ? -1 : static_cast<int>(std::min<long long>(wait, INT_MAX));
}

namespace
{

// A device position as an int: a float beyond int's range (2147483647 becomes
// 2^31 as a float) must not reach the conversion.
int clampedInt(float v)
{
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

} // namespace

void TouchTracker::printSlotTable(bool csv)
{
    fputs(csv ? "Slot,TrackID,X,Y\n" : "Slot Chg TrackID ...X ...Y oldX oldY ..Colour\n", out_);
    for (const ContactSlot &s : slots_) {
        if (s.changeCount == 0) continue;
        if (csv)
            fprintf(out_, "%d,%d,%d,%d\n", s.slotNumber, s.trackingId, clampedInt(s.latestX),
                    clampedInt(s.latestY));
        else
            fprintf(out_, "  %02d  %02d   %05d %04d %04d %04d %04d %08lx\n", s.slotNumber,
                    s.changeCount, s.trackingId, clampedInt(s.latestX), clampedInt(s.latestY),
                    clampedInt(s.lastDrawnX), clampedInt(s.lastDrawnY),
                    static_cast<unsigned long>(s.colour));
    }
}
