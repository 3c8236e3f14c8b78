// One QApplication for all page tests, on the offscreen platform unless the
// caller chose another.
#include "dialogwatch.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StuckDialogWatch watch; // an unanswered box fails its test instead of hanging it
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
