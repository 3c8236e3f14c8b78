// Shared by the Basic Setup tests: a klvsim for one family.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simlog.h"
#include "simmount.h"

namespace setuptest
{

// Mounts klvsim with one controller of `family`, exports the sysroot and
// selects the family.
std::unique_ptr<SimMount> startSim(int family);

} // namespace setuptest
