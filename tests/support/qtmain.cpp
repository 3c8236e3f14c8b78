// gtest with one QApplication, on the offscreen platform unless the caller
// chose another; an unanswered box fails its test instead of hanging it.
#include "dialogwatch.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// The offscreen platform's remarks on window hints say nothing here.
static void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &msg)
{
    if (type == QtWarningMsg && msg.startsWith("This plugin does not support")) return;
    fprintf(stderr, "%s\n", qPrintable(msg));
    if (type == QtFatalMsg) abort();
}

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietHandler);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    StuckDialogWatch watch;
    setlocale(LC_NUMERIC, "C");
    return RUN_ALL_TESTS();
}
