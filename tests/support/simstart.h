// A klvsim with one controller, ready for the library's calls.
#pragma once

#include <memory>
#include <string>

#include "simmount.h"

// Mounts klvsim with one controller of `family` in application mode, exports
// the sysroot and selects the family (a failed selection fails the test).
std::unique_ptr<SimMount> startSim(int family);

// The device settings directory of `family`, relative to the mount point,
// and those of the two families most tests drive.
std::string settingsDir(int family);
inline const std::string kDev100 = "klv100_common/klv100_dev/settings/";
inline const std::string kDev300 = "klv_mt_common/klv300_dev/settings/";
