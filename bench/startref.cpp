// The reference for bench/start: a plain Qt main window of Kelset's size
// with four empty tabs, which first makes Kelset's lock file as Kelset makes
// it (an exclusive create, the 12-byte pid, fsync, sync) and nothing else.
#include <QApplication>
#include <QMainWindow>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    const char *root = getenv("KELSET_SYSROOT");
    const std::string lock = std::string(root ? root : "") + "/var/lock/kelset.lck";
    int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (fd < 0) {
        perror(lock.c_str());
        return 1;
    }
    char text[16];
    snprintf(text, sizeof text, "%10d\n", int(getpid()));
    if (write(fd, text, 12) != 12) return 1;
    fsync(fd);
    sync();

    QApplication app(argc, argv);
    QMainWindow window;
    auto *tabs = new QTabWidget;
    for (const char *title : {"Install Wi&zard", "&Manual Setup", "Firmware &Update", "&About"})
        tabs->addTab(new QWidget, QApplication::translate("startref", title));
    window.setCentralWidget(tabs);
    window.setWindowTitle("Kelset");
    window.setFixedSize(780, 500);
    window.show();
    const int result = app.exec();
    close(fd);
    unlink(lock.c_str());
    return result;
}
