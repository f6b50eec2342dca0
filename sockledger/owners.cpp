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
// A process's executable link is read through the same open directory as its
// descriptors, right after them: if the process ends and its pid is reused
// meanwhile, the old directory reads nothing rather than the new process's
// program, so a name always belongs to a process that held the socket.
//
// Every step is relative to an open directory (openat, readlinkat), so no
// path is rebuilt from the root per descriptor, and links are read into one
// buffer sized for the longest wanted link. The tree changes under the scan:
// a process that is gone, a directory that is none or may not be opened and a
// link that cannot be read are passed over without a word. Running out of
// descriptors or memory is no such change: passing over every directory then
// would blank the names of a host that merely ran short, so it is an error.
#include "sockledger/owners.hpp"

#include <fcntl.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "sockledger/exe_name.hpp"
#include "sockledger/proc_handles.hpp"
#include "sockledger/report.hpp"

namespace sockledger {

namespace {

constexpr std::string_view kSocketPrefix = "socket:[";
constexpr std::string_view kSocketSuffix = "]";

bool startsWithDigit(const char* name) { return name[0] >= '0' && name[0] <= '9'; }

// A failure that says nothing about the directory, only about this process.
bool isShortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

Error shortage(std::string_view operation, std::string_view path, int error) {
    return Error{failureLine(operation, path, error)};
}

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
            mayBeWanted_.set(filterBit(inode));
            longest_ = std::max(longest_, inode.size());
        }
    }

    bool empty() const { return inodes_.empty(); }

    // Room for the link of the longest wanted inode and one byte more, so
    // that a target which fills it is too long for any of them.
    std::size_t linkBufferSize() const { return kSocketPrefix.size() + longest_ + kSocketSuffix.size() + 1; }

    // The caller's view of the inode that `link` names, when it is wanted.
    const std::string_view* socketOf(std::string_view link) const {
        if (link.size() <= kSocketPrefix.size() + kSocketSuffix.size() || !link.ends_with(kSocketSuffix) ||
            std::memcmp(link.data(), kSocketPrefix.data(), kSocketPrefix.size()) != 0) {
            return nullptr;
        }
        const std::string_view inode =
            link.substr(kSocketPrefix.size(), link.size() - kSocketPrefix.size() - kSocketSuffix.size());
        // Most sockets of a busy host are connections that nobody asked for;
        // the filter turns nearly all of them away without a look-up.
        if (!mayBeWanted_.test(filterBit(inode))) return nullptr;
        auto found = inodes_.find(inode);
        return found == inodes_.end() ? nullptr : &*found;
    }

private:
    // Folds the first and the last four bytes of the text (inodes run to
    // six digits and more) into a filter bit with one multiplication.
    static std::size_t filterBit(std::string_view inode) {
        if (inode.size() < 4) return InodeHash()(inode) % kFilterBits;
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, inode.data(), 4);
        std::memcpy(&last, inode.data() + inode.size() - 4, 4);
        const std::uint64_t folded = (std::uint64_t{first} << 32 | last) ^ inode.size();
        return static_cast<std::size_t>((folded * 0x9E3779B97F4A7C15) >> (64 - kFilterIndexBits));
    }

    static constexpr unsigned kFilterIndexBits = 16;
    static constexpr std::size_t kFilterBits = std::size_t{1} << kFilterIndexBits;

    std::unordered_set<std::string_view, InodeHash> inodes_;
    std::bitset<kFilterBits> mayBeWanted_;  // the filter bits of the wanted inodes
    std::size_t longest_ = 0;
};

// The names of the process directories in `root`, in ascending byte order
// (std::string compares its bytes as unsigned values: "1000" before "999").
std::vector<std::string> processNames(DirectoryStream& root) {
    std::vector<std::string> names;
    while (const char* name = root.nextName()) {
        if (startsWithDigit(name)) names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The scan of one process directory after another, into one index.
class Scan {
public:
    Scan(std::string_view rootPath, const WantedSockets& wanted)
        : rootPath_(rootPath), wanted_(wanted), linkBuffer_(wanted.linkBufferSize()) {}

    // Records the wanted sockets that `process` holds, and its executable.
    std::optional<Error> visit(int rootFd, const std::string& process) {
        const UniqueFd directory(::openat(rootFd, process.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!directory) return passOver(errno, "open", process, "");
        DirectoryStream descriptors = openDirectory(directory.get(), "fd");
        if (!descriptors) return passOver(descriptors.error(), "open", process, "/fd");
        held_.clear();
        while (const char* name = descriptors.nextName()) {
            if (!startsWithDigit(name)) continue;
            std::optional<std::string_view> link = readShortLinkAt(descriptors.fd(), name, linkBuffer_);
            if (!link) continue;
            if (const std::string_view* inode = wanted_.socketOf(*link)) held_.push_back(*inode);
        }
        if (std::optional<Error> error = passOver(descriptors.error(), "list", process, "/fd")) return error;
        if (!held_.empty()) record(process, getProcessExe(directory.get()));
        return std::nullopt;
    }

    OwnerIndex take() && { return std::move(index_); }

private:
    // Nothing for a failure that only means the process is out of reach;
    // otherwise the error, naming the process's directory and then `below`.
    std::optional<Error> passOver(int error, std::string_view operation, const std::string& process,
                                  std::string_view below) const {
        if (!isShortage(error)) return std::nullopt;
        return shortage(operation, rootPath_ + "/" + process + std::string(below), error);
    }

    void record(const std::string& process, std::string exe) {
        index_.holders.push_back({process, std::move(exe)});
        for (std::string_view inode : held_) index_.holderOf[inode] = index_.holders.size() - 1;
    }

    std::string rootPath_;
    const WantedSockets& wanted_;
    std::vector<char> linkBuffer_;
    std::vector<std::string_view> held_;  // the wanted sockets of the process being visited
    OwnerIndex index_;
};

}  // namespace

Result<OwnerIndex> findOwners(std::span<const std::string_view> inodes, std::string_view procRoot) {
    const WantedSockets wanted(inodes);
    const std::string rootPath(procRoot);
    // A zero byte would make the C call open some shorter path instead.
    if (wanted.empty() || rootPath.find('\0') != std::string::npos) return OwnerIndex{};

    DirectoryStream root = openDirectory(AT_FDCWD, rootPath.c_str());
    if (isShortage(root.error())) return shortage("open", rootPath, root.error());
    const std::vector<std::string> processes = processNames(root);
    if (isShortage(root.error())) return shortage("list", rootPath, root.error());

    // Ascending order with overwriting keeps the last holder. Walking
    // backwards and keeping the first holder gives the same index and could
    // stop once every wanted inode has one, but seldom gets to: a socket held
    // by the kernel, by a process this one may not look into (every other
    // user's, for an agent that is not root) or closed since the table was
    // read is never found, and the walk goes to the end all the same.
    Scan scan(rootPath, wanted);
    for (const std::string& process : processes) {
        if (std::optional<Error> error = scan.visit(root.fd(), process)) return std::move(*error);
    }
    return std::move(scan).take();
}

std::string findPid(const OwnerIndex& index, std::string_view inode) {
    auto found = index.holderOf.find(inode);
    return found == index.holderOf.end() ? std::string("-") : index.holders[found->second].pid;
}

}  // namespace sockledger
