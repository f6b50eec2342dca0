// The table walk over an arbitrary table text: one record per data line (but
// for a listening line of a socket listed already), or exactly one of the
// reader's error messages, never a crash. The same text
// cut in pieces gives the same lines, and the listeners-only walk gives the
// full walk's listening records without user names, or the same error.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "sockledger/columns.hpp"
#include "sockledger/table_file.hpp"
#include "sockledger/walk.hpp"
#include "tests/unit/plain_columns.hpp"

namespace {

// An empty proc root: no process holds anything, so the walk reads no link.
const std::string& emptyProcRoot() {
    static const std::string root = [] {
        char pattern[] = "/tmp/fuzz-proc-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        FUZZ_CHECK(made != nullptr);
        return std::string(made);
    }();
    return root;
}

bool isMalformedLineMessage(std::string_view error, std::size_t lineCount) {
    const std::string_view head = "/proc/net/tcp: line ";
    const std::string_view tail = ": malformed socket line";
    if (!error.starts_with(head) || !error.ends_with(tail)) return false;
    std::string number(error.substr(head.size(), error.size() - head.size() - tail.size()));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long line = std::stoul(number);
    return line >= 2 && line <= lineCount + 1;
}

bool isStateName(std::string_view name) {
    for (const auto& entry : sockledger::STATE) {
        if (entry.second == name) return true;
    }
    return false;
}

// How many records a walk that passes `lines` makes: one a line, but for a
// listening line whose inode an earlier listening line had (inode 0 names
// no socket and never repeats).
std::size_t expectedRecords(const std::vector<std::string_view>& lines) {
    std::unordered_set<std::string_view> listeners;
    std::size_t count = 0;
    for (std::string_view line : lines) {
        const std::vector<std::string_view> columns = plainColumns(line);
        const std::string_view inode = columns[9];
        const bool named = columns[3] == "0A" && !inode.empty() && inode != "0";
        if (!named || listeners.insert(inode).second) ++count;
    }
    return count;
}

}  // namespace

// The data lines of `table` handed over in pieces whose sizes run through
// 1 to 16, as a read in pieces would cut it; whether the header was seen.
std::pair<std::vector<std::string>, bool> linesInPieces(std::string_view table) {
    sockledger::DataLineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0, piece = 1; at < table.size(); at += piece, piece = piece % 16 + 1) {
        splitter.feed(table.substr(at, piece), [&lines](std::string_view line) { lines.emplace_back(line); });
    }
    return {lines, splitter.sawHeader()};
}

// The first ten columns of every line as the plain definition cuts them.
void checkColumns(const std::vector<std::string_view>& lines) {
    for (std::string_view line : lines) {
        const std::vector<std::string_view> expected = plainColumns(line);
        const std::optional<sockledger::Columns> columns = sockledger::firstColumns(line);
        FUZZ_CHECK(columns.has_value() == (expected.size() == 10));
        for (std::size_t k = 0; columns && k < sockledger::Columns::kCount; ++k) {
            FUZZ_CHECK((*columns)[k] == expected[k]);
        }
    }
}

void checkListenersOnly(const std::vector<std::string_view>& lines,
                        const sockledger::Result<std::vector<sockledger::Process>>& full) {
    auto listeners = sockledger::walkLines(lines, "/proc/net/tcp", emptyProcRoot(), sockledger::kListenersOnly);
    FUZZ_CHECK(listeners.ok() == full.ok());
    if (!full.ok()) {
        FUZZ_CHECK(listeners.error() == full.error());
        return;
    }
    std::vector<sockledger::Process> expected;
    for (sockledger::Process record : full.value()) {
        if (record.State != "LISTEN") continue;
        record.User.clear();
        expected.push_back(std::move(record));
    }
    FUZZ_CHECK(listeners.value() == expected);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view table(reinterpret_cast<const char*>(data), size);
    auto lines = sockledger::cutDataLines(table, "/proc/net/tcp");
    const auto [pieceLines, sawHeader] = linesInPieces(table);
    FUZZ_CHECK(sawHeader == lines.ok());
    if (!lines.ok()) {
        FUZZ_CHECK(table.find('\n') == std::string_view::npos);
        FUZZ_CHECK(lines.error() == "read /proc/net/tcp: no header line");
        return 0;
    }
    FUZZ_CHECK(pieceLines == std::vector<std::string>(lines.value().begin(), lines.value().end()));
    auto records = sockledger::walkLines(lines.value(), "/proc/net/tcp", emptyProcRoot());
    checkColumns(lines.value());
    checkListenersOnly(lines.value(), records);
    if (records.ok()) {
        FUZZ_CHECK(records.value().size() == expectedRecords(lines.value()));
        for (const sockledger::Process& record : records.value()) {
            FUZZ_CHECK(record.Pid == "-" && record.Exe.empty() && record.Name.empty());
            FUZZ_CHECK(record.Port >= INT32_MIN && record.Port <= INT32_MAX);
            FUZZ_CHECK(record.State.empty() || isStateName(record.State));
        }
        return 0;
    }
    const std::string& error = records.error();
    FUZZ_CHECK(error.starts_with("hexToDec: parsing \"") || error.starts_with("convertIp: parsing \"") ||
               isMalformedLineMessage(error, lines.value().size()));
    return 0;
}
