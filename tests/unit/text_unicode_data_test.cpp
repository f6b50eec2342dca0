// The generated Unicode 7.0.0 tables and the lookups that search them.
#include <gtest/gtest.h>

#include <cstdint>

#include "text/unicode_data.hpp"
#include "text/unicode_data_tables.hpp"

namespace {

using text::unicode_tables::Digest;

// The generator's digest: 64-bit FNV-1a over 32-bit values.
struct Hasher {
    // count starts at zero and is raised by the tests, not by add; hash starts at the 64-bit FNV
    // offset basis.
    Digest digest{0, 0xcbf29ce484222325u};
    void add(char32_t value) {
        // Each whole 32-bit value is XORed in and multiplied by the 64-bit FNV prime, wrapping
        // modulo 2^64, so the digest depends on the order of values; the loops below feed code
        // points in ascending order.
        digest.hash = (digest.hash ^ value) * 0x100000001b3u;
    }
};

// Count and hash are checked apart, so a failure shows whether the number of entries differs or
// only which entries they are.
void expectDigest(const Digest& actual, const Digest& expected) {
    EXPECT_EQ(actual.count, expected.count);
    EXPECT_EQ(actual.hash, expected.hash);
}

// isPrintable is run over all 0x110000 code points, and the accepted ones are counted and hashed.
// A single wrong answer anywhere changes the count against the digest stored with the tables.
TEST(UnicodeTables, PrintableLookupMatchesTheSourceDataEverywhere) {
    Hasher h;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (!text::isPrintable(cp)) continue;
        ++h.digest.count;
        h.add(cp);
    }
    expectDigest(h.digest, text::unicode_tables::printableDigest());
}

// Only code points whose simple title case differs from themselves are hashed, each followed by
// its mapping, so both the set of mapped points and their targets are covered.
TEST(UnicodeTables, TitlecaseLookupMatchesTheSourceDataEverywhere) {
    Hasher h;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        const char32_t title = text::simpleTitlecase(cp);
        if (title == cp) continue;
        ++h.digest.count;
        h.add(cp);
        h.add(title);
    }
    expectDigest(h.digest, text::unicode_tables::titlecaseDigest());
}

// Printable ranges must be non-empty, ascending and at least one code point apart (first >
// previous last + 1), so no two touch. Title-case runs need only be ascending and disjoint, and
// each span must be a whole number of strides: a run from 0x100 to 0x104 with stride 2 covers
// 0x100, 0x102 and 0x104.
TEST(UnicodeTables, TablesAreSortedAndDisjoint) {
    const auto ranges = text::unicode_tables::printableRanges();
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(ranges[i].first, ranges[i].last);
        if (i > 0) {
            EXPECT_GT(ranges[i].first, ranges[i - 1].last + 1);
        }
    }
    const auto runs = text::unicode_tables::titlecaseRuns();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(runs[i].first, runs[i].last);
        EXPECT_GE(runs[i].stride, 1u);
        EXPECT_EQ((runs[i].last - runs[i].first) % runs[i].stride, 0u);
        if (i > 0) {
            EXPECT_GT(runs[i].first, runs[i - 1].last);
        }
    }
}

// Each of the three forms of a digraph maps to the middle, title-case form. Letters that gained
// mappings after Unicode 7.0 map to themselves, as the tables follow 7.0.
TEST(SimpleTitlecase, FollowsUnicode7) {
    const struct {
        char32_t from;
        char32_t to;
        const char* why;
    } cases[] = {
        {U'a', U'A', "ASCII"},
        {U'A', U'A', "capitals stay"},
        {U'1', U'1', "digit"},
        {0xE9, 0xC9, "e acute"},
        {0xB5, 0x39C, "micro sign to Greek capital mu"},
        {0x131, 0x49, "dotless i to plain I"},
        {0xFF, 0x178, "y diaeresis leaves Latin-1"},
        {0xDF, 0xDF, "sharp s has only a multi-character mapping"},
        {0xFB01, 0xFB01, "ligature fi likewise"},
        {0x1C4, 0x1C5, "capital DZ caron to its title-case digraph"},
        {0x1C5, 0x1C5, "title-case digraph stays"},
        {0x1C6, 0x1C5, "small dz caron"},
        {0x1C7, 0x1C8, "LJ"}, {0x1C9, 0x1C8, "lj"},
        {0x1CA, 0x1CB, "NJ"}, {0x1CC, 0x1CB, "nj"},
        {0x1F1, 0x1F2, "DZ"}, {0x1F3, 0x1F2, "dz"},
        {0x3C2, 0x3A3, "final sigma"},
        {0x10428, 0x10400, "Deseret, above the BMP"},
        {0x13F8, 0x13F8, "Cherokee small letter, mapped only later"},
        {0xAB70, 0xAB70, "Cherokee small letter, mapped only later"},
        {0x264, 0x264, "ram's horn, mapped only later"},
        {0x29D, 0x29D, "j with crossed-tail, mapped only later"},
        {0xFFFD, 0xFFFD, "replacement character"},
        {0x10FFFF, 0x10FFFF, "last code point"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<std::uint32_t>(text::simpleTitlecase(c.from)), static_cast<std::uint32_t>(c.to))
            << c.why;
    }
}

// Among the cases, spaces other than U+0020, format characters, controls, and unassigned,
// surrogate, private-use and noncharacter code points are not printable; an emoji of 8.0 counts as
// unassigned.
TEST(IsPrintable, FollowsTheGeneralCategories) {
    const struct {
        char32_t codePoint;
        bool printable;
        const char* why;
    } cases[] = {
        {0x20, true, "blank"},        {0x7E, true, "tilde"},
        {0x1F, false, "control"},     {0x7F, false, "DEL"},
        {0x85, false, "C1 control"},  {0xA0, false, "no-break space, Zs"},
        {0xA1, true, "inverted !"},   {0xAD, false, "soft hyphen, Cf"},
        {0xE9, true, "letter"},       {0x301, true, "combining mark"},
        {0x378, false, "unassigned"}, {0x2028, false, "Zl"},
        {0x3000, false, "Zs"},        {0xD800, false, "surrogate"},
        {0xE000, false, "private use"}, {0xFFFD, true, "So"},
        {0x1F600, true, "emoji of 6.1"}, {0x1F642, true, "emoji of 7.0"},
        {0x1F910, false, "emoji of 8.0"}, {0xE0001, false, "language tag, Cf"},
        {0x10FFFF, false, "noncharacter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::isPrintable(c.codePoint), c.printable) << c.why;
    }
}

}  // namespace
