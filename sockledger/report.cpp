// Writing in full, error wording and the fatal report.
#include "sockledger/report.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace sockledger {

namespace {

// glibc declares the GNU strerror_r, which returns its text; POSIX's returns
// a status and fills the buffer. Overloading on the return type takes both.
[[maybe_unused]] const char* strerrorText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerrorText(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}

// Waits until `fd` takes more bytes.
bool waitWritable(int fd) {
    pollfd ready{fd, POLLOUT, 0};
    for (;;) {
        if (::poll(&ready, 1, -1) >= 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            const int error = errno;
            if (error == EINTR) continue;
            if ((error == EAGAIN || error == EWOULDBLOCK) && waitWritable(fd)) continue;
            return error;
        }
        // A write that takes nothing of a non-empty buffer would repeat forever.
        if (written == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

std::string errnoDescription(int errnum) {
    std::array<char, 256> buffer{};
    // glibc calls 0 "Success"; that is no description of a failure.
    const char* text =
        errnum == 0 ? nullptr : strerrorText(::strerror_r(errnum, buffer.data(), buffer.size()), buffer.data());
    std::string description = text == nullptr ? std::string() : std::string(text);
    if (description.empty() || description.starts_with("Unknown error")) return "errno " + std::to_string(errnum);
    if (description[0] >= 'A' && description[0] <= 'Z') description[0] = static_cast<char>(description[0] - 'A' + 'a');
    return description;
}

std::string failureLine(std::string_view operation, std::string_view path, int errnum) {
    std::string line(operation);
    line += ' ';
    line += path;
    line += ": ";
    line += errnoDescription(errnum);
    return line;
}

void fatalReport(std::string_view message) {
    std::string line(message);
    line += '\n';
    writeAll(STDOUT_FILENO, line);
    ::_exit(1);
}

}  // namespace sockledger
