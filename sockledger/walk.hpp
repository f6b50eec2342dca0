// The socket table walk: records of the data lines of a table.
#pragma once

#include <string_view>
#include <vector>

#include "sockledger/paths.hpp"
#include "sockledger/result.hpp"
#include "sockledger/sockledger.hpp"

namespace sockledger {

// What a walk makes records of, and how far it resolves them. Every data line
// is decoded and checked either way, whatever its state.
struct WalkPlan {
    bool listeningOnly;  // records only for the lines in state LISTEN
    bool userNames;      // look up each record's user name
};

// A record for every line, every field filled: what Tcp() returns.
inline constexpr WalkPlan kEveryLine{false, true};
// Records for the listening sockets only, without user names: what
// TcpListeners() returns.
inline constexpr WalkPlan kListenersOnly{true, false};

// The records of the table that `type` selects below `procRoot`, or the first
// error in file order.
Result<std::vector<Process>> walkTable(std::string_view type, std::string_view procRoot = kProcRoot,
                                       WalkPlan plan = kEveryLine);

// The records of the data lines `lines` of the table at `path` (named in the
// error of a malformed line), owners resolved below `procRoot`.
Result<std::vector<Process>> walkLines(const std::vector<std::string_view>& lines, std::string_view path,
                                       std::string_view procRoot = kProcRoot, WalkPlan plan = kEveryLine);

// walkTable with the fatal report on failure.
std::vector<Process> netstat(std::string_view type, std::string_view procRoot = kProcRoot,
                             WalkPlan plan = kEveryLine);

}  // namespace sockledger
