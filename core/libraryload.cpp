/*
 * Loads a shared library either on a QuietThread started early or, without a start, on the
 * caller's thread; finish joins the two paths, handing back the handle or the loader's message.
 */
#include "libraryload.h"

#include <dlfcn.h>

namespace
{

void *load(const std::string &path, std::string *why)
{
    void *handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
    // The loader's message is the calling thread's own.
    if (!handle) {
        const char *text = dlerror();
        *why = text ? text : "unknown error";
    }
    return handle;
}

} // namespace

void LibraryLoad::start(const std::string &path)
{
    if (started_) return;
    started_ = true;
    thread_.start([this, path] { handle_ = load(path, &why_); });
}

void *LibraryLoad::finish(const std::string &path, std::string *why)
{
    if (!started_) return load(path, why);
    thread_.await();
    if (!handle_) *why = why_;
    return handle_;
}
