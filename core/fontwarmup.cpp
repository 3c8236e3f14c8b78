#include "fontwarmup.h"

#include "quietthread.h"

#include <dlfcn.h>
#include <thread>

namespace
{

std::thread g_loader;

void loadFontConfig()
{
    // Qt's font database starts with the same call; the configuration it
    // makes current is the one Qt then reads.
    void *fc = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!fc) return;
    if (auto init = reinterpret_cast<int (*)()>(dlsym(fc, "FcInit"))) init();
}

} // namespace

void startFontConfigLoad()
{
    if (g_loader.joinable()) return;
    g_loader = threadTakingNoSignal(loadFontConfig);
}

void awaitFontConfigLoad()
{
    if (g_loader.joinable()) g_loader.join();
}
