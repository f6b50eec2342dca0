// The socket owner index: which process holds each socket of a table, found
// in one scan of the descriptor links below the proc root.
//
// The scan visits the process directories whose names start with a digit in
// ascending byte order and, in each, the descriptor entries whose names start
// with a digit. A link names a socket only when it reads exactly
// "socket:[<inode>]". Each process overwrites what earlier ones recorded for
// the sockets it holds, so the last holder in that order wins, as a separate
// search of every link per socket would find on a host that holds still -
// save that a holder whose executable cannot be read never replaces one whose
// executable can: a process that is ending gives up its memory, which its
// executable link is read from, before its descriptors, so an exiting child
// of a prefork server would otherwise blank the name of the parent that
// lives on. Within one process the order of its descriptors cannot change
// the answer.
//
// A process whose main thread has ended lists no descriptors of its own
// while its other threads go on with the process's table; such a process is
// read through one of those threads' directories below "task". Only
// processes that list no descriptors look there, so the scan of any other
// costs nothing more.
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
// would blank the names of a host that merely ran short, so it is an error;
// so is a proc root that cannot be opened or listed, which would leave every
// socket without an owner.
#include "sockledger/owners.hpp"

#include <fcntl.h>
#include <sys/stat.h>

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

Error scanFailure(std::string_view operation, std::string_view path, int error) {
    return Error{failureLine(operation, path, error)};
}

// The inodes asked for, as views of the caller's texts.
class WantedSockets {
public:
    explicit WantedSockets(std::span<const std::string_view> inodes) {
        inodes_.reserve(inodes.size());
        for (std::string_view inode : inodes) {
            if (!namesSocket(inode)) continue;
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

// A directory with descriptors and an executable link: a process's own, or
// one of its threads' below "task".
struct Place {
    std::string_view process;
    std::string_view thread;  // empty for the process's own directory
};

// The scan of one process directory after another, into one index.
class Scan {
public:
    Scan(std::string_view rootPath, const WantedSockets& wanted)
        : rootPath_(rootPath), wanted_(wanted), linkBuffer_(wanted.linkBufferSize()) {}

    // Records the wanted sockets that `process` holds, and its executable.
    std::optional<Error> visit(int rootFd, const std::string& process) {
        const UniqueFd directory(::openat(rootFd, process.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const Place place{process, {}};
        if (!directory) return passOver(errno, "open", place);
        Result<bool> listedNone = visitDescriptors(directory.get(), place);
        if (!listedNone.ok()) return Error{listedNone.error()};
        if (listedNone.value()) return visitThreads(directory.get(), place);
        return std::nullopt;
    }

    OwnerIndex take() && { return std::move(index_); }

private:
    // Records the wanted sockets that the descriptors of `place`, open as
    // `directory`, hold, and its executable; whether it listed no descriptors.
    Result<bool> visitDescriptors(int directory, Place place) {
        held_.clear();
        DirectoryStream descriptors = openDirectory(directory, "fd");
        if (!descriptors) {
            if (std::optional<Error> error = passOver(descriptors.error(), "open", place, "fd")) return *error;
            return false;
        }
        bool listedNone = true;
        while (const char* name = descriptors.nextName()) {
            if (!startsWithDigit(name)) continue;
            listedNone = false;
            const LinkTarget<std::string_view> link = readShortLinkAt(descriptors.fd(), name, linkBuffer_);
            if (!link) {
                if (std::optional<Error> error = passOver(link.error, "read", place, "fd", name)) return *error;
                continue;
            }
            if (const std::string_view* inode = wanted_.socketOf(link.text)) held_.push_back(*inode);
        }
        if (descriptors.error() != 0) {
            if (std::optional<Error> error = passOver(descriptors.error(), "list", place, "fd")) return *error;
            listedNone = false;
        }
        if (!held_.empty()) {
            if (std::optional<Error> error = recordHolder(directory, place)) return *error;
        }
        return listedNone;
    }

    // A process whose main thread has ended and whose other threads go on:
    // the table that they share is the process's. A main thread that still
    // runs has the process's table, though it be empty, and a thread that
    // took a table of its own is no part of it.
    std::optional<Error> visitThreads(int processDirectory, Place processPlace) {
        // The kernel gives a task directory two links more than the process
        // has threads: with the main thread alone there is nothing more to
        // see. Most processes that list no descriptors, kernel threads, end
        // here at the cost of one call.
        struct stat task {};
        if (::fstatat(processDirectory, "task", &task, 0) == 0 && task.st_nlink == 3) return std::nullopt;
        DirectoryStream tasks = openDirectory(processDirectory, "task");
        if (!tasks) return passOver(tasks.error(), "open", processPlace, "task");
        threads_.clear();
        while (const char* name = tasks.nextName()) {
            if (startsWithDigit(name) && processPlace.process != name) threads_.emplace_back(name);
        }
        if (tasks.error() != 0) return passOver(tasks.error(), "list", processPlace, "task");
        if (threads_.empty()) return std::nullopt;
        // An ended main thread has given up the memory that its executable
        // link is read from; a link too long for the buffer still reads.
        const LinkTarget<std::string_view> mainExe = readShortLinkAt(processDirectory, "exe", linkBuffer_);
        if (mainExe || mainExe.error == ENAMETOOLONG) return std::nullopt;
        if (std::optional<Error> error = passOver(mainExe.error, "read", processPlace, "exe")) return error;

        const std::optional<std::size_t> chosen =
            threadOfProcessTable(threads_.size(), [this](std::size_t first, std::size_t second) {
                return shareDescriptorTable(threads_[first], threads_[second]);
            });
        if (!chosen) return std::nullopt;
        const Place place{processPlace.process, threads_[*chosen]};
        const UniqueFd directory(::openat(tasks.fd(), threads_[*chosen].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!directory) return passOver(errno, "open", place);
        Result<bool> listedNone = visitDescriptors(directory.get(), place);
        if (!listedNone.ok()) return Error{listedNone.error()};
        return std::nullopt;
    }

    // Nothing for a failure that only means the process is out of reach;
    // otherwise the error, naming the path of `place`, `entry` and `name`.
    std::optional<Error> passOver(int error, std::string_view operation, Place place, std::string_view entry = {},
                                  std::string_view name = {}) const {
        if (!isShortage(error)) return std::nullopt;
        std::string path = rootPath_ + "/" + std::string(place.process);
        for (std::string_view piece : {place.thread.empty() ? std::string_view() : "task", place.thread, entry, name}) {
            if (!piece.empty()) path.append("/").append(piece);
        }
        return scanFailure(operation, path, error);
    }

    // Records the holder of held_ with the executable of `place`.
    std::optional<Error> recordHolder(int directory, Place place) {
        LinkTarget<std::string> exe = getProcessExe(directory);
        if (std::optional<Error> error = passOver(exe.error, "read", place, "exe")) return error;
        const bool readable = static_cast<bool>(exe);
        index_.holders.push_back({std::string(place.process), std::move(exe.text)});
        const std::size_t holder = index_.holders.size() - 1;
        for (std::string_view inode : held_) {
            auto [entry, added] = index_.holderOf.try_emplace(inode, holder);
            if (!added && (readable || index_.holders[entry->second].exe.empty())) entry->second = holder;
        }
        return std::nullopt;
    }

    std::string rootPath_;
    const WantedSockets& wanted_;
    std::vector<char> linkBuffer_;
    std::vector<std::string_view> held_;  // the wanted sockets of the directory being visited
    std::vector<std::string> threads_;    // the other threads of the process being visited
    OwnerIndex index_;
};

}  // namespace

Result<OwnerIndex> findOwners(std::span<const std::string_view> inodes, std::string_view procRoot) {
    const WantedSockets wanted(inodes);
    if (wanted.empty()) return OwnerIndex{};
    const std::string rootPath(procRoot);
    // A zero byte would make the C call open some shorter path instead.
    if (rootPath.find('\0') != std::string::npos) return scanFailure("open", rootPath, EINVAL);

    DirectoryStream root = openDirectory(AT_FDCWD, rootPath.c_str());
    if (root.error() != 0) return scanFailure("open", rootPath, root.error());
    const std::vector<std::string> processes = processNames(root);
    if (root.error() != 0) return scanFailure("list", rootPath, root.error());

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

std::optional<std::size_t> threadOfProcessTable(
    std::size_t threads, const std::function<std::optional<bool>(std::size_t, std::size_t)>& sameTable) {
    struct Group {
        std::size_t first;  // the first thread that uses the table
        std::size_t members;
    };
    std::vector<Group> groups;
    for (std::size_t thread = 0; thread < threads; ++thread) {
        auto home = groups.begin();
        for (; home != groups.end(); ++home) {
            const std::optional<bool> same = sameTable(home->first, thread);
            if (!same) return std::nullopt;
            if (*same) break;
        }
        if (home == groups.end()) groups.push_back({thread, 1});
        else ++home->members;
    }
    auto most = std::max_element(groups.begin(), groups.end(),
                                 [](const Group& a, const Group& b) { return a.members < b.members; });
    if (most == groups.end()) return std::nullopt;
    for (auto other = groups.begin(); other != groups.end(); ++other) {
        if (other != most && other->members == most->members) return std::nullopt;
    }
    return most->first;
}

std::string findPid(const OwnerIndex& index, std::string_view inode) {
    auto found = index.holderOf.find(inode);
    return found == index.holderOf.end() ? std::string("-") : index.holders[found->second].pid;
}

}  // namespace sockledger
