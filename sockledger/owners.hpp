// Which process holds each socket of the table.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sockledger/paths.hpp"
#include "sockledger/result.hpp"

namespace sockledger {

// A process found holding a wanted socket.
struct Holder {
    std::string pid;  // the name of its process directory
    std::string exe;  // its executable path; empty when that could not be read
};

// A hash for inode texts, short runs of decimal digits: far cheaper than the
// library's hash of any bytes, and as good for these. A scan hashes the text
// of every socket link on the host.
struct InodeHash {
    std::size_t operator()(std::string_view inode) const noexcept {
        std::size_t hash = 0;
        for (char c : inode) hash = hash * 10 + static_cast<unsigned char>(c);
        return hash;
    }
};

// Whether an inode text of the table can name a socket that a descriptor
// holds: the kernel writes 0 for a socket that has no inode (one in
// TIME_WAIT, say).
inline bool namesSocket(std::string_view inode) { return !inode.empty() && inode != "0"; }

struct OwnerIndex {
    std::vector<Holder> holders;
    // Socket inode text (as the table writes it) -> its holder in `holders`.
    std::unordered_map<std::string_view, std::size_t, InodeHash> holderOf;
};

// One scan of the descriptor links below `procRoot` for the sockets named in
// `inodes` (views that must outlive the index). A link counts only when its
// text is exactly "socket:[" + inode + "]". Of several holders the last
// process directory in ascending byte order whose executable can be read
// wins; with none readable, the last. A process whose own descriptor
// directory lists nothing and whose main thread has ended holds what the
// descriptor table of its other threads holds. Inode "0" has no owner.
// Fails when the proc root cannot be opened or listed, and when a process's
// directories or links cannot be opened, listed or read for want of
// descriptors or memory.
Result<OwnerIndex> findOwners(std::span<const std::string_view> inodes, std::string_view procRoot = kProcRoot);

// Which of `threads` threads of one process uses the process's descriptor
// table, with `sameTable` telling whether two of them (by index) share one:
// the first thread of the table that more of them share than any other.
// Nothing when no table has such a lead, or when `sameTable` cannot tell for
// a pair it is asked about.
std::optional<std::size_t> threadOfProcessTable(
    std::size_t threads, const std::function<std::optional<bool>(std::size_t, std::size_t)>& sameTable);

// The pid text that `index` holds for `inode`, or "-".
std::string findPid(const OwnerIndex& index, std::string_view inode);

}  // namespace sockledger
