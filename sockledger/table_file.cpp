// Kernel socket table files: the type name picks the file, the file is read
// whole and cut into its data lines, and the columns of a line lose their
// empty pieces.
//
// A /proc table reports a size of 0 (or a page) whatever it holds, so the
// file is read until end of file into a growing buffer; the size it claims is
// never asked for.
#include "sockledger/table_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sockledger/proc_handles.hpp"

namespace sockledger {

namespace {

// The type names, in the order in which they are tried; each is also the
// name of its file below "<procRoot>/net".
constexpr std::array<std::string_view, 4> kTableTypes{"tcp", "udp", "tcp6", "udp6"};

// Large enough for a quiet host's table in one read; a busy one doubles it
// a few times.
constexpr std::size_t kFirstReadSize = 64 * 1024;

// glibc declares the GNU strerror_r, which returns its text; POSIX's returns
// a status and fills the buffer. Overloading on the return type takes both.
[[maybe_unused]] const char* strerrorText(const char* text, const char*) { return text; }
[[maybe_unused]] const char* strerrorText(int status, const char* buffer) {
    return status == 0 ? buffer : nullptr;
}

std::string failure(std::string_view operation, const std::string& path, int errnum) {
    std::string line(operation);
    line += ' ';
    line += path;
    line += ": ";
    line += errnoDescription(errnum);
    return line;
}

int openForReading(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads what `fd` holds from where it stands to end of file into `bytes`;
// 0, or the errno of the read that failed.
int readToEnd(int fd, std::vector<char>& bytes) {
    bytes.resize(kFirstReadSize);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(2 * bytes.size());
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return 0;
}

}  // namespace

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

Result<std::vector<std::string_view>> cutDataLines(std::string_view text, std::string_view path) {
    const std::size_t headerEnd = text.find('\n');
    if (headerEnd == std::string_view::npos) return Error{"read " + std::string(path) + ": no header line"};
    // Every piece that a newline ends, after the header; what follows the
    // last newline is no line.
    std::vector<std::string_view> lines;
    std::size_t start = headerEnd + 1;
    for (std::size_t end = text.find('\n', start); end != std::string_view::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

Result<DataLines> readTable(std::string_view t, std::string_view procRoot) {
    if (std::ranges::find(kTableTypes, t) == kTableTypes.end()) {
        return Error{std::string(t) + " is a invalid type, tcp and udp only!"};
    }

    std::string path(procRoot);
    path += "/net/";
    path += t;
    UniqueFd fd(openForReading(path));
    if (!fd) return Error{failure("open", path, errno)};
    DataLines table;
    if (int errnum = readToEnd(fd.get(), table.text); errnum != 0) return Error{failure("read", path, errnum)};

    Result<std::vector<std::string_view>> lines =
        cutDataLines(std::string_view(table.text.data(), table.text.size()), path);
    if (!lines.ok()) return Error{lines.error()};
    table.lines = std::move(lines).value();
    // Moved, never copied: the lines view into the buffer that travels along.
    return Result<DataLines>(std::move(table));
}

DataLines getData(std::string_view t, std::string_view procRoot) { return valueOrFatal(readTable(t, procRoot)); }

std::vector<std::string_view> removeEmpty(const std::vector<std::string_view>& array) {
    std::vector<std::string_view> kept;
    kept.reserve(array.size());
    for (std::string_view piece : array) {
        if (!piece.empty()) kept.push_back(piece);
    }
    return kept;
}

}  // namespace sockledger
