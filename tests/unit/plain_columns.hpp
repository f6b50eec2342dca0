// The columns of a socket line by their plain definition, for checking the
// reader's fast cut against: trim the line, cut it at every blank, drop the
// empty pieces, keep the first ten; none when there are fewer.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

inline std::vector<std::string_view> plainColumns(std::string_view line) {
    std::vector<std::string_view> columns;
    const std::string_view trimmed = text::trimWhiteSpace(line);
    for (std::size_t at = 0; at <= trimmed.size() && columns.size() < 10;) {
        const std::size_t end = std::min(trimmed.find(' ', at), trimmed.size());
        if (end > at) columns.push_back(trimmed.substr(at, end - at));
        at = end + 1;
    }
    if (columns.size() < 10) columns.clear();
    return columns;
}
