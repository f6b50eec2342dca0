// A process's executable path and the display name derived from it.
#pragma once

#include <string>
#include <string_view>

#include "sockledger/paths.hpp"

namespace sockledger {

// The whole target of "<procRoot>/<pid>/exe", or empty when it cannot be read.
std::string getProcessExe(std::string_view pid, std::string_view procRoot = kProcRoot);

// The last "/"-separated element of `exe`, title-cased.
std::string getProcessName(std::string_view exe);

}  // namespace sockledger
