// Which process holds each socket of the table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sockledger/paths.hpp"

namespace sockledger {

// Socket inode text (as the table writes it) -> the name of the process
// directory that holds it.
using OwnerIndex = std::unordered_map<std::string_view, std::string>;

// One scan of the descriptor links below `procRoot` for the sockets named in
// `inodes` (views that must outlive the index). A link counts only when its
// text is exactly "socket:[" + inode + "]"; of several holders the last
// process directory in ascending byte order wins. Inode "0" has no owner.
OwnerIndex findOwners(std::span<const std::string_view> inodes, std::string_view procRoot = kProcRoot);

// The pid text that `index` holds for `inode`, or "-".
std::string findPid(const OwnerIndex& index, std::string_view inode);

}  // namespace sockledger
