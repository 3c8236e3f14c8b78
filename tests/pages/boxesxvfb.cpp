// The question and error boxes without a close button, under Xvfb with a
// window manager (openbox; another given on the command line): what the
// manager shows of them (no title bar, so none of its buttons; the title
// drawn by the box) and what a close it still offers does (a key, a pager):
// the safe answer. Exit 77 (skipped) without Xvfb or the manager.
#include "basicconfig.h"
#include "calibrationdialog.h"
#include "consolebox.h"
#include "consolecontent.h"
#include "filetext.h"
#include "k2integtests.h"
#include "k2optionsframe.h"
#include "kelsettingspage.h"
#include "pagechecks.h"
#include "qtwait.h"
#include "shots.h"
#include "touchoptionsframe.h"
#include "xvfbwm.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

namespace fs = std::filesystem;

// Motif hints: flags bit 1 says the decorations word is given; 0 there means
// none at all.
constexpr unsigned long kMwmHintsDecorations = 1UL << 1;

Display *g_display = nullptr;
XvfbSession *g_session = nullptr;
std::string g_wm = "openbox";

struct WmView {
    bool seen = false;
    QString title;
    unsigned long mwmFlags = 0, mwmDecorations = 0;
    XRect client, frame;      // as the manager placed them
    int titleInk = 0;         // pixels of the box's own title strip that are not background
    bool active = false;      // the manager made it the active window (its keys work)
    bool otherDialog = false; // a dialog behind the box ran: the close was not taken as safe
    bool forced = false;
};

bool allowedActions(Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    const bool managed =
        XGetWindowProperty(g_display, w, XInternAtom(g_display, "_NET_WM_ALLOWED_ACTIONS", False),
                           0, 64, False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data && n > 0;
    if (data) XFree(data);
    return managed;
}

void readMotif(Window w, WmView *view)
{
    Atom hints = XInternAtom(g_display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(g_display, w, hints, 0, 5, False, AnyPropertyType, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32 && n >= 3) {
        const auto *words = reinterpret_cast<const unsigned long *>(data);
        view->mwmFlags = words[0];
        view->mwmDecorations = words[2];
    }
    if (data) XFree(data);
}

XRect rootRect(Window w)
{
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XRect r;
    if (!XGetGeometry(g_display, w, &root, &x, &y, &width, &height, &border, &depth)) return r;
    XTranslateCoordinates(g_display, w, DefaultRootWindow(g_display), 0, 0, &r.x, &r.y, &child);
    r.width = int(width);
    r.height = int(height);
    return r;
}

bool activeWindow(Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    bool active = false;
    if (XGetWindowProperty(g_display, DefaultRootWindow(g_display),
                           XInternAtom(g_display, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
        active = *reinterpret_cast<const unsigned long *>(data) == w;
    if (data) XFree(data);
    return active;
}

// The manager's frame: the client's ancestor just below the root.
Window frameOf(Window w)
{
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(g_display, w, &root, &parent, &children, &n)) return w;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

// Pixels of the strip above the box's contents that differ from its background.
int titleInk(QMessageBox *box)
{
    const QImage img = box->grab().toImage();
    const int top = box->contentsMargins().top();
    const QColor background = box->palette().color(QPalette::Window);
    int n = 0;
    for (int y = 2; y < top - 2 && y < img.height(); ++y)
        for (int x = 2; x < img.width() - 2; ++x)
            if (img.pixelColor(x, y) != background) ++n;
    return n;
}

// What a pager or a close key asks of the window manager.
void askWindowManagerToClose(Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(g_display, "_NET_CLOSE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2; // from a pager: honoured at once
    XSendEvent(g_display, DefaultRootWindow(g_display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(g_display);
}

// Runs `open` (which shows a modal box and returns when it is answered) and,
// once the manager has placed the box, reads what it shows and closes it
// through the manager. Modal dialogs before the box are the caller's; one
// after it must not run on.
WmView closeThroughWindowManager(const std::function<void()> &open, const QString &shot)
{
    WmView view;
    bool asked = false;
    XRect last;
    int still = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && asked) {
                view.otherDialog = true;
                dialog->reject();
            }
            return;
        }
        if (clock.elapsed() > 20000) {
            view.forced = true;
            box->reject();
            return;
        }
        const Window w = Window(box->winId());
        if (asked || !allowedActions(w)) return; // already asked, or not managed yet
        // Placed and left there for ten looks.
        const XRect frame = rootRect(frameOf(w));
        still = frame == last ? still + 1 : 0;
        last = frame;
        if (still < 10) return;
        view.seen = true;
        view.title = box->windowTitle();
        view.client = rootRect(w);
        view.frame = frame;
        view.titleInk = titleInk(box);
        view.active = activeWindow(w);
        readMotif(w, &view);
        g_session->screenshot(shotPath(shot).toStdString());
        askWindowManagerToClose(w);
        asked = true;
    });
    watch.start();
    open();
    return view;
}

void expectNoTitleBar(const WmView &v)
{
    EXPECT_TRUE(v.seen);
    EXPECT_FALSE(v.forced) << "the window manager's close did not end the box";
    EXPECT_FALSE(v.otherDialog);
    // The manager is told to decorate nothing...
    EXPECT_TRUE(v.mwmFlags & kMwmHintsDecorations) << v.mwmFlags;
    EXPECT_EQ(v.mwmDecorations, 0u);
    // ...and puts nothing above the box or around it: no title bar, so none
    // of its buttons.
    EXPECT_LE(v.client.y - v.frame.y, 1) << "a title bar of " << v.client.y - v.frame.y;
    EXPECT_LE(v.frame.height - v.client.height, 2);
    EXPECT_LE(v.frame.width - v.client.width, 2);
    // The box shows its title itself, and has the keys.
    EXPECT_GT(v.titleInk, 20);
    EXPECT_TRUE(v.active);
}

bool wroteAnything(SimMount &sim)
{
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write") return true;
    return false;
}

using Opener = std::function<void(const std::function<void()> &)>;

// Shown and placed by the manager, so that a box centred on it is centred
// where the page is.
void showPage(QWidget &page)
{
    page.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    QPoint last;
    int still = 0;
    spinUntil(
        [&] {
            const QPoint at = page.mapToGlobal(QPoint(0, 0));
            still = at == last ? still + 1 : 0;
            last = at;
            return still >= 5;
        },
        5000);
}

// A Touch Test step on a page of its own; `events` the page's signals.
void touchTestStep(const Opener &open, std::vector<std::string> &events)
{
    BasicConfig page;
    page.updateConnection("KLV200");
    QObject::connect(&page, &BasicConfig::reReadThresholds, [&] { events.push_back("reRead"); });
    QObject::connect(
        &page, qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult),
        [&](KelAPIResult::ResultState s) { events.push_back("result " + std::to_string(int(s))); });
    showPage(page);
    BasicConfig::lastStepTime().clear();
    open([&] { page.stepButton(3)->click(); });
}

TEST(BoxesUnderAWindowManager, ShowNoTitleBarAndAClosedOneGivesTheSafeAnswer)
{
    struct Case {
        const char *title;
        int family;
        // The procedure behind the box writes to the controller (the Touch
        // Test reads its touch count through the id/data pair).
        bool writes;
        // Builds the page or procedure, opens its box, and tells afterwards
        // whether the safe answer was taken.
        std::function<bool(SimMount &, const Opener &)> run;
    } cases[] = {
        {"Basic Setup", 200, false,
         [](SimMount &, const Opener &open) {
             BasicConfig page;
             page.updateConnection("KLV200");
             std::vector<int> reported;
             QObject::connect(&page,
                              qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                              [&](KelAPIResult::ResultState s) { reported.push_back(int(s)); });
             showPage(page);
             BasicConfig::lastStepTime().clear();
             open([&] { page.stepButton(1)->click(); });
             return reported == std::vector<int>{KelAPIResult::ControllerUpdated} &&
                    !page.basicSetup().isVisible();
         }},
        {"Factory Defaults", 200, false,
         [](SimMount &, const Opener &open) {
             K2OptionsFrame page;
             showPage(page);
             open([&] { page.restoreButton()->click(); });
             return true;
         }},
        {"Confirm Reset", 100, false,
         [](SimMount &, const Opener &open) {
             TouchOptionsFrame page;
             showPage(page);
             open([&] { page.restoreButton()->click(); });
             return true;
         }},
        {"WARNING!", 200, false,
         [](SimMount &, const Opener &open) {
             ConsoleContent page(nullptr, "03.00.07|03.00.07 ");
             showPage(page);
             open([&] { QMetaObject::invokeMethod(&page, "enableConsole"); });
             return !page.console()->isEnabled();
         }},
        {"Integration Tests", 200, true,
         [](SimMount &, const Opener &open) {
             // Over the full-screen run, once it has ended: nothing copied.
             QApplication::clipboard()->setText("before");
             K2IntegTests d;
             IntegTimings t;
             t.stepMs = 2;
             t.mtEndMs = 1;
             t.collectMs = 1;
             t.touchWaitMs = 0;
             d.setTimings(t);
             bool ended = false;
             QObject::connect(&d, &K2IntegTests::tickDone, [&](int state, int) {
                 if (state != K2IntegTests::MtDone || ended) return;
                 ended = true;
                 QTest::keyClick(&d, Qt::Key_A);
             });
             open([&] { d.exec(); });
             return d.offeredReport() && QApplication::clipboard()->text() == "before";
         }},
        {"Write Calibration to file", 200, true,
         [](SimMount &sim, const Opener &open) {
             // After the ninth tap: the file is left alone.
             fs::create_directories(sim.root() + "/etc");
             CalibrationDialog d;
             QTimer tapper;
             tapper.setInterval(10);
             QObject::connect(&tapper, &QTimer::timeout, [&] {
                 if (d.isVisible() && d.storedPoints() < 9)
                     QTest::mouseRelease(&d, Qt::LeftButton, {},
                                         d.targetPosition(d.storedPoints()));
             });
             tapper.start();
             open([&] { d.exec(); });
             return d.storedPoints() == 9 &&
                    !fs::exists(sim.root() + "/etc/klv200_calibration.conf");
         }},
        {"Touch Test", 200, true,
         [](SimMount &, const Opener &open) {
             std::vector<std::string> events;
             touchTestStep(open, events); // no Tapscope
             return events == std::vector<std::string>{"reRead", "result 7"};
         }},
        {"Find Device", 200, true,
         [](SimMount &sim, const Opener &open) {
             // Tapscope there, no device: it must not start.
             const std::string bin = sim.root() + "/usr/bin", ran = sim.root() + "/ran";
             fs::create_directories(bin);
             fs::create_directories(sim.root() + "/dev/input/by-id");
             writeFile(bin + "/Tapscope", "#!/bin/sh\ntouch '" + ran + "'\n");
             chmod((bin + "/Tapscope").c_str(), 0755);
             std::vector<std::string> events;
             touchTestStep(open, events);
             return events == std::vector<std::string>{"reRead", "result 7"} && !fs::exists(ran);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto sim = pagetest::startSim(c.family);
        WmView view;
        sim->clearLog();
        const QString shot = QString("boxes_%1_%2")
                                 .arg(QString::fromStdString(g_wm), QString(c.title))
                                 .replace(' ', '_')
                                 .remove('!');
        const bool safe = c.run(*sim, [&](const std::function<void()> &open) {
            view = closeThroughWindowManager(open, shot);
        });
        expectNoTitleBar(view);
        EXPECT_EQ(view.title, c.title);
        EXPECT_TRUE(safe);
        if (!c.writes) {
            EXPECT_FALSE(wroteAnything(*sim));
        }
        select_device_family(FAMILY_100);
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The window manager: openbox unless named.
    if (argc > 1) g_wm = argv[1];
    XvfbSession x(1024, 768, {g_wm});
    if (!x.ready()) {
        printf("%s: skipped\n", x.error().c_str());
        return 77;
    }
    g_session = &x;
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("WAYLAND_DISPLAY");
    g_display = XOpenDisplay(x.display().c_str());
    if (!g_display) {
        printf("cannot open %s\n", x.display().c_str());
        return 1;
    }
    int status;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    XCloseDisplay(g_display);
    return status;
}
