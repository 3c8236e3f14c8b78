// A klvsim with one controller, ready for the library's calls.
#pragma once

#include <memory>

#include "simmount.h"

// Mounts klvsim with one controller of `family` in application mode, exports
// the sysroot and selects the family (a failed selection fails the test).
std::unique_ptr<SimMount> startSim(int family);
