// Kernel socket table files: the type name picks the file, which is opened
// and read piece by piece.
//
// A /proc table reports a size of 0 (or a page) whatever it holds, so the
// file is read until end of file; the size it claims is never asked for.
#include "sockledger/table_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "sockledger/report.hpp"

namespace sockledger {

namespace {

// The type names, in the order in which they are tried; each is also the
// name of its file below "<procRoot>/net".
constexpr std::array<std::string_view, 4> kTableTypes{"tcp", "udp", "tcp6", "udp6"};

}  // namespace

Result<std::vector<std::string_view>> cutDataLines(std::string_view text, std::string_view path) {
    std::vector<std::string_view> lines;
    DataLineSplitter splitter;
    // A whole text leaves no line to straddle two pieces, so every line views `text`.
    splitter.feed(text, [&lines](std::string_view line) { lines.push_back(line); });
    if (!splitter.sawHeader()) return Error{"read " + std::string(path) + ": no header line"};
    return lines;
}

Result<TableFile> TableFile::open(std::string_view t, std::string_view procRoot) {
    if (std::ranges::find(kTableTypes, t) == kTableTypes.end()) {
        return Error{std::string(t) + " is a invalid type, tcp and udp only!"};
    }
    std::string path(procRoot);
    path += "/net/";
    path += t;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Error{failureLine("open", path, errno)};
    return TableFile(std::move(path), UniqueFd(fd));
}

Result<std::string_view> TableFile::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer.data(), buffer.size());
        if (got >= 0) return std::string_view(buffer.data(), static_cast<std::size_t>(got));
        if (errno != EINTR) return Error{failureLine("read", path_, errno)};
    }
}

}  // namespace sockledger
