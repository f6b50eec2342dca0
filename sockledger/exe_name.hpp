// A process's executable path and the display name derived from it.
#pragma once

#include <string>
#include <string_view>

namespace sockledger {

// The whole target of the "exe" link in the open process directory
// `processDirectory`, or empty when it cannot be read.
std::string getProcessExe(int processDirectory);

// The last "/"-separated element of `exe`, title-cased.
std::string getProcessName(std::string_view exe);

}  // namespace sockledger
