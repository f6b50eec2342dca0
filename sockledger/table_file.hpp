// Reading a kernel socket table file and cutting it into data lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sockledger/paths.hpp"
#include "sockledger/result.hpp"

namespace sockledger {

// The data lines of one table: the header line and the piece after the last
// newline are dropped. `lines` view into `text`; a vector keeps its buffer
// when it is moved, so the views stay valid as the value travels.
struct DataLines {
    std::vector<char> text;
    std::vector<std::string_view> lines;

    DataLines() = default;
    DataLines(DataLines&&) = default;
    DataLines& operator=(DataLines&&) = default;
    // A copy's lines would still view the original's text.
    DataLines(const DataLines&) = delete;
    DataLines& operator=(const DataLines&) = delete;
};

// The data lines of `text`, read from `path` (named in the error), or an error
// when the text holds no newline byte.
Result<std::vector<std::string_view>> cutDataLines(std::string_view text, std::string_view path);

// The whole table that the type name `t` selects ("tcp", "udp", "tcp6",
// "udp6"), below `procRoot`, or the error line for an unknown type or a failed
// open or read.
Result<DataLines> readTable(std::string_view t, std::string_view procRoot = kProcRoot);

// readTable, with the fatal report on failure.
DataLines getData(std::string_view t, std::string_view procRoot = kProcRoot);

// `array` without its empty texts, in order.
std::vector<std::string_view> removeEmpty(const std::vector<std::string_view>& array);

// The C library's description of `errnum` with its first letter lowered, or
// "errno N" where the library has none.
std::string errnoDescription(int errnum);

}  // namespace sockledger
