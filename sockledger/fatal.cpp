/*
 * Writes the message and a newline to standard output, retrying interrupted and partial writes,
 * then ends the process with status 1 through _exit, so no exit handlers run.
 */
#include "sockledger/fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace sockledger {

namespace {

void writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A zero-byte write or any other error stops the loop rather than spinning.
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void fatalReport(std::string_view message) {
    std::string line(message);
    line += '\n';
    writeFully(STDOUT_FILENO, line);
    ::_exit(1);
}

}  // namespace sockledger
