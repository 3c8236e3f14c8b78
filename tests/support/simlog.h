// Views of a klvsim's access log: what the tests compare writes and reads by.
#pragma once

#include "simmount.h"

#include <string>
#include <vector>

// The last element of a path (an attribute's file name).
std::string baseName(const std::string &path);

// Bytes of the writes whose path ends with suffix, in order.
std::vector<std::string> writesTo(const std::vector<SimLogEntry> &log, const std::string &suffix);
inline std::vector<std::string> writesTo(SimMount &sim, const std::string &suffix)
{
    return writesTo(sim.log(), suffix);
}
// Every write of the log as "name bytes" (name: the last path element).
std::vector<std::string> writeNames(const std::vector<SimLogEntry> &log);
// Counts the writes to an attribute named name.
int countWrites(const std::vector<SimLogEntry> &log, const std::string &name);
// Counts its opens for writing: the writes begun, one that a delay holds up
// among them (klvsim logs a write once it is done).
int writesBegun(const std::vector<SimLogEntry> &log, const std::string &name);
// Tests of the connected-screens list (its opens) after the last write to
// the attribute named name; -1 without such a write.
int screenTestsAfterWrite(const std::vector<SimLogEntry> &log, const std::string &name);

// Bytes of every write to `path` (relative to the mount), failed ones included.
std::vector<std::string> writes(SimMount &sim, const std::string &path);
// Writes that succeeded.
std::vector<std::string> goodWrites(SimMount &sim, const std::string &path);
// Every write under the directory `dir` (relative, with its slash), failed
// ones included, as "name bytes".
std::vector<std::string> writesIn(SimMount &sim, const std::string &dir);
// Reads of `path` that returned bytes.
int reads(SimMount &sim, const std::string &path);

// Every successful write of the log, as "name=value" (the attribute's file
// name, the bytes without their newline); a configuration parameter written
// through its id/data pair becomes one "config HH=VVVV" line.
std::vector<std::string> settingWrites(SimMount &sim);
// The lines of `all` that start with one of the prefixes, in order.
std::vector<std::string> only(const std::vector<std::string> &all,
                              const std::vector<std::string> &prefixes);
