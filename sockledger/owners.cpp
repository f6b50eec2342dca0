// The socket owner index: which process holds each socket of a table, found
// in one scan of the descriptor links below the proc root.
//
// Of several holders of a socket, the process directory that comes last in
// ascending byte order of names owns it, as a separate search of every link
// per socket would find on a host that holds still. The scan visits the
// process directories whose names start with a digit in descending byte order
// instead and keeps the first holder it meets, which is that same process,
// so it can stop as soon as every wanted socket has one. Within a process it
// reads the descriptor entries whose names start with a digit, in any order:
// all of them give the same owner. A link names a socket only when it reads
// exactly "socket:[<inode>]".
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
#include <functional>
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
    std::size_t size() const { return inodes_.size(); }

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

// The names of the process directories in `root`, in descending byte order
// (std::string compares its bytes as unsigned values: "999" before "1000").
std::vector<std::string> processNamesDescending(DirectoryStream& root) {
    std::vector<std::string> names;
    while (std::optional<std::string_view> name = root.nextName()) {
        if (startsWithDigit(*name)) names.emplace_back(*name);
    }
    std::sort(names.begin(), names.end(), std::greater<>());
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
    const std::vector<std::string> processes = processNamesDescending(root);
    std::vector<char> linkBuffer(wanted.linkBufferSize());

    std::string fdPath;
    for (const std::string& process : processes) {
        // Every process still to come sorts before the owners found so far.
        if (index.size() == wanted.size()) break;
        fdPath.assign(process).append("/fd");
        DirectoryStream fdDirectory = openDirectory(root.fd(), fdPath.c_str());
        if (!fdDirectory) continue;
        forEachHeldSocket(fdDirectory, wanted, linkBuffer,
                          [&](std::string_view inode) { index.try_emplace(inode, process); });
    }
    return index;
}

std::string findPid(const OwnerIndex& index, std::string_view inode) {
    auto found = index.find(inode);
    return found == index.end() ? std::string("-") : found->second;
}

}  // namespace sockledger
