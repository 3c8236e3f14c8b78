// The reference for bench/idle: a minimal Qt program that makes the main
// window's idle reads at its rates (the status word every 100 ms, the
// connected-screen list every 3 s) and nothing else.
#include <QCoreApplication>
#include <QTimer>

#include "kelctrl.h"

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    select_device_family(200);
    QTimer lights, connection;
    QObject::connect(&lights, &QTimer::timeout, [] {
        u16 word = 0;
        get_status_param(LedStatusWord, &word);
    });
    QObject::connect(&connection, &QTimer::timeout, [] {
        int connected = 0;
        char list[1024];
        get_connected_screens(&connected, list, sizeof list - 1);
    });
    lights.start(100);
    connection.start(3000);
    return app.exec();
}
