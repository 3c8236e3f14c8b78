// A klvsim with one controller, ready for the library's calls.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simmount.h"

// Mounts klvsim with `args` (none: one controller of `family` in application
// mode), exports the sysroot, selects the family (a failed selection fails
// the test) and clears the log, so that it holds only the test's accesses.
std::unique_ptr<SimMount> startSim(int family, const std::vector<std::string> &args = {});

// The device settings directory of `family`, relative to the mount point,
// and those of the two families most tests drive; its bootloader's settings
// directory, its module's driver information, the MT module's own settings.
std::string settingsDir(int family);
std::string blSettingsDir(int family);
std::string driverInfoDir(int family);
inline const std::string kMtSettings = "klv_mt_common/settings/";
inline const std::string kDev100 = "klv100_common/klv100_dev/settings/";
inline const std::string kDev300 = "klv_mt_common/klv300_dev/settings/";
