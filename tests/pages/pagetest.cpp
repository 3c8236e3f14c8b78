/*
 * Helpers for the page tests. startSim starts a simulator mount for a controller family, exports
 * its root and selects that family. The filters writes, goodWrites, writesIn and reads scan the
 * mount's access log by operation, path and result. The image helpers convert to ARGB32 so pixels
 * compare alike, and screenshots land under KELSET_SHOT_DIR.
 */
#include "pagetest.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "kelctrl.h"

namespace pagetest
{

std::unique_ptr<SimMount> startSim(int family)
{
    auto sim = std::make_unique<SimMount>(
        std::vector<std::string>{"--controller", std::to_string(family)});
    sim->exportRoot();
    select_device_family(unsigned(family));
    return sim;
}

std::string settingsDir(int family)
{
    if (family == 100) return "klv100_common/klv100_dev/settings/";
    // Family 200, for example, gives klv_mt_common/klv200_dev/settings/; only family 100 has a
    // tree of its own.
    return "klv_mt_common/klv" + std::to_string(family) + "_dev/settings/";
}

std::vector<std::string> writes(SimMount &sim, const std::string &path)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path == path) out.push_back(e.bytes);
    return out;
}

std::vector<std::string> goodWrites(SimMount &sim, const std::string &path)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path == path && e.result >= 0) out.push_back(e.bytes);
    return out;
}

std::vector<std::string> writesIn(SimMount &sim, const std::string &dir)
{
    std::vector<std::string> out;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "write" && e.path.compare(0, dir.size(), dir) == 0)
            out.push_back(e.path.substr(dir.size()) + " " + e.bytes);
    return out;
}

int reads(SimMount &sim, const std::string &path)
{
    int n = 0;
    for (const SimLogEntry &e : sim.log())
        if (e.op == "read" && e.path == path && e.result > 0) ++n;
    return n;
}

std::vector<int> states(const QSignalSpy &spy)
{
    std::vector<int> out;
    for (const QList<QVariant> &args : spy)
        out.push_back(args.at(0).toInt());
    return out;
}

void pump(int ms)
{
    QTest::qWait(ms);
}

QImage labelImage(const QLabel *label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage imageFile(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

QString shotPath(const QString &name)
{
    QDir().mkpath(KELSET_SHOT_DIR);
    return QString(KELSET_SHOT_DIR) + "/" + name + ".png";
}

bool saveShot(QWidget *w, const QString &name)
{
    QPixmap shot;
    if (!w->isVisible()) w->show();
    // On X, the screen's copy of the window is grabbed once it is exposed; elsewhere the widget
    // paints itself.
    if (QGuiApplication::platformName() == "xcb") {
        if (!QTest::qWaitForWindowExposed(w)) return false;
        QTest::qWait(200); // let the server finish painting
        shot = w->screen()->grabWindow(w->winId());
    } else {
        shot = w->grab();
    }
    // False if the grab is empty or the file cannot be written.
    return !shot.isNull() && shot.save(shotPath(name));
}

} // namespace pagetest
