// How the reader reports, shared with the program that prints the document:
// writing a text out in full, the wording of an error number, and the one
// fatal path.
#pragma once

#include <string>
#include <string_view>

namespace sockledger {

// Writes all of `bytes` to `fd`, across partial writes and interruptions; a
// descriptor that someone sharing it left non-blocking is waited on. Returns
// 0, or the errno value of the write that failed.
int writeAll(int fd, std::string_view bytes);

// The C library's description of `errnum` with its first letter lowered,
// such as "broken pipe", or "errno N" where the library has none.
std::string errnoDescription(int errnum);

// The line of a failed system call on `path`: the operation, a blank, the
// path, ": " and errnoDescription, such as "open /proc/net/tcp: permission
// denied".
std::string failureLine(std::string_view operation, std::string_view path, int errnum);

// The reader's one way to fail: `message` and a newline on standard output,
// written out in full with writeAll (a failed write is ignored), then exit
// status 1 at once.
[[noreturn]] void fatalReport(std::string_view message);

}  // namespace sockledger
