#pragma once

#include <string_view>

namespace sockledger {

// The reader's one way to fail: `message` and a newline on standard output,
// written out in full (a failed write is ignored), then exit status 1 at once.
[[noreturn]] void fatalReport(std::string_view message);

}  // namespace sockledger
