// Start-up from the Qt application object on, for the window, the window verbs
// and what the verbs without Qt leave to it.
#include "qtmain.h"
#include "fontwarmup.h"
#include "klv100confmainwindow.h"
#include "lockfile.h"
#include "procedureverbs.h"
#include "processstate.h"
#include "quietthread.h"
#include "startimages.h"
#include "verbs.h"

#include "kelctrl.h"

#include <QApplication>
#include <QFontDatabase>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace
{

QtMessageHandler g_previousHandler = nullptr;
bool g_quietQt = false;

// Qt aborts on a fatal message without running exit handlers. The verbs'
// streams carry exact texts, so Qt's own chatter is kept off them.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (type == QtFatalMsg) removeLockFile();
    if (g_quietQt && (type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg)) return;
    if (g_previousHandler) g_previousHandler(type, context, msg);
}

bool envSet(const char *name)
{
    const char *v = getenv(name);
    return v && *v;
}

// The verb as it will be dispatched, taken from argv before Qt has parsed it.
QString verbFromArgv(int argc, char **argv)
{
    int i = 1;
    if (i < argc && strcasecmp(argv[i], "TOP") == 0) ++i;
    if (i >= argc) return QString();
    return QString::fromLocal8Bit(argv[i]).toUpper().replace('-', '_');
}

// Verbs that open no window work without a display; the others are refused
// plainly instead of letting the platform plugin abort.
bool choosePlatform(int argc, char **argv)
{
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM")) return true;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "-platform") == 0) return true;
    QString verb = verbFromArgv(argc, argv);
    if (verb.isEmpty() || verbNeedsWindow(verb)) {
        fprintf(stderr, "kelset: %s needs a display, and none is set (DISPLAY)\n",
                verb.isEmpty() ? "the main window" : qPrintable(verb));
        return false;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}

} // namespace

int kelset_qt_main(int argc, char **argv)
{
    // The core's verbs (SET, GET, STATUS) come here only with words that Qt
    // reads its own way; they need no GUI.
    QString early = verbFromArgv(argc, argv);
    const VerbEntry *verb = findVerb(early.toStdString());
    bool coreOnly = verb && !verb->needsWindow;
    g_quietQt = !early.isEmpty() && !verbNeedsWindow(early);
    if (!coreOnly && !choosePlatform(argc, argv)) return -1;
    g_previousHandler = qInstallMessageHandler(messageHandler);
    std::unique_ptr<QCoreApplication> app;
    if (coreOnly)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    // The application object has set every category from the environment;
    // the driver and the files need "." whatever the user's locale. Before
    // the upload worker or any thread of ours starts.
    setlocale(LC_NUMERIC, "C");

    QStringList args = app->arguments();
    // Qt has taken its own options out of argv, which now holds the words of
    // args as they were typed.
    QList<QByteArray> bytes;
    for (int i = 0; i < argc && argv[i]; ++i)
        bytes.append(QByteArray(argv[i]));
    if (bytes.size() != args.size()) bytes.clear();
    if (args.size() > 1 && args[1].compare("TOP", Qt::CaseInsensitive) == 0) {
        g_stayOnTop = true;
        args.removeAt(1);
        if (!bytes.isEmpty()) bytes.removeAt(1);
    }
    args.removeFirst();
    if (!bytes.isEmpty()) bytes.removeFirst();
    setArgumentBytes(bytes);
    if (args.isEmpty()) {
        int result;
        awaitFontConfigLoad();
        {
            // The window's images are decoded on a thread while it is made.
            startStartImageDecode();
            // Qt's font database fills itself on a thread of its own while the
            // window is made, until the window's first text needs it.
            QuietThread fonts;
            fonts.start([] { QFontDatabase::families(); });
            KLV100ConfMainWindow window;
            fonts.await();
            awaitStartImageDecode();
            window.show();
            result = app->exec();
        }
        removeLockFile();
        return result;
    }
    args[0] = args[0].toUpper().replace('-', '_');
    g_ledPollSuspended = true;
    bindFrameVerbs();
    bindProcedureVerbs();
    return runVerb(args[0], args);
}
