// The environment for the programs the Tapscope tests run.
#pragma once

#include <map>
#include <string>
#include <vector>

// The test's environment without DISPLAY and LD_PRELOAD, then the changes
// (an empty value removes a variable): a whole environment for
// ProcSpec::environment.
std::vector<std::string> testEnvironment(const std::map<std::string, std::string> &changes = {});
