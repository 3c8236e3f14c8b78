// The Touch Test launch: which touch device Tapscope gets and the argument
// vector it is started with. Nothing here goes through a shell.
#pragma once

#include "kelctrl.h"

#include <string>

// The program as the system sees it (without the system root).
constexpr const char *kTapscopeProgram = "/usr/bin/Tapscope";

// The -M value: the KLV100 device mode gives 1 (mouse, single) or 2 (dual),
// the MT families their configuration parameter 8; 999 when the read fails.
int tapscopeTouchCount();

// The first entry of /dev/input/by-id (under the system root, in byte order)
// that matches the family's pattern (its profile's) and is a link to an event device
// (/dev/input/eventN, a character device). False when there is none, with
// why in `reason` (system paths, control bytes escaped).
bool findTouchDevice(int family, std::string *path, std::string *reason = nullptr);

// Program, "-M" with n, the device path.
CommandArgv tapscopeCommandLine(int touches, const std::string &device);

// Why a Touch Test that ended with `status` (non-zero) failed: the first line
// that Tapscope (or the front-end) wrote on standard error, escaped, or the
// status when it said nothing.
std::string tapscopeFailure(int status, const std::string &errors);
