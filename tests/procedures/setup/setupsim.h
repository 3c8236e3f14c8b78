// Shared by the Basic Setup tests: the klvsim log views and a klvsim for one family.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simlog.h"
#include "simmount.h"
#include "simstart.h"

namespace setuptest
{

using ::startSim;

} // namespace setuptest
