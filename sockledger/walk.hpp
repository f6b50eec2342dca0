// The socket table walk: one record per data line of a table.
#pragma once

#include <string_view>
#include <vector>

#include "sockledger/paths.hpp"
#include "sockledger/result.hpp"
#include "sockledger/sockledger.hpp"

namespace sockledger {

// The records of the table that `type` selects below `procRoot`, or the first
// error in file order.
Result<std::vector<Process>> walkTable(std::string_view type, std::string_view procRoot = kProcRoot);

// The records of the data lines `lines` of the table at `path` (named in the
// error of a malformed line), owners resolved below `procRoot`.
Result<std::vector<Process>> walkLines(const std::vector<std::string_view>& lines, std::string_view path,
                                       std::string_view procRoot = kProcRoot);

// walkTable with the fatal report on failure.
std::vector<Process> netstat(std::string_view type, std::string_view procRoot = kProcRoot);

}  // namespace sockledger
