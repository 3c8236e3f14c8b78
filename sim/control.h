#pragma once

#include "sim.h"

namespace klvsim
{

// Bind and listen on a Unix socket (an old socket file is replaced).
int controlListen(const std::string &path, std::string &err);
// Accept connections for ever, one thread each; `onQuit` runs after the
// reply to "quit" has been sent.
void controlServe(Sim &sim, int listenFd, std::function<void()> onQuit);

} // namespace klvsim
