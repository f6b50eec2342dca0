#pragma once

#include <string_view>

namespace sockledger {

// Where the proc file system is mounted. The reader always uses this root;
// the unit tests hand the internal operations a fake tree instead.
inline constexpr std::string_view kProcRoot = "/proc";

}  // namespace sockledger
