// The confirmation boxes without a close button, under Xvfb with openbox:
// what the window manager is told (the Motif functions, without close) and
// what openbox's own close does (it keeps one whatever the hints say): the
// safe answer, nothing written. Exit 77 (skipped) without Xvfb or openbox.
#include "basicconfig.h"
#include "consolebox.h"
#include "consolecontent.h"
#include "k2optionsframe.h"
#include "kelsettingspage.h"
#include "pagechecks.h"
#include "touchoptionsframe.h"
#include "xvfbwm.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

// Motif hints: flags bit 0 says the functions word is given; its bit 0 means
// "all functions", bit 5 "close".
constexpr unsigned long kMwmHintsFunctions = 1UL << 0;
constexpr unsigned long kMwmFuncAll = 1UL << 0;
constexpr unsigned long kMwmFuncClose = 1UL << 5;

Display *g_display = nullptr;

struct WmView {
    bool seen = false;
    QString title;
    unsigned long mwmFlags = 0, mwmFunctions = 0;
    QStringList allowedActions;
    bool otherDialog = false; // a dialog behind the box ran: the close was not taken as safe
    bool forced = false;
};

QStringList atomList(Window w, const char *property)
{
    QStringList out;
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(g_display, w, XInternAtom(g_display, property, False), 0, 64, False,
                           XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data && format == 32) {
        const auto *atoms = reinterpret_cast<const Atom *>(data);
        for (unsigned long i = 0; i < n; ++i) {
            char *name = XGetAtomName(g_display, atoms[i]);
            out << QString::fromLatin1(name);
            XFree(name);
        }
    }
    if (data) XFree(data);
    return out;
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
        data && format == 32 && n >= 2) {
        const auto *words = reinterpret_cast<const unsigned long *>(data);
        view->mwmFlags = words[0];
        view->mwmFunctions = words[1];
    }
    if (data) XFree(data);
}

// What a pager or a close button asks of the window manager.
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
// once openbox manages the box, reads its hints and closes it through openbox.
WmView closeThroughWindowManager(const std::function<void()> &open)
{
    WmView view;
    bool asked = false;
    QElapsedTimer clock;
    clock.start();
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *box = qobject_cast<QMessageBox *>(modal);
        if (!box) {
            // Whatever the box led to must not run on.
            if (auto *dialog = qobject_cast<QDialog *>(modal)) {
                view.otherDialog = true;
                dialog->reject();
            }
            return;
        }
        if (clock.elapsed() > 15000) {
            view.forced = true;
            box->reject();
            return;
        }
        const Window w = Window(box->winId());
        const QStringList actions = atomList(w, "_NET_WM_ALLOWED_ACTIONS");
        if (actions.isEmpty() || asked) return; // not managed yet, or already asked
        view.seen = true;
        view.title = box->windowTitle();
        view.allowedActions = actions;
        readMotif(w, &view);
        askWindowManagerToClose(w);
        asked = true;
    });
    watch.start();
    open();
    return view;
}

void expectNoCloseFunction(const WmView &v)
{
    EXPECT_TRUE(v.seen);
    EXPECT_FALSE(v.forced) << "the window manager's close did not end the box";
    EXPECT_FALSE(v.otherDialog);
    EXPECT_TRUE(v.mwmFlags & kMwmHintsFunctions) << v.mwmFlags;
    EXPECT_FALSE(v.mwmFunctions & (kMwmFuncAll | kMwmFuncClose)) << v.mwmFunctions;
}

bool wroteAnything(SimMount &sim)
{
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write") return true;
    return false;
}

TEST(BoxesUnderOpenbox, ClosedByTheWindowManagerGiveTheSafeAnswer)
{
    struct Case {
        const char *title;
        int family;
        // Builds the page, opens its box, and tells afterwards whether the
        // safe answer was taken (besides nothing written).
        std::function<bool(const std::function<void(const std::function<void()> &)> &)> run;
    } cases[] = {
        {"Basic Setup", 200,
         [](const auto &open) {
             BasicConfig page;
             page.updateConnection("KLV200");
             bool reported = false;
             QObject::connect(&page,
                              qOverload<KelAPIResult::ResultState>(&KelContentFrame::APIResult),
                              [&] { reported = true; });
             page.show();
             BasicConfig::lastStepTime().clear();
             open([&] { page.stepButton(1)->click(); });
             return !reported && !page.basicSetup().isVisible();
         }},
        {"Factory Defaults", 200,
         [](const auto &open) {
             K2OptionsFrame page;
             page.show();
             open([&] { page.restoreButton()->click(); });
             return true;
         }},
        {"Confirm Reset", 100,
         [](const auto &open) {
             TouchOptionsFrame page;
             page.show();
             open([&] { page.restoreButton()->click(); });
             return true;
         }},
        {"WARNING!", 200,
         [](const auto &open) {
             ConsoleContent page(nullptr, "03.00.07|03.00.07 ");
             page.show();
             open([&] { QMetaObject::invokeMethod(&page, "enableConsole"); });
             return !page.console()->isEnabled();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto sim = pagetest::startSim(c.family);
        WmView view;
        sim->clearLog();
        const bool safe = c.run(
            [&](const std::function<void()> &open) { view = closeThroughWindowManager(open); });
        expectNoCloseFunction(view);
        EXPECT_EQ(view.title, c.title);
        EXPECT_TRUE(safe);
        EXPECT_FALSE(wroteAnything(*sim));
        select_device_family(FAMILY_100);
    }
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    XvfbSession x(1024, 768);
    if (!x.ready()) {
        printf("%s: skipped\n", x.error().c_str());
        return 77;
    }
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
