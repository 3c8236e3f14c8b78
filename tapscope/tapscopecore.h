// Tapscope core: options, the device query and the contact tracking and
// drawing decisions. No X here: drawing goes through Canvas and time through
// Clock, so the program and the tests share the same decisions.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

constexpr int kMaxTouches = 40; // shown in the title
constexpr int kSlotLimit = 59;  // highest accepted slot number
constexpr int kSlotCount = kSlotLimit + 1;
constexpr float kDeviceSpan = 4096.0f; // device units across the screen, both ways

// Exit statuses.
enum {
    kExitOk = 0,
    kExitRefused = 1,
    kExitSlotLimit = 2,
    kExitNoDevice = 255,
};

struct TapscopeOptions {
    bool crossHairs = false;
    long long clearDelay = 3; // seconds, 0 = never clear
    bool fullScreen = false;
    long long gridDivisions = 0;
    bool log = false;
    bool labels = false;
    bool report = false;
    int spotSize = 0;
    int lineWidth = 3;
    int xOffset = 0;
    int yOffset = 0;
    int maxTouches = -1; // -1 = not given
};

// "MULTIPLE LABELS " (the text before the first '$').
std::string versionText();

// Reads the options with getopt, stopping at the first non-option. Returns -1
// to go on, with *device the first argument after the options (or null);
// otherwise the exit status (0 after the help, 1 after an option error), the
// help or the error having gone to err.
int parseOptions(int argc, char **argv, TapscopeOptions &options, const char **device, FILE *err);

std::string windowTitle(const TapscopeOptions &options);

// The one place that takes (on = 1) or releases (on = 0) the device.
int grabDevice(int fd, int on);

// Asks the device for its version (which decides acceptance) and, with
// report, prints what it supports on out. 0 when accepted, -1 if not.
int queryDevice(int fd, bool report, FILE *out, FILE *err);

// The device's multi-touch state as the kernel holds it: the current slot
// and, for each slot, its tracking id (-1 when free) and position.
struct SlotState {
    int currentSlot = 0;
    int slotCount = 0;      // slots filled in below, at most kSlotCount
    int contactBeyond = -1; // the lowest slot past the table holding a contact, -1 if none
    int32_t trackingId[kSlotCount];
    int32_t x[kSlotCount];
    int32_t y[kSlotCount];
};

// Reads the state with EVIOCGABS(ABS_MT_SLOT) and EVIOCGMTSLOTS. false when
// the device does not tell it (no multi-touch slots, or the requests refused).
bool readSlotState(int fd, SlotState &state);

// perror's format on a chosen stream.
void reportError(FILE *err, const char *text, int errnum);

// ---------------------------------------------------------------------------
// Drawing and time
// ---------------------------------------------------------------------------

class Canvas
{
public:
    virtual ~Canvas() = default;
    virtual void setForeground(unsigned long pixel) = 0;
    // Solid lines, butt caps, miter joins; width 0 is the thin line.
    virtual void setLineWidth(int width) = 0;
    virtual void fillRectangle(int x, int y, int width, int height) = 0;
    virtual void drawRectangle(int x, int y, int width, int height) = 0;
    virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
    virtual void drawPoint(int x, int y) = 0;
    // The circle inside the square of side diameter at (x, y).
    virtual void fillCircle(int x, int y, int diameter) = 0;
    virtual void drawCircle(int x, int y, int diameter) = 0;
    virtual void drawString(int x, int y, const char *text, int length) = 0;
    virtual int textWidth(const char *text, int length) = 0;
    virtual int fontAscent() = 0;
    virtual int fontDescent() = 0;
    virtual void flush() = 0;
};

class Clock
{
public:
    virtual ~Clock() = default;
    virtual timeval now() = 0;
};

class SystemClock : public Clock
{
public:
    timeval now() override;
};

// What the tracking needs to know of the window and screen.
struct DisplayGeometry {
    int rootWidth = 0;
    int rootHeight = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    int originX = 0; // window's top-left corner in root coordinates
    int originY = 0;
    int windowWidth = 0; // what contacts and labels are kept inside
    int windowHeight = 0;
    unsigned long whitePixel = 0xffffff;
    unsigned long blackPixel = 0;
};

// ---------------------------------------------------------------------------
// Contact tracking (multi-touch protocol B)
// ---------------------------------------------------------------------------

struct ContactSlot {
    uint8_t changeCount = 0;
    uint8_t slotNumber = 0;
    int32_t previousTrackingId = -1;
    int32_t trackingId = -1;
    float lastDrawnX = 0, lastDrawnY = 0; // window pixels
    float latestX = 0, latestY = 0;       // device units
    uint32_t colour = 0;
};

class TouchTracker
{
public:
    enum class Outcome { Continue, SlotLimit, ReadError };

    TouchTracker(const TapscopeOptions &options, DisplayGeometry &geometry, Canvas &canvas,
                 Clock &clock, FILE *out, FILE *err);

    // Every slot free, the hold reference at (0, 0) now.
    void resetContacts();
    // Start of the run: clear the window, input counted from now, then the
    // contacts already on the screen taken from the device. Started before
    // the window is shown (shown false), nothing is drawn until windowShown()
    // (the device's frames are logged all the same), and the contacts found
    // wait for logStartContacts().
    Outcome startRun(bool shown = true);
    // The contacts found at the start that no record has told of since,
    // logged now by the window's origin as it stands: called once the
    // records that were waiting at the start are read. The device's state
    // already held those, and read in order they log where each contact began.
    void logStartContacts();
    // The window is on the screen, where the window manager placed it: drawn
    // afresh with every contact down, and a single one timed from now.
    void windowShown();
    bool shown() const { return shown_; }
    // clearWindow, then the contacts still down in their colours.
    void redrawWindow();

    void clearWindow();
    void drawTextBox(int x, int y, const char *text);
    void drawStatusLine();
    // again: a contact drawn before, drawn where it is now as it was when
    // new (its colour kept, no log line), after a clear.
    void drawContact(ContactSlot &slot, bool again = false);
    // deviceFrame: the end of one of the device's frames, logged even while
    // the window is not shown; false for the contacts found at the start
    // (logStartContacts).
    void handleFrame(bool deviceFrame = true);
    void trackHold(ContactSlot &slot);

    // One read's result: n bytes (or -1 with err set).
    Outcome handleRead(const void *buffer, long n, int err);
    Outcome handleRecord(uint16_t type, uint16_t code, int32_t value);
    // Reads fd (readable, non-blocking) once and handles what came.
    Outcome readDevice(int fd);
    // The idle clear and the hold exit, once per loop; true when the run ends.
    bool checkIdleAndHold();
    // How long the loop may sleep before the idle clear or the hold exit
    // needs it, in milliseconds; -1 when nothing needs the time.
    int waitTimeoutMs();
    // Part of the window was lost (an exposure): drawn again as redrawWindow
    // draws it, the canvas held to the lost part; the idle clear is due too,
    // for the trails lost there.
    void windowExposed();

    // Colours for new contacts; lrand48 unless a test swaps it.
    std::function<long()> colourSource;
    // The device's current contacts (readSlotState on the open device). When
    // unset, or failing at the start of the run, records after an overrun are
    // taken as they come.
    std::function<bool(SlotState &)> slotStateSource;

    const ContactSlot &slot(int n) const { return slots_[n]; }
    int currentSlot() const { return currentSlot_; }
    int activeCount() const { return activeCount_; }
    bool exitFlag() const { return exitFlag_; }

    // Dumps the changed slots (kept for debugging; the run does not call it).
    void printSlotTable(bool csv);

private:
    struct WindowPoint {
        float x, y;
    };
    // Where a contact is drawn: scaled to the screen, moved by the window's
    // place and the offsets, held inside the window.
    WindowPoint windowPoint(const ContactSlot &slot) const;
    // isNew: the contact's "New" line; else the line of a move.
    void logContact(const ContactSlot &slot, WindowPoint at, bool isNew);
    // The drawing of drawContact; spot: a new contact's, or one drawn again.
    void paintContact(const ContactSlot &slot, float sx, float sy, bool spot);
    void paintLabel(const ContactSlot &slot, float sx, float sy);
    int spotCorner(float centre) const;
    void paintSpot(float sx, float sy);
    // The ring and the line from where the contact was drawn last.
    void paintTrail(const ContactSlot &slot, float sx, float sy);
    void paintCrossHairs(float sx, float sy);
    // The steps of handleRecord: a frame's end or an overrun, the slot the
    // next records are for, and a contact's position or tracking id.
    Outcome handleSync(uint16_t code);
    Outcome selectSlot(int32_t value);
    Outcome handleContactRecord(uint16_t code, int32_t value);
    void restartHold(const ContactSlot &slot);
    Outcome slotTooBig(int32_t slot);
    // The current slot about to change: its values as at the last frame end
    // are kept, for an overrun to take the frame's records back.
    ContactSlot &changing();
    void dropPartialFrame();
    // After an overrun's frame end: the device's state, or the frame as it is.
    Outcome syncWithDevice();
    // Releases, starts and moves contacts to match the device, then handles
    // the frame as a frame end would.
    Outcome applySlotState(const SlotState &state, bool deviceFrame = true);
    long long idleMs(const timeval &now) const;

    const TapscopeOptions &options_;
    DisplayGeometry &geometry_;
    Canvas &canvas_;
    Clock &clock_;
    FILE *out_;
    FILE *err_;

    ContactSlot slots_[kSlotCount];
    ContactSlot frameStart_[kSlotCount];
    // Past kSlotLimit only as the device's own, told with its state: a device
    // of more slots last used one there. Nothing is followed there.
    int currentSlot_ = 0;
    int activeCount_ = 0;
    float holdX_ = 0, holdY_ = 0;
    long long holdTime_ = 0; // whole seconds
    timeval lastInput_{};
    // The window may differ from a fresh clear; until it does, the idle clear
    // would draw the same picture again and the loop need not wake for it.
    bool contentChanged_ = false;
    bool exitFlag_ = false;
    // The device told its state at the start, so an overrun can be recovered.
    bool stateReadable_ = false;
    // After an overrun: records up to the next frame end belong to a frame
    // whose start was lost.
    bool dropping_ = false;
    bool shown_ = true;
    // The log could not be written: nothing more is tried.
    bool logStopped_ = false;
};
