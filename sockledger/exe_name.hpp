// A process's executable path and the display name derived from it.
#pragma once

#include <string>
#include <string_view>

#include "sockledger/proc_handles.hpp"

namespace sockledger {

// The whole target of the "exe" link in the open process (or thread)
// directory `processDirectory`, or the errno of the read that failed.
LinkTarget<std::string> getProcessExe(int processDirectory);

// The last "/"-separated element of `exe`, title-cased.
std::string getProcessName(std::string_view exe);

}  // namespace sockledger
