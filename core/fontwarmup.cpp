#include "fontwarmup.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

namespace
{

pthread_t g_loader;
bool g_started = false;

void *loadFontConfig(void *)
{
    // Qt's font database starts with the same call; the configuration it
    // makes current is the one Qt then reads.
    void *fc = dlopen("libfontconfig.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!fc) return nullptr;
    if (auto init = reinterpret_cast<int (*)()>(dlsym(fc, "FcInit"))) init();
    return nullptr;
}

} // namespace

void startFontConfigLoad()
{
    if (g_started) return;
    // The thread starts with every signal blocked: the handlers run on the
    // main thread alone, as before.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    g_started = pthread_create(&g_loader, nullptr, loadFontConfig, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void awaitFontConfigLoad()
{
    if (!g_started) return;
    pthread_join(g_loader, nullptr);
    g_started = false;
}
