// Shared by the Basic Setup tests: a klvsim for one family, and the writes of
// its log as "attribute=value" lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simmount.h"

namespace setuptest
{

// Mounts klvsim with one controller of `family`, exports the sysroot and
// selects the family.
std::unique_ptr<SimMount> startSim(int family);

// Every successful write of the log, as "name=value" (the attribute's file
// name, the bytes without their newline); a configuration parameter written
// through its id/data pair becomes one "config HH=VVVV" line.
std::vector<std::string> writes(SimMount &sim);

// The lines of `all` that start with one of the prefixes, in order.
std::vector<std::string> only(const std::vector<std::string> &all,
                              const std::vector<std::string> &prefixes);

} // namespace setuptest
