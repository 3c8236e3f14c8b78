// A library loaded by a thread of its own (the window start's Qt part, while
// the controller is detected and the lock file made and synced).
#pragma once

#include "quietthread.h"

#include <string>

class LibraryLoad
{
public:
    // Starts loading path (lazily bound, its symbols global); once only.
    void start(const std::string &path);
    // The handle of the load started, waited for; without a start, path is
    // loaded here. Null with the loader's message in *why when it failed.
    void *finish(const std::string &path, std::string *why);
    // Waits for a load started; at once without one. Before any end.
    void await() { thread_.await(); }

private:
    QuietThread thread_;
    bool started_ = false;
    void *handle_ = nullptr;
    std::string why_;
};
