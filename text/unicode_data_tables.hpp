// The generated Unicode 7.0.0 tables (unicode_data_tables.cpp, written by
// tools/unicode/generate.mjs) and the records they are written in. The lookups
// of unicode_data.hpp search them; the unit tests check them.
#pragma once

#include <cstdint>
#include <span>

namespace text::unicode_tables {

// The code points first to last, both included.
struct Range {
    char32_t first;
    char32_t last;
};

// The code points first, first + stride, ... up to last each map to their own
// value plus delta; the code points in between are not in the run.
struct CaseRun {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    std::uint32_t stride;
};

// The number of entries of a mapping or set and the 64-bit FNV-1a hash of its
// values as 32-bit words in ascending order of code point (for a mapping, each
// code point that changes followed by its image), counted by the generator from
// the source data itself rather than from the tables.
struct Digest {
    std::uint32_t count;
    std::uint64_t hash;
};

// Sorted, disjoint, not adjacent: general categories L, M, N, P and S.
std::span<const Range> printableRanges();
// Sorted by first, with disjoint spans: every code point whose title-case form
// differs from it.
std::span<const CaseRun> titlecaseRuns();

// Of isPrintable (U+0020 included) over all code points.
Digest printableDigest();
// Of simpleTitlecase over all code points.
Digest titlecaseDigest();

}  // namespace text::unicode_tables
