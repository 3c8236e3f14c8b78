// Tapscope end to end: a real window under Xvfb (with openbox managing it),
// contacts from the FUSE device, keys through XTest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "childenv.h"
#include "fakeevdev.h"
#include "filetext.h"
#include "procrun.h"
#include "scratchdir.h"
#include "waituntil.h"

// After gtest: X's None macro clashes with a gtest type.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
constexpr Window kNoWindow = 0;
#undef None

namespace
{

using namespace std::chrono_literals;

// The n-th colour (from 1) a fresh, never seeded lrand48 stream gives Tapscope.
unsigned long contactColour(int n)
{
    unsigned short state[3] = {0, 0, 0}; // glibc's lrand48 state before any seeding
    long value = 0;
    for (int i = 0; i < n; ++i)
        value = nrand48(state);
    return (static_cast<unsigned long>(value) | 0x101010) & 0xffffff;
}
unsigned long firstContactColour()
{
    return contactColour(1);
}

// A touch with tracking id `id` at device (2048, 2048), the middle of the
// screen, and its lift.
std::vector<input_event> tapInTheMiddle(int id)
{
    return {FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, id),
            FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
            FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048),
            FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
            FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
            FakeEvdev::event(EV_SYN, SYN_REPORT, 0)};
}

// A program in a whole environment of its own; runProcess() gives it 10 seconds.
ProcSpec spec(const std::vector<std::string> &argv, const std::vector<std::string> &environment)
{
    ProcSpec s;
    s.argv = argv;
    s.environment = environment;
    s.timeoutSeconds = 10;
    return s;
}

class XvfbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0) GTEST_SKIP() << "Tapscope and the FUSE device need root";

        int fds[2];
        ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
        ProcSpec xvfbSpec = spec({"Xvfb", "-displayfd", "3", "-screen", "0", screenSize + "x24",
                                  "-nolisten", "tcp", "-noreset"},
                                 testEnvironment());
        xvfbSpec.fds = {{3, fds[1]}};
        xvfb = std::make_unique<Proc>(xvfbSpec);
        close(fds[1]);
        ASSERT_TRUE(xvfb->started()) << "Xvfb (package xvfb) is needed";
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) == 1) {
            char buf[16];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number";
        display = ":" + number.substr(0, number.find('\n'));
        x = XOpenDisplay(display.c_str());
        ASSERT_NE(x, nullptr);
        // A window of a Tapscope that ends may vanish between two requests
        // about it (BadWindow); Xlib's own handler would end the test.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        if (!withWindowManager) return;

        wm = std::make_unique<Proc>(spec({"openbox", "--sm-disable"}, env(false)));
        ASSERT_TRUE(wm->started()) << "openbox is needed";
        // openbox takes the window-manager selection a little before it serves
        // map requests, and a window mapped in between is never managed: it is
        // ready once it shows a probe window of ours.
        Atom wmSelection = XInternAtom(x, "WM_S0", False);
        ASSERT_TRUE(
            waitUntil([&] { return XGetSelectionOwner(x, wmSelection) != kNoWindow; }, 10s));
        bool managed = false;
        for (int attempt = 0; attempt < 40 && !managed; ++attempt) {
            Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 10, 10, 0, 0, 0);
            XMapWindow(x, probe);
            XFlush(x);
            managed = waitUntil([&] { return viewable(probe); }, 500ms);
            XDestroyWindow(x, probe);
            XSync(x, False);
        }
        ASSERT_TRUE(managed) << "openbox manages no window";
    }

    void TearDown() override
    {
        tapscope.reset();
        if (x) XCloseDisplay(x);
        for (std::unique_ptr<Proc> *p : {&wm, &xvfb}) {
            if (*p && (*p)->running()) {
                (*p)->kill(SIGTERM);
                (*p)->finish(5);
            }
            p->reset();
        }
    }

    std::vector<std::string> env(bool shim)
    {
        std::map<std::string, std::string> vars{{"DISPLAY", display}};
        if (shim) {
            vars["LD_PRELOAD"] = GRAB_SHIM;
            vars["TAPSCOPE_GRAB_LOG"] = grabLog;
            vars["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        }
        return testEnvironment(vars);
    }

    // redirections: the shell's, applied to Tapscope itself (">&-"); fds:
    // (Tapscope's descriptor, ours) in place of its standard ones.
    void startTapscope(const std::vector<std::string> &args, const std::string &redirections = "",
                       const std::vector<std::pair<int, int>> &fds = {})
    {
        std::vector<std::string> argv{TAPSCOPE_BIN};
        if (!redirections.empty())
            argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" " + redirections, TAPSCOPE_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcSpec s = spec(argv, env(true));
        s.fds = fds;
        tapscope = std::make_unique<Proc>(s);
        ASSERT_TRUE(tapscope->started());
    }

    Window findWindow(Window w, const std::string &prefix)
    {
        char *name = nullptr;
        if (XFetchName(x, w, &name) && name) {
            const bool match = std::string(name).rfind(prefix, 0) == 0;
            XFree(name);
            if (match) return w;
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        Window found = kNoWindow;
        if (XQueryTree(x, w, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && found == kNoWindow; ++i)
                found = findWindow(children[i], prefix);
            if (children) XFree(children);
        }
        return found;
    }

    std::string windowName(Window w)
    {
        char *name = nullptr;
        std::string result;
        if (XFetchName(x, w, &name) && name) {
            result = name;
            XFree(name);
        }
        return result;
    }

    bool viewable(Window w)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
    }

    void origin(Window w, int &ox, int &oy)
    {
        Window child;
        XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &ox, &oy, &child);
    }

    unsigned long pixel(int px, int py)
    {
        XImage *image = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
        if (!image) return ~0UL;
        unsigned long value = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return value;
    }

    // Waits for Tapscope's window to be shown, placed and settled; returns it,
    // or kNoWindow with the step that never came in `failure`. The bounds are
    // generous: a loaded machine starts, maps and places windows slowly.
    Window awaitWindow(int &ox, int &oy)
    {
        Window w = kNoWindow;
        waitUntil(
            [&] {
                return (w = findWindow(DefaultRootWindow(x), "Touch Test")) != kNoWindow ||
                       !tapscope->running();
            },
            30s);
        if (w == kNoWindow) {
            failure = "no Tapscope window appeared";
            if (!tapscope->running()) failure += "; Tapscope ended: " + tapscope->outSoFar();
            return kNoWindow;
        }
        // A map request that reached openbox while it was still starting is
        // never served; asking again from here is harmless once it is mapped.
        bool shown = false;
        for (int attempt = 0; attempt < 4 && !shown && tapscope->running(); ++attempt) {
            if (attempt > 0) {
                XMapWindow(x, w);
                XFlush(x);
            }
            shown =
                waitUntil([&] { return viewable(w) || !tapscope->running(); }, 5s) && viewable(w);
        }
        if (!shown) {
            failure = tapscope->running() ? "Tapscope's window was never mapped"
                                          : "Tapscope ended before its window was shown";
            failure += std::string(" (openbox ") + (wm->running() ? "running" : "gone") + ": " +
                       wm->errSoFar() + ")";
            return kNoWindow;
        }
        // The window manager moves it after mapping; wait until it stays put,
        // then give Tapscope's loop time to take the new origin.
        int lastX = -1, lastY = -1, still = 0;
        const bool settled = waitUntil(
            [&] {
                origin(w, ox, oy);
                still = (ox == lastX && oy == lastY) ? still + 1 : 0;
                lastX = ox;
                lastY = oy;
                return still >= 15;
            },
            20s, 20ms); // still for 15 looks 20 ms apart
        std::this_thread::sleep_for(200ms);
        if (!settled) failure = "Tapscope's window never came to rest";
        return settled ? w : kNoWindow;
    }

    void screenshot(const std::string &name)
    {
        runProcess(spec({"import", "-display", display, "-window", "root",
                         std::string(SCREENSHOT_DIR) + "/" + name},
                        testEnvironment()));
    }

    // The window's size and what it shows, read from the server.
    void size(Window w, int &width, int &height)
    {
        XWindowAttributes a;
        XGetWindowAttributes(x, w, &a);
        width = a.width;
        height = a.height;
    }
    // Voluntary context switches of the process so far: one for each time it slept.
    long wakeups(pid_t pid)
    {
        std::istringstream status(readFile(format("/proc/%d/status", static_cast<int>(pid))));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        return -1;
    }

    std::string screenSize = "1024x768";
    bool withWindowManager = true; // openbox
    std::string failure;
    ScratchDir scratch{"tapscope-xvfb"};
    const std::string grabLog = scratch.file("grab.log");
    std::string display;
    Display *x = nullptr;
    std::unique_ptr<Proc> xvfb;
    std::unique_ptr<Proc> wm;
    std::unique_ptr<Proc> tapscope;
};

TEST_F(XvfbTest, DrawsContactsAndEndsOnEscape)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    // -d 0: the trail stays until Escape, however slow the checks.
    startTapscope({"-M", "10", "-s", "9", "-l", "-d", "0", dev.path()});
    int ox = 0, oy = 0;
    Window w = awaitWindow(ox, oy);
    ASSERT_NE(w, kNoWindow) << failure << "; Tapscope: " << tapscope->finish(0).err;
    EXPECT_EQ(windowName(w), "Touch Test - this device is configured to detect 10 touches out of "
                             "a maximum of 40 touches.");
    ASSERT_TRUE(dev.grabbed());

    // Device (2048, 2048) is the middle of the 1024 x 768 screen, wherever the
    // window manager put the window; then a move to (3072, 2048) and a lift,
    // so that no hold ends the run.
    dev.queue(
        {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 3072), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
         FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    const unsigned long colour = firstContactColour();
    EXPECT_TRUE(waitUntil([&] { return pixel(640, 384) == colour; }, 3s)) // the joining line
        << std::hex << "pixel " << pixel(640, 384) << " expected " << colour;
    // Each log line is out while Tapscope still runs, not when it ends.
    EXPECT_TRUE(
        waitUntil([&] { return tapscope->outSoFar().find(" Win:") != std::string::npos; }, 3s))
        << tapscope->outSoFar();
    EXPECT_EQ(pixel(512, 384), colour);         // the spot where it began
    EXPECT_EQ(pixel(512 - 10, 384), 0xffffffu); // 9 pixels across, not more
    EXPECT_EQ(pixel(640, 384 + 3), 0xffffffu);  // the line is 3 pixels wide
    EXPECT_EQ(pixel(768 + 5, 384), colour);     // the outline where it ended
    EXPECT_EQ(pixel(768 + 2, 384), 0xffffffu);  // ... which is not filled
    screenshot("tapscope_contact.png");

    runProcess(spec({"xdotool", "mousemove", "512", "384", "key", "Escape"}, env(false)));
    ProcResult r = tapscope->finish(5);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const float sx = 512.0f - static_cast<float>(ox), sy = 384.0f - static_cast<float>(oy);
    EXPECT_EQ(r.out, format("New\t00\t%08.4f,%08.4f\n", sx, sy) +
                         format("\t00\t%08.4f,%08.4f\t%08.4f,%08.4f Win:%d,%d:1024,768\n",
                                sx + 256.0f, sy, sx, sy, ox, oy));

    // Escape ends the process at once; closing the file is what releases the grab.
    EXPECT_EQ(readFile(grabLog), "EVIOCGRAB 1 -> 0\n");
    EXPECT_TRUE(waitUntil([&] { return dev.openCount() == 0; }, 2s));
    EXPECT_FALSE(dev.grabbed());
}

TEST_F(XvfbTest, SlotAboveTheLimitEndsWithStatusTwo)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({dev.path()});
    int ox, oy;
    ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
        << failure << "; Tapscope: " << tapscope->finish(0).err;
    dev.queue(EV_ABS, ABS_MT_SLOT, 60);
    ProcResult r = tapscope->finish(5);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "ERROR - Slot ID [60] too big. ID Limit is 59. Exit.\n");
    EXPECT_TRUE(waitUntil([&] { return dev.openCount() == 0; }, 2s));
}

TEST_F(XvfbTest, IdleWithoutWakeupsYetAKeyIsSeenAtOnce)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-d", "0", dev.path()}); // nothing ever needs the time
    int ox, oy;
    ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
        << failure << "; Tapscope: " << tapscope->finish(0).err;
    const long before = wakeups(tapscope->pid());
    std::this_thread::sleep_for(1s);
    const long after = wakeups(tapscope->pid());
    ASSERT_GE(before, 0);
    EXPECT_LE(after - before, 2) << "Tapscope woke while idle";

    // The key wakes it by itself: with nothing on the device it would
    // otherwise wait for ever.
    runProcess(spec({"xdotool", "mousemove", "512", "384", "key", "q"}, env(false)));
    ProcResult r = tapscope->finish(2);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
}

TEST_F(XvfbTest, IdleClearAndHoldExitStillComeWithoutInput)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-d", "1", "-s", "9", dev.path()});
    int ox, oy;
    ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
        << failure << "; Tapscope: " << tapscope->finish(0).err;
    // A touch and a lift in the middle; the spot goes with the clear 1 s later.
    dev.queue(tapInTheMiddle(1));
    const unsigned long colour = firstContactColour();
    ASSERT_TRUE(waitUntil([&] { return pixel(512, 384) == colour; }, 3s));
    EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) == 0xffffffu; }, 3s));

    // One finger put down and held: the run ends after 4 whole seconds.
    const auto held = std::chrono::steady_clock::now();
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 2),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1000),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1000),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    ProcResult r = tapscope->finish(8);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - held).count(), 3.9);
    EXPECT_EQ(readFile(grabLog), "EVIOCGRAB 1 -> 0\nEVIOCGRAB 0 -> 0\n"); // a normal end
}

TEST_F(XvfbTest, ReleaseLostInAnOverrunStillLetsTheWindowClear)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-d", "1", "-s", "9", dev.path()});
    int ox, oy;
    ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
        << failure << "; Tapscope: " << tapscope->finish(0).err;
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    const unsigned long colour = firstContactColour();
    ASSERT_TRUE(waitUntil([&] { return pixel(512, 384) == colour; }, 3s));

    // The lift is lost; the reader gets SYN_DROPPED and the end of a frame.
    dev.overrun({FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
                 FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2100),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    // No contact is left: the idle clear comes after 1 s, and no hold ends the run.
    EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) == 0xffffffu; }, 3s))
        << "the contact is still taken as down";
    EXPECT_TRUE(tapscope->running());

    runProcess(spec({"xdotool", "mousemove", "100", "300", "key", "Escape"}, env(false)));
    ProcResult r = tapscope->finish(5);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// Fingers down before Tapscope opens the device: no record tells of them, and
// the run starts before openbox has placed the window. Each is drawn in its
// colour at its point once the window shows, and logged at once by the origin
// the window was made at, (2, 30).
TEST_F(XvfbTest, FingersAlreadyDownAtTheStartAreDrawnWhereTheWindowWasPlaced)
{
    struct Finger {
        int slot, x, y;       // device units
        int screenX, screenY; // where that is on the 1024 x 768 screen
    };
    struct Row {
        const char *name;
        int slotMaximum;
        int currentSlot;
        std::vector<Finger> down;
    };
    const std::vector<Row> rows = {
        {"one finger", 59, 0, {{0, 2048, 2048, 512, 384}}},
        {"three fingers, one in the last slot",
         59,
         59,
         {{0, 1024, 1024, 256, 192}, {5, 2048, 3072, 512, 576}, {59, 3072, 1024, 768, 192}}},
        {"none, a device of 64 slots whose current slot is 61", 63, 61, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        FakeEvdevDescription d = FakeEvdevDescription::touchScreen();
        d.axes[ABS_MT_SLOT].maximum = row.slotMaximum;
        FakeEvdev dev(d);
        ASSERT_TRUE(dev.mounted());
        std::vector<input_event> state;
        int id = 0;
        for (const Finger &f : row.down)
            for (const input_event &ev : {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, f.slot),
                                          FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, ++id),
                                          FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, f.x),
                                          FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, f.y)})
                state.push_back(ev);
        state.push_back(FakeEvdev::event(EV_ABS, ABS_MT_SLOT, row.currentSlot));
        dev.changeState(state);

        // Drawn in slot order: the n-th finger has the n-th colour.
        const auto colourOf = [](size_t n) { return contactColour(static_cast<int>(n) + 1); };
        const auto fingerDrawn = [&](size_t n) {
            const Finger &f = row.down[n];
            return waitUntil([&] { return pixel(f.screenX, f.screenY) == colourOf(n); }, 1s);
        };
        const auto drawn = [&] {
            for (size_t n = 0; n < row.down.size(); ++n)
                if (!fingerDrawn(n)) return false;
            return true;
        };
        int ox = 0, oy = 0;
        for (int attempt = 1;; ++attempt) {
            unlink(grabLog.c_str());
            startTapscope({"-l", "-d", "0", "-s", "9", dev.path()});
            const bool shown = awaitWindow(ox, oy) != kNoWindow;
            if (shown && drawn()) break;
            // One finger resting ends the run by the hold 4 s after the start,
            // shown or not, and a loaded machine's window manager may show the
            // window later than that: a start that ended so is tried again.
            const bool held = row.down.size() == 1 && attempt < 3 && !tapscope->running();
            if (!held) {
                ASSERT_TRUE(shown) << failure << "; Tapscope: " << tapscope->finish(0).err;
                break; // the checks below say what is not drawn
            }
            const ProcResult ended = tapscope->finish(0);
            if (ended.status != 0 || !ended.err.empty()) break; // and how it ended
            ASSERT_TRUE(waitUntil(
                [&] { return findWindow(DefaultRootWindow(x), "Touch Test") == kNoWindow; }, 5s));
        }
        std::string news;
        for (size_t n = 0; n < row.down.size(); ++n) {
            const Finger &f = row.down[n];
            EXPECT_TRUE(fingerDrawn(n))
                << std::hex << "slot " << f.slot << ": pixel " << pixel(f.screenX, f.screenY)
                << " expected " << colourOf(n);
            news += format("New\t%02d\t%08.4f,%08.4f\n", f.slot, static_cast<float>(f.screenX - 2),
                           static_cast<float>(f.screenY - 30));
        }
        EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar() == news; }, 1s))
            << tapscope->outSoFar() << "expected\n"
            << news;
        screenshot(format("tapscope_down_at_start_%zu.png", row.down.size()));

        ProcResult r;
        if (row.down.size() == 1) {
            // One finger resting: the hold ends the run, normally.
            r = tapscope->finish(10);
            EXPECT_EQ(readFile(grabLog), "EVIOCGRAB 1 -> 0\nEVIOCGRAB 0 -> 0\n");
        } else {
            if (row.down.empty()) {
                // Running still; a tap in slot 0 is drawn as usual.
                EXPECT_TRUE(tapscope->running());
                std::vector<input_event> tap = tapInTheMiddle(1);
                tap.insert(tap.begin(), FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0));
                dev.queue(tap);
                EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) == contactColour(1); }, 3s));
            } else {
                // The finger in the device's current slot moves: followed.
                dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 3584),
                           FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
                EXPECT_TRUE(waitUntil([&] { return pixel(832, 192) == contactColour(3); }, 3s))
                    << "the finger down at the start was not followed";
            }
            runProcess(spec({"xdotool", "mousemove", "100", "300", "key", "Escape"}, env(false)));
            r = tapscope->finish(5);
        }
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.substr(0, news.size()), news);
        unlink(grabLog.c_str());
        // The next row finds its own window.
        EXPECT_TRUE(waitUntil(
            [&] { return findWindow(DefaultRootWindow(x), "Touch Test") == kNoWindow; }, 5s));
    }
}

TEST_F(XvfbTest, DeviceRefusingTheSlotQueryRunsAsBefore)
{
    FakeEvdevDescription d = FakeEvdevDescription::touchScreen();
    d.mtSlotsError = ENOTTY;
    FakeEvdev dev(d);
    ASSERT_TRUE(dev.mounted());
    dev.changeState({FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1)});
    startTapscope({"-l", "-d", "0", dev.path()});
    int ox, oy;
    ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
        << failure << "; Tapscope: " << tapscope->finish(0).err;
    dev.overrun({});
    dev.queue(tapInTheMiddle(2));
    EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar().rfind("New\t00\t", 0) == 0; }, 3s))
        << tapscope->outSoFar();
    runProcess(spec({"xdotool", "mousemove", "100", "300", "key", "Escape"}, env(false)));
    ProcResult r = tapscope->finish(5);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(XvfbTest, MovedWindowIsClearedAndContactsFollowItsOrigin)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-d", "0", "-s", "9", dev.path()});
    int ox, oy;
    Window w = awaitWindow(ox, oy);
    ASSERT_NE(w, kNoWindow) << failure << "; Tapscope: " << tapscope->finish(0).err;
    const unsigned long colour = firstContactColour();
    // A spot at screen (512, 384), drawn and lifted.
    dev.queue(tapInTheMiddle(1));
    ASSERT_TRUE(waitUntil([&] { return pixel(512, 384) == colour; }, 3s));
    const int spotX = 512 - ox, spotY = 384 - oy; // in the window
    // Two fingers that stay down, at screen (256, 192) and (768, 192).
    dev.queue(
        {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 2),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1024),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 2), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 3),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 3072),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0)});
    ASSERT_TRUE(waitUntil([&] { return pixel(768, 192) == contactColour(3); }, 3s));
    // Half of the next frame is read before the move: slot 2's X without its Y.
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 2),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048)});
    ASSERT_TRUE(waitUntil([&] { return dev.unread() == 0; }, 3s));

    XMoveWindow(x, w, ox + 40, oy + 25);
    XFlush(x);
    int nx = ox, ny = oy;
    ASSERT_TRUE(waitUntil(
        [&] {
            origin(w, nx, ny);
            return nx != ox || ny != oy;
        },
        5s));
    // The server moved the picture with the window; Tapscope clears it.
    EXPECT_TRUE(waitUntil([&] { return pixel(nx + spotX, ny + spotY) == 0xffffffu; }, 3s))
        << "the old spot is still shown after the move";
    // The status line is drawn again: its box's black outline at (1, 2).
    EXPECT_TRUE(waitUntil([&] { return pixel(nx + 1, ny + 8) == 0; }, 3s));
    // The fingers still down are drawn again where they are.
    EXPECT_TRUE(waitUntil([&] { return pixel(256, 192) == contactColour(2); }, 3s))
        << "a finger still down is gone after the move";
    EXPECT_EQ(pixel(768, 192), contactColour(3)) << "not where its last frame end put it";
    // The frame's end: the line starts where the contact was drawn again.
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0), FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0)});
    EXPECT_TRUE(waitUntil([&] { return pixel(640, 192) == contactColour(3); }, 3s));

    // A new contact at the middle of the screen lands there, by the new origin.
    dev.queue(tapInTheMiddle(2));
    EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) != 0xffffffu; }, 3s));
    screenshot("tapscope_moved.png");
}

// A window put over Tapscope's and taken away: the server gives back the
// uncovered part blank, and the contacts still down there come back in it,
// with the status line; a spot left outside it is kept.
TEST_F(XvfbTest, ContactsStillDownComeBackWhenTheWindowIsUncovered)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-d", "0", "-s", "9", dev.path()});
    int ox, oy;
    ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
        << failure << "; Tapscope: " << tapscope->finish(0).err;
    // Two fingers that stay down, at screen (512, 384) and (256, 192) (no hold
    // with two), and a tap at (768, 576) that leaves its spot.
    dev.queue(
        {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 2),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1024),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 2), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 3),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 3072),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 3072), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
         FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    ASSERT_TRUE(waitUntil([&] { return pixel(768, 576) == contactColour(3); }, 3s));
    ASSERT_EQ(pixel(512, 384), contactColour(1));
    ASSERT_EQ(pixel(256, 192), contactColour(2));
    const int statusX = ox + 1, statusY = oy + 8; // the status box's black outline
    ASSERT_EQ(pixel(statusX, statusY), 0u);

    // Over the top-left of Tapscope's window to (600, 450); openbox leaves an
    // override-redirect window where it is put.
    XSetWindowAttributes over{};
    over.override_redirect = True;
    over.background_pixel = 0x00ff00;
    const Window cover =
        XCreateWindow(x, DefaultRootWindow(x), ox, oy, 600 - ox, 450 - oy, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &over);
    XMapRaised(x, cover);
    XFlush(x);
    ASSERT_TRUE(waitUntil([&] { return pixel(512, 384) == 0x00ff00u; }, 3s));
    ASSERT_EQ(pixel(256, 192), 0x00ff00u);
    XDestroyWindow(x, cover);
    XFlush(x);
    EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) == contactColour(1); }, 3s))
        << std::hex << "pixel " << pixel(512, 384) << " expected " << contactColour(1);
    EXPECT_TRUE(waitUntil([&] { return pixel(256, 192) == contactColour(2); }, 3s))
        << std::hex << "pixel " << pixel(256, 192) << " expected " << contactColour(2);
    EXPECT_TRUE(waitUntil([&] { return pixel(statusX, statusY) == 0; }, 3s))
        << "the status line is not drawn again";
    EXPECT_EQ(pixel(768, 576), contactColour(3)) << "the spot outside was cleared";
    screenshot("tapscope_uncovered.png");
    EXPECT_TRUE(tapscope->running());
}

// A log read by a pipe that closes (Tapscope -l | head -c 200): the writes
// fail, the logging stops with a word on standard error, and the test goes on
// until Escape.
TEST_F(XvfbTest, ClosedLogPipeStopsTheLogNotTheTest)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    int log[2];
    ASSERT_EQ(pipe2(log, O_CLOEXEC), 0);
    startTapscope({"-l", "-d", "0", "-s", "9", dev.path()}, "", {{1, log[1]}});
    close(log[1]);
    int ox, oy;
    const Window w = awaitWindow(ox, oy);
    ASSERT_NE(w, kNoWindow) << failure << "; Tapscope: " << tapscope->finish(0).err;
    dev.queue(tapInTheMiddle(1));
    std::string logged;
    ASSERT_TRUE(waitUntil(
        [&] {
            pollfd p{log[0], POLLIN, 0};
            char buf[256];
            ssize_t n = 0;
            if (poll(&p, 1, 0) == 1 && (n = read(log[0], buf, sizeof buf)) > 0)
                logged.append(buf, static_cast<size_t>(n));
            return logged.find('\n') != std::string::npos;
        },
        3s))
        << logged;
    EXPECT_EQ(logged.rfind("New\t00\t", 0), 0u) << logged;
    close(log[0]);

    // A move and more taps: each would be logged.
    dev.queue(
        {FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 2),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1024),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1100), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
         FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    dev.queue(tapInTheMiddle(3));
    EXPECT_TRUE(waitUntil([&] { return dev.unread() == 0; }, 3s));
    EXPECT_TRUE(waitUntil(
        [&] {
            return tapscope->errSoFar().find('\n') != std::string::npos || !tapscope->running();
        },
        3s));
    EXPECT_TRUE(tapscope->running()) << "Tapscope ended at the closed pipe";
    EXPECT_TRUE(viewable(w)) << "the window is gone";
    // Still drawing: the second tap's spot at screen (256, 192).
    EXPECT_TRUE(waitUntil([&] { return pixel(256, 192) == contactColour(2); }, 3s));

    runProcess(spec({"xdotool", "mousemove", "512", "384", "key", "Escape"}, env(false)));
    ProcResult r = tapscope->finish(5);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "error: could not write the log, logging stopped: Broken pipe\n"); // said once
}

// A closed standard descriptor is not taken by the device or the X
// connection: the log written there would go into it.
TEST_F(XvfbTest, ClosedStandardDescriptorsAreNotTakenByWhatTapscopeOpens)
{
    struct Row {
        const char *redirections;
        std::vector<int> closed;
    };
    const std::vector<Row> rows = {
        {">&-", {1}},
        {"2>&-", {2}},
        {"<&- >&-", {0, 1}},
        {"<&- >&- 2>&-", {0, 1, 2}},
    };
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.redirections);
        startTapscope({"-l", "-r", "-d", "0", "-s", "9", dev.path()}, row.redirections);
        int ox, oy;
        ASSERT_NE(awaitWindow(ox, oy), kNoWindow)
            << failure << "; Tapscope: " << tapscope->finish(0).err;
        const std::string fds = format("/proc/%d/fd/", static_cast<int>(tapscope->pid()));
        const auto target = [&](int fd) {
            char link[4096];
            const ssize_t n = readlink((fds + std::to_string(fd)).c_str(), link, sizeof link);
            return n < 0 ? std::string() : std::string(link, static_cast<size_t>(n));
        };
        for (int fd : row.closed)
            EXPECT_EQ(target(fd), "/dev/null") << "descriptor " << fd;
        // The log goes nowhere, and the X connection still serves the drawing.
        dev.queue(tapInTheMiddle(1));
        EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) == contactColour(1); }, 3s));
        runProcess(spec({"xdotool", "mousemove", "100", "300", "key", "Escape"}, env(false)));
        ProcResult r = tapscope->finish(5);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(waitUntil(
            [&] { return findWindow(DefaultRootWindow(x), "Touch Test") == kNoWindow; }, 5s));
    }
}

// In place of openbox the test is the window manager: it takes Tapscope's
// map request and answers it as some managers do.
class XvfbOwnManagerTest : public XvfbTest
{
protected:
    void SetUp() override
    {
        withWindowManager = false;
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        XSelectInput(x, DefaultRootWindow(x), SubstructureRedirectMask);
        XSync(x, False);
    }

    // The window Tapscope asks to have mapped, or kNoWindow.
    Window awaitMapRequest()
    {
        Window w = kNoWindow;
        waitUntil(
            [&] {
                while (XPending(x)) {
                    XEvent ev;
                    XNextEvent(x, &ev);
                    if (ev.type == MapRequest) w = ev.xmaprequest.window;
                }
                return w != kNoWindow || !tapscope->running();
            },
            30s);
        return w;
    }
};

// A manager that never maps the window: no exposure ever comes, and every
// frame is logged all the same.
TEST_F(XvfbOwnManagerTest, WindowNeverShownStillLogsEveryFrame)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-l", "-d", "0", dev.path()});
    ASSERT_NE(awaitMapRequest(), kNoWindow) << "Tapscope: " << tapscope->finish(0).err;
    // After the run's start, which reads the device's state.
    ASSERT_TRUE(waitUntil([&] { return dev.polled(); }, 10s));
    dev.queue(
        {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 3072), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 2),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1024),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1), FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024),
         FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    // By the origin the window was made at, (2, 30): nothing has moved it.
    const std::string logged = "New\t00\t510.0000,354.0000\n"
                               "\t00\t766.0000,354.0000\t510.0000,354.0000 Win:2,30:1024,768\n"
                               "New\t01\t254.0000,162.0000\n"
                               "\t00\t766.0000,162.0000\t766.0000,354.0000 Win:2,30:1024,768\n";
    EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar() == logged; }, 3s))
        << tapscope->outSoFar();
    // Slot 0 rests alone: the hold ends the run, unshown as it is.
    ProcResult r = tapscope->finish(10);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, logged);
}

// Fingers down at the start under a manager that never shows the window: each
// is logged at once, by the origin the window was made at; the one finger
// resting alone ends the run by its hold, with its log.
TEST_F(XvfbOwnManagerTest, FingerDownAtTheStartIsLoggedThoughTheWindowNeverShows)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    dev.changeState({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0),
                     FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1),
                     FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
                     FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048)});
    startTapscope({"-l", "-d", "0", dev.path()});
    const Window w = awaitMapRequest();
    ASSERT_NE(w, kNoWindow) << "Tapscope: " << tapscope->finish(0).err;
    const std::string logged = "New\t00\t510.0000,354.0000\n";
    EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar() == logged; }, 5s))
        << tapscope->outSoFar();
    ProcResult r = tapscope->finish(15);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, logged);
    EXPECT_FALSE(viewable(w));
}

// Ten fingers down at the start and a manager that maps the window late: each
// is logged before the window shows, where the window was made; drawn at its
// point once it shows; and its first move is logged from where it was drawn.
TEST_F(XvfbOwnManagerTest, TenFingersDownAtTheStartAreLoggedBeforeALateWindowShows)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    // Finger n at device (600 + 300 n, 1024 + 200 n): screen (150 + 75 n, 192 + 37.5 n),
    // inside the window wherever it is put below.
    std::vector<input_event> state;
    for (int n = 0; n < 10; ++n)
        for (const input_event &ev : {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, n),
                                      FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 100 + n),
                                      FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 600 + 300 * n),
                                      FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024 + 200 * n)})
            state.push_back(ev);
    dev.changeState(state);
    startTapscope({"-l", "-d", "0", "-s", "9", dev.path()});
    const Window w = awaitMapRequest();
    ASSERT_NE(w, kNoWindow) << "Tapscope: " << tapscope->finish(0).err;
    const auto screenX = [](int n) { return 150.0f + 75.0f * static_cast<float>(n); };
    const auto screenY = [](int n) { return 192.0f + 37.5f * static_cast<float>(n); };
    std::string news;
    for (int n = 0; n < 10; ++n)
        news += format("New\t%02d\t%08.4f,%08.4f\n", n, screenX(n) - 2, screenY(n) - 30);
    EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar() == news; }, 5s))
        << tapscope->outSoFar() << "expected\n"
        << news;
    ASSERT_FALSE(viewable(w));

    // Shown late, in a frame 100 right and 80 down.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
    const Window frame =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 80, a.width, a.height, 0, 0, 0);
    XReparentWindow(x, w, frame, 0, 0);
    XMapWindow(x, w);
    XMapWindow(x, frame);
    XFlush(x);
    ASSERT_TRUE(waitUntil([&] { return viewable(w); }, 5s));
    for (int n = 0; n < 10; ++n) {
        const int px = static_cast<int>(screenX(n)), py = static_cast<int>(screenY(n));
        EXPECT_TRUE(waitUntil([&] { return pixel(px, py) == contactColour(n + 1); }, 3s))
            << std::hex << "finger " << n << ": pixel " << pixel(px, py) << " expected "
            << contactColour(n + 1);
    }
    screenshot("tapscope_ten_down_at_start.png");

    // Each moves 100 device units right: its line starts where it was drawn.
    std::vector<input_event> moves;
    std::string moved;
    for (int n = 0; n < 10; ++n) {
        moves.push_back(FakeEvdev::event(EV_ABS, ABS_MT_SLOT, n));
        moves.push_back(FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 700 + 300 * n));
        moved += format("\t%02d\t%08.4f,%08.4f\t%08.4f,%08.4f Win:100,80:1024,768\n", n,
                        screenX(n) + 25 - 100, screenY(n) - 80, screenX(n) - 100, screenY(n) - 80);
    }
    moves.push_back(FakeEvdev::event(EV_SYN, SYN_REPORT, 0));
    dev.queue(moves);
    EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar() == news + moved; }, 3s))
        << tapscope->outSoFar() << "expected\n"
        << news + moved;

    runProcess(spec({"xdotool", "mousemove", "512", "384", "key", "Escape"}, env(false)));
    ProcResult r = tapscope->finish(5);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, news + moved);
}

// The window asks for its place and size, so that a manager such as twm does
// not have the user place it.
TEST_F(XvfbOwnManagerTest, WindowAsksForItsPlaceAndSize)
{
    struct Row {
        std::vector<std::string> options;
        int x, y, width, height;
    };
    const std::vector<Row> rows = {
        {{}, 2, 30, 1020, 708},
        {{"-f"}, 0, 0, 1024, 768},
    };
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.options.empty() ? "windowed" : "full screen");
        std::vector<std::string> args = row.options;
        args.push_back(dev.path());
        startTapscope(args);
        const Window w = awaitMapRequest();
        ASSERT_NE(w, kNoWindow) << "Tapscope: " << tapscope->finish(0).err;
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(x, w, &hints, &supplied)) << "no WM_NORMAL_HINTS";
        // twm's default configuration places by hand what gives no USPosition.
        EXPECT_EQ(hints.flags & (USPosition | PPosition | PSize), USPosition | PPosition | PSize);
        EXPECT_EQ(hints.x, row.x);
        EXPECT_EQ(hints.y, row.y);
        EXPECT_EQ(hints.width, row.width);
        EXPECT_EQ(hints.height, row.height);
        tapscope->kill(SIGTERM);
        tapscope->finish(5);
        EXPECT_TRUE(waitUntil([&] { return dev.openCount() == 0; }, 5s));
    }
}

// A manager that puts the window into a frame 100 right and 80 down and says
// nothing (no ConfigureNotify): only the first exposure tells where it is.
TEST_F(XvfbOwnManagerTest, WindowReparentedWithoutAConfigureIsPlacedAtItsFirstExposure)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    // Two fingers down at the start (one alone would end the run by its hold).
    dev.changeState(
        {FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 0), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 1),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 2048),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 2048),
         FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1), FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 2),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 1024),
         FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 1024)});
    startTapscope({"-l", "-d", "0", "-s", "9", dev.path()});
    const Window w = awaitMapRequest();
    ASSERT_NE(w, kNoWindow) << "Tapscope: " << tapscope->finish(0).err;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, w, &a));
    const Window frame =
        XCreateSimpleWindow(x, DefaultRootWindow(x), 100, 80, a.width, a.height, 0, 0, 0);
    XReparentWindow(x, w, frame, 0, 0);
    XMapWindow(x, w);
    XMapWindow(x, frame);
    XFlush(x);
    int ox = 0, oy = 0;
    EXPECT_TRUE(waitUntil(
        [&] {
            origin(w, ox, oy);
            return viewable(w);
        },
        5s));
    EXPECT_EQ(ox, 100);
    EXPECT_EQ(oy, 80);
    // Each finger at its point of the screen, logged at the start by the
    // origin the window was made at.
    EXPECT_TRUE(waitUntil([&] { return pixel(512, 384) == contactColour(1); }, 3s))
        << std::hex << "pixel " << pixel(512, 384) << " expected " << contactColour(1);
    EXPECT_EQ(pixel(256, 192), contactColour(2));
    const std::string logged = "New\t00\t510.0000,354.0000\n"
                               "New\t01\t254.0000,162.0000\n";
    EXPECT_TRUE(waitUntil([&] { return tapscope->outSoFar() == logged; }, 1s))
        << tapscope->outSoFar();
    screenshot("tapscope_reparented.png");
    // One finger lifts; the other's hold ends the run.
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_SLOT, 1),
               FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    ProcResult r = tapscope->finish(10);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, logged);
}

// Realistic screens: contacts at the bottom-right corner and the tenth label
// box are drawn inside the window.
class XvfbScreenTest : public XvfbTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        screenSize = GetParam();
        XvfbTest::SetUp();
    }
};

TEST_P(XvfbScreenTest, CornerContactAndTenthLabelStayInsideTheWindow)
{
    FakeEvdev dev;
    ASSERT_TRUE(dev.mounted());
    startTapscope({"-o", "-s", "9", "-d", "0", dev.path()});
    int ox, oy, ww, wh;
    Window w = awaitWindow(ox, oy);
    ASSERT_NE(w, kNoWindow) << failure << "; Tapscope: " << tapscope->finish(0).err;
    size(w, ww, wh);
    // Tracking id 9 (the tenth box) at the far corner of the touch area, and
    // its lift: a finger held for 4 s would end the run before a slow
    // machine has looked. With -d 0 both stay drawn until Escape.
    dev.queue({FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, 9),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_X, 4095),
               FakeEvdev::event(EV_ABS, ABS_MT_POSITION_Y, 4095),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0),
               FakeEvdev::event(EV_ABS, ABS_MT_TRACKING_ID, -1),
               FakeEvdev::event(EV_SYN, SYN_REPORT, 0)});
    const unsigned long colour = firstContactColour();
    // The spot is held 2 pixels inside the window's corner.
    EXPECT_TRUE(waitUntil([&] { return pixel(ox + ww - 3, oy + wh - 3) == colour; }, 3s))
        << std::hex << "pixel " << pixel(ox + ww - 3, oy + wh - 3) << " expected " << colour;
    screenshot(std::string("tapscope_") + GetParam() + ".png");

    // The label box row: find the box by its colour near the top right.
    XImage *top = XGetImage(x, DefaultRootWindow(x), ox, oy, ww, 100, AllPlanes, ZPixmap);
    ASSERT_NE(top, nullptr);
    int boxRow = -1, right = -1;
    for (int row = 0; row < 100 && boxRow < 0; ++row)
        for (int col = ww - 1; col >= ww * 3 / 4; --col)
            if ((XGetPixel(top, col, row) & 0xffffff) == colour) {
                boxRow = row;
                right = col;
                break;
            }
    const unsigned long edge = boxRow >= 0 ? XGetPixel(top, ww - 1, boxRow) & 0xffffff : 0;
    XDestroyImage(top);
    ASSERT_GE(boxRow, 0) << "no label box" << (tapscope->running() ? "" : "; Tapscope has ended");
    EXPECT_LT(right, ww - 2) << "the tenth label box runs to the window's edge";
    EXPECT_EQ(edge, 0xffffffu);
    EXPECT_GT(right, ww - 40); // and it is the tenth box, at the right end

    runProcess(spec({"xdotool", "mousemove", "100", "300", "key", "Escape"}, env(false)));
    EXPECT_EQ(tapscope->finish(5).status, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, XvfbScreenTest,
                         ::testing::Values("1920x1080", "1680x1050", "1024x768"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return std::string("s") + info.param;
                         });

} // namespace
