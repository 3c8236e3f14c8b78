#include "fontwarmup.h"

#include "quietthread.h"

#include <dlfcn.h>

namespace
{

QuietThread g_loader;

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
    g_loader.start(loadFontConfig);
}

void awaitFontConfigLoad()
{
    g_loader.await();
}
