// The executable path of a socket's owner and the display name made of it.
//
// The path is the whole target of the process's "exe" link, byte for byte,
// or empty when the link cannot be read (a process that has ended, another
// user's process); nothing is reported. The display name is the part behind
// the path's last "/", title-cased.
#include "sockledger/exe_name.hpp"

#include <optional>
#include <string>
#include <utility>

#include "sockledger/proc_handles.hpp"
#include "text/title_case.hpp"

namespace sockledger {

std::string getProcessExe(int processDirectory) {
    std::optional<std::string> target = readWholeLinkAt(processDirectory, "exe");
    return target ? std::move(*target) : std::string();
}

std::string getProcessName(std::string_view exe) {
    const std::size_t slash = exe.rfind('/');
    return text::titleCase(slash == std::string_view::npos ? exe : exe.substr(slash + 1));
}

}  // namespace sockledger
