// The CPU time a shown MT sensitivity page spends on its 200 ms poll against
// klvsim: this process's CPU time over the run (after a 1 s warm-up),
// divided by the run's length.
// Usage: bench_poll [SECONDS] (default 10). The last line is the result.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "k2senseframe.h"
#include "kelctrl.h"
#include "pagechecks.h"

namespace
{

double processCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User plus system time of another process, from /proc.
double otherCpuSeconds(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i) {
        if (i == 14) utime = std::stoul(f);
        if (i == 15) stime = std::stoul(f);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? atof(argv[1]) : 10.0;
    if (seconds <= 0) {
        fprintf(stderr, "usage: bench_poll [SECONDS]\n");
        return 2;
    }
    try {
        auto sim = pagetest::startSim(200);
        sim->touch(200, 2048, 2048, 100);
        K2SenseFrame page;
        page.show();
        // The first paint and the lazy set-up of fonts and styles are not the poll.
        QTest::qWait(1000);
        sim->clearLog();

        const double cpu0 = processCpuSeconds(), sim0 = otherCpuSeconds(sim->pid());
        QTimer::singleShot(int(seconds * 1000), &app, &QApplication::quit);
        app.exec();
        const double cpu = processCpuSeconds() - cpu0, simCpu = otherCpuSeconds(sim->pid()) - sim0;

        const int ticks = reads(*sim, pagetest::settingsDir(200) + "max_pressure");
        printf("run: %.1f s, %d poll ticks, %d attribute accesses\n", seconds, ticks,
               int(sim->log().size()));
        printf("klvsim CPU: %.3f ms per second\n", simCpu * 1000 / seconds);
        printf("page CPU: %.3f ms per second (%.3f%% of one core)\n", cpu * 1000 / seconds,
               cpu * 100 / seconds);
    } catch (const std::exception &e) {
        fprintf(stderr, "bench_poll: %s\n", e.what());
        return 1;
    }
    return 0;
}
