// The executable path of a socket's owner and the display name made of it.
//
// The path is the whole target of the process's "exe" link, byte for byte,
// or empty when the link cannot be read (no such process, "-" for a socket
// without owner, another user's process); nothing is reported. The display
// name is the part behind the path's last "/", title-cased.
#include "sockledger/exe_name.hpp"

#include <optional>
#include <string>
#include <utility>

#include "sockledger/proc_handles.hpp"
#include "text/title_case.hpp"

namespace sockledger {

std::string getProcessExe(std::string_view pid, std::string_view procRoot) {
    std::string path;
    path.reserve(procRoot.size() + pid.size() + 5);
    path.append(procRoot).append("/").append(pid).append("/exe");
    // A zero byte would make the C call read some shorter path instead; no
    // file has such a name.
    if (path.find('\0') != std::string::npos) return {};
    std::optional<std::string> target = readWholeLink(path.c_str());
    return target ? std::move(*target) : std::string();
}

std::string getProcessName(std::string_view exe) {
    const std::size_t slash = exe.rfind('/');
    return text::titleCase(slash == std::string_view::npos ? exe : exe.substr(slash + 1));
}

}  // namespace sockledger
