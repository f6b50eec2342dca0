// Reading a kernel socket table file in pieces and cutting it into data lines
// as the pieces come, so that no more than a piece and one line of the table
// is held at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sockledger/paths.hpp"
#include "sockledger/proc_handles.hpp"
#include "sockledger/result.hpp"

namespace sockledger {

// Cuts the text of a table, handed over in pieces of any size, into its data
// lines: every piece of the text that a newline byte ends, without that byte,
// after the first (the header line). What follows the last newline byte is no
// line. Only a line that straddles two pieces is copied.
class DataLineSplitter {
public:
    // Calls onLine(line) for each data line that `piece` completes, in order.
    // The view lasts only for the call. An onLine that returns a bool stops
    // the cutting with false; then feed returns false and takes no more.
    template <class OnLine>
    bool feed(std::string_view piece, OnLine&& onLine);

    // Whether a newline byte has ended the header line.
    bool sawHeader() const { return sawHeader_; }

private:
    bool sawHeader_ = false;
    std::string unfinished_;  // the start of a line that no newline has ended yet
};

// Whether the reader wants the lines after `line`: always, for an onLine
// that returns nothing.
template <class OnLine>
bool takeLine(OnLine& onLine, std::string_view line) {
    if constexpr (std::is_void_v<std::invoke_result_t<OnLine&, std::string_view>>) {
        onLine(line);
        return true;
    } else {
        return onLine(line);
    }
}

template <class OnLine>
bool DataLineSplitter::feed(std::string_view piece, OnLine&& onLine) {
    for (std::size_t end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
        std::string_view line = piece.substr(0, end);
        piece.remove_prefix(end + 1);
        if (!unfinished_.empty()) {
            unfinished_.append(line);
            line = unfinished_;
        }
        const bool wantsMore = !sawHeader_ || takeLine(onLine, line);
        sawHeader_ = true;
        unfinished_.clear();
        if (!wantsMore) return false;
    }
    unfinished_.append(piece);
    return true;
}

// The data lines of a whole table text read from `path` (named in the
// error), or an error when the text holds no newline byte.
Result<std::vector<std::string_view>> cutDataLines(std::string_view text, std::string_view path);

// One kernel socket table file, open for reading.
class TableFile {
public:
    // The file that the type name `t` selects ("tcp", "udp", "tcp6", "udp6")
    // below `procRoot`, opened; or the invalid-type or open-failure line.
    static Result<TableFile> open(std::string_view t, std::string_view procRoot = kProcRoot);

    const std::string& path() const { return path_; }

    // The next bytes of the file, read into `buffer`; empty at end of file;
    // or the read-failure line.
    Result<std::string_view> read(std::span<char> buffer);

private:
    TableFile(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::string path_;
    UniqueFd fd_;
};

// Large enough that a busy host's table takes a few hundred reads.
inline constexpr std::size_t kTablePieceSize = 64 * 1024;

// Reads the table that `t` selects below `procRoot` in pieces of `pieceSize`
// bytes, the first of `firstPieceSize`, until end of file whatever size the
// file claims, and calls onLine(line) for each data line in file order as
// soon as it is complete; an onLine that returns false ends the read there.
// Returns the first error of the read: an unknown type, a failed open or
// read, or a text without a newline byte ("no header line").
template <class OnLine>
std::optional<Error> readTable(std::string_view t, OnLine&& onLine, std::string_view procRoot = kProcRoot,
                               std::size_t pieceSize = kTablePieceSize, std::size_t firstPieceSize = 0) {
    Result<TableFile> opened = TableFile::open(t, procRoot);
    if (!opened.ok()) return Error{opened.error()};
    TableFile file = std::move(opened).value();
    std::vector<char> buffer(pieceSize);
    std::span<char> piece(buffer);
    if (firstPieceSize != 0 && firstPieceSize < pieceSize) piece = piece.first(firstPieceSize);
    DataLineSplitter splitter;
    for (;;) {
        Result<std::string_view> read = file.read(piece);
        if (!read.ok()) return Error{read.error()};
        if (read.value().empty() || !splitter.feed(read.value(), onLine)) break;
        piece = buffer;
    }
    if (!splitter.sawHeader()) return Error{"read " + file.path() + ": no header line"};
    return std::nullopt;
}

}  // namespace sockledger
