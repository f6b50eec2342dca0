// The socket owner index: which process holds each socket of a table, found
// in one scan of the descriptor links below the proc root.
//
// The scan visits the process directories whose names start with a digit in
// ascending byte order and, in each, the descriptor entries whose names start
// with a digit. A link names a socket only when it reads exactly
// "socket:[<inode>]". Each process overwrites what earlier ones recorded for
// the sockets it holds, so the last holder in that order wins, as a separate
// search of every link per socket would find on a host that holds still.
// Within one process the order of its descriptors cannot change the answer.
//
// Every step is relative to an open directory (openat, readlinkat), so no
// path is rebuilt from the root per descriptor, and links are read into one
// buffer sized for the longest wanted link. The tree changes under the scan:
// a process that is gone, a directory that is none or may not be opened and a
// link that cannot be read are passed over without a word.
#include "sockledger/owners.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sockledger/proc_handles.hpp"

namespace sockledger {

namespace {

constexpr std::string_view kSocketPrefix = "socket:[";
constexpr std::string_view kSocketSuffix = "]";

bool startsWithDigit(std::string_view name) { return !name.empty() && name.front() >= '0' && name.front() <= '9'; }

// The inodes asked for, as views of the caller's texts.
class WantedSockets {
public:
    explicit WantedSockets(std::span<const std::string_view> inodes) {
        inodes_.reserve(inodes.size());
        for (std::string_view inode : inodes) {
            // The kernel writes 0 for a socket that has no inode (one in
            // TIME_WAIT, say), and no descriptor can hold that.
            if (inode.empty() || inode == "0") continue;
            inodes_.insert(inode);
            longest_ = std::max(longest_, inode.size());
        }
    }

    bool empty() const { return inodes_.empty(); }

    // Room for the link of the longest wanted inode and one byte more, so
    // that a target which fills it is too long for any of them.
    std::size_t linkBufferSize() const { return kSocketPrefix.size() + longest_ + kSocketSuffix.size() + 1; }

    // The caller's view of the inode that `link` names, when it is wanted.
    const std::string_view* socketOf(std::string_view link) const {
        if (!link.starts_with(kSocketPrefix) || !link.ends_with(kSocketSuffix)) return nullptr;
        link.remove_prefix(kSocketPrefix.size());
        link.remove_suffix(kSocketSuffix.size());
        auto found = inodes_.find(link);
        return found == inodes_.end() ? nullptr : &*found;
    }

private:
    std::unordered_set<std::string_view> inodes_;
    std::size_t longest_ = 0;
};

// The names of the process directories in `root`, in ascending byte order
// (std::string compares its bytes as unsigned values: "1000" before "999").
std::vector<std::string> processNames(DirectoryStream& root) {
    std::vector<std::string> names;
    while (std::optional<std::string_view> name = root.nextName()) {
        if (startsWithDigit(*name)) names.emplace_back(*name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Calls `onSocket` with the caller's view of each wanted inode that a
// descriptor link in `fdDirectory` names, once per such descriptor.
template <class OnSocket>
void forEachHeldSocket(DirectoryStream& fdDirectory, const WantedSockets& wanted, std::span<char> linkBuffer,
                       OnSocket&& onSocket) {
    while (std::optional<std::string_view> name = fdDirectory.nextName()) {
        if (!startsWithDigit(*name)) continue;
        // d_name ends in a zero byte, so the view's data serves as a C string.
        std::optional<std::string_view> link = readShortLinkAt(fdDirectory.fd(), name->data(), linkBuffer);
        if (!link) continue;
        if (const std::string_view* inode = wanted.socketOf(*link)) onSocket(*inode);
    }
}

}  // namespace

OwnerIndex findOwners(std::span<const std::string_view> inodes, std::string_view procRoot) {
    OwnerIndex index;
    const WantedSockets wanted(inodes);
    const std::string rootPath(procRoot);
    // A zero byte would make the C call open some shorter path instead.
    if (wanted.empty() || rootPath.find('\0') != std::string::npos) return index;

    DirectoryStream root = openDirectory(AT_FDCWD, rootPath.c_str());
    if (!root) return index;
    const std::vector<std::string> processes = processNames(root);
    std::vector<char> linkBuffer(wanted.linkBufferSize());

    // Ascending order with overwriting keeps the last holder. Walking
    // backwards and keeping the first holder gives the same index and could
    // stop once every wanted inode has one, but seldom gets to: a socket held
    // by the kernel, by a process this one may not look into (every other
    // user's, for an agent that is not root) or closed since the table was
    // read is never found, and the walk goes to the end all the same.
    std::string fdPath;
    for (const std::string& process : processes) {
        fdPath.assign(process).append("/fd");
        DirectoryStream fdDirectory = openDirectory(root.fd(), fdPath.c_str());
        if (!fdDirectory) continue;
        forEachHeldSocket(fdDirectory, wanted, linkBuffer,
                          [&](std::string_view inode) { index[inode] = process; });
    }
    return index;
}

std::string findPid(const OwnerIndex& index, std::string_view inode) {
    auto found = index.find(inode);
    return found == index.end() ? std::string("-") : found->second;
}

}  // namespace sockledger
