// The table walk over an arbitrary table text: one record per data line, or
// exactly one of the reader's error messages, never a crash.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "sockledger/table_file.hpp"
#include "sockledger/walk.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view table(reinterpret_cast<const char*>(data), size);
    auto lines = sockledger::cutDataLines(table, "/proc/net/tcp");
    if (!lines.ok()) {
        FUZZ_CHECK(table.find('\n') == std::string_view::npos);
        FUZZ_CHECK(lines.error() == "read /proc/net/tcp: no header line");
        return 0;
    }
    auto records = sockledger::walkLines(lines.value(), "/proc/net/tcp", emptyProcRoot());
    if (records.ok()) {
        FUZZ_CHECK(records.value().size() == lines.value().size());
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
