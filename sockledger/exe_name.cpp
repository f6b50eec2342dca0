// The executable path of a socket's owner and the display name made of it.
//
// The path is the whole target of the process's "exe" link, byte for byte;
// a link that cannot be read (a process that has ended, another user's
// process) gives the errno for the caller to judge. The display name is the
// part behind the path's last "/", title-cased.
#include "sockledger/exe_name.hpp"

#include <string>

#include "text/title_case.hpp"

namespace sockledger {

LinkTarget<std::string> getProcessExe(int processDirectory) { return readWholeLinkAt(processDirectory, "exe"); }

std::string getProcessName(std::string_view exe) {
    const std::size_t slash = exe.rfind('/');
    return text::titleCase(slash == std::string_view::npos ? exe : exe.substr(slash + 1));
}

}  // namespace sockledger
