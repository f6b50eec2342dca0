// Character properties looked up in the generated Unicode 7.0.0 tables: ASCII
// is answered directly, everything else by binary search.
#include "text/unicode_data.hpp"

#include <algorithm>
#include <cstdint>

#include "text/unicode_data_tables.hpp"

namespace text {

bool isPrintable(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint >= 0x20 && codePoint < 0x7F;
    }
    const auto ranges = unicode_tables::printableRanges();
    const auto after = std::upper_bound(
        ranges.begin(), ranges.end(), codePoint,
        [](char32_t value, const unicode_tables::Range& range) { return value < range.first; });
    return after != ranges.begin() && codePoint <= std::prev(after)->last;
}

char32_t simpleTitlecase(char32_t codePoint) {
    if (codePoint < 0x80) {
        return codePoint >= U'a' && codePoint <= U'z' ? codePoint - 0x20 : codePoint;
    }
    const auto runs = unicode_tables::titlecaseRuns();
    const auto after = std::upper_bound(
        runs.begin(), runs.end(), codePoint,
        [](char32_t value, const unicode_tables::CaseRun& run) { return value < run.first; });
    if (after == runs.begin()) {
        return codePoint;
    }
    const auto& run = *std::prev(after);
    if (codePoint > run.last || (codePoint - run.first) % run.stride != 0) {
        return codePoint;
    }
    // Unsigned wrap-around adds a negative delta exactly.
    return codePoint + static_cast<char32_t>(static_cast<std::uint32_t>(run.delta));
}

}  // namespace text
