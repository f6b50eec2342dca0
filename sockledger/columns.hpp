// Cutting a socket line into the columns that the walk reads.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace sockledger {

// Columns 0 to 9 of a line, the walk reading nothing further right: where
// each of them starts and ends in the line, and the view of column k.
struct Columns {
    static constexpr std::size_t kCount = 10;

    // Nothing is set: firstColumns fills every edge, for every line.
    Columns() {}

    std::string_view line;
    std::array<std::size_t, 2 * kCount> edges;  // column k runs from edges[2k] to edges[2k + 1]

    std::string_view operator[](std::size_t k) const {
        return std::string_view(line.data() + edges[2 * k], edges[2 * k + 1] - edges[2 * k]);
    }
};

// The first ten columns of `line`: the line trimmed of white space at both
// ends, cut at single blanks, empty pieces dropped. Only the blank separates:
// a tab stays inside its column. Nothing when the line has fewer than ten.
std::optional<Columns> firstColumns(std::string_view line);

}  // namespace sockledger
