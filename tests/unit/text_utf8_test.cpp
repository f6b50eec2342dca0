// UTF-8 reading, writing, White_Space and the trim of socket lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"

namespace {

// The defaulted == lets whole vectors of reads be compared at once.
struct Read {
    char32_t codePoint;
    std::size_t length;
    bool wellFormed;
    bool operator==(const Read&) const = default;
};

// Advances by each result's length, so it relies on decodeAt returning a length of at least one.
std::vector<Read> readAll(std::string_view bytes) {
    std::vector<Read> out;
    for (std::size_t i = 0; i < bytes.size();) {
        const text::DecodedCharacter c = text::decodeAt(bytes, i);
        out.push_back({c.codePoint, c.length, c.wellFormed});
        i += c.length;
    }
    return out;
}

// What a rejected byte reads as: U+FFFD, one byte long and not well formed, so reading resumes at
// the very next byte. Only the flag tells it apart from a well-formed U+FFFD.
constexpr Read bad{0xFFFD, 1, false};

// Overlong forms, encoded surrogates, values above U+10FFFF, the lead bytes C0, C1 and F5 to FF,
// and sequences cut short by another byte or by the end are all rejected one byte at a time. A
// good lead right after a rejected byte still starts a character.
TEST(Utf8Decode, ReadsExactlyTheWellFormedSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Read> expected;
    };
    const std::vector<Case> cases = {
        {"ascii and NUL", std::string("a\0\x7F", 3), {{'a', 1, true}, {0, 1, true}, {0x7F, 1, true}}},
        {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", {{0x80, 2, true}, {0x7FF, 2, true}}},
        {"three bytes, lowest", "\xE0\xA0\x80", {{0x800, 3, true}}},
        {"three bytes around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {{0xD7FF, 3, true}, {0xE000, 3, true}}},
        {"well-formed U+FFFD is well formed", "\xEF\xBF\xBD", {{0xFFFD, 3, true}}},
        {"four bytes, lowest and highest", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         {{0x10000, 4, true}, {0x10FFFF, 4, true}}},
        {"cut-short sequence then a letter", "\xE2\x82" "b", {bad, bad, {'b', 1, true}}},
        {"sequence cut by the end", "\xF0\x9F\x98", {bad, bad, bad}},
        {"encoded surrogate", "\xED\xA0\x80", {bad, bad, bad}},
        {"overlong two bytes", "\xC0\xAF", {bad, bad}},
        {"overlong C1", "\xC1\xBF", {bad, bad}},
        {"overlong three bytes", "\xE0\x9F\xBF", {bad, bad, bad}},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
        {"F5 to FF never lead", "\xF5\x80\xFE\xFF", {bad, bad, bad, bad}},
        {"stray continuation before a character", "\x80\xC3\xA9", {bad, {0xE9, 2, true}}},
        {"lead byte followed by a lead byte", "\xC3\xC3\xA9", {bad, {0xE9, 2, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(c.bytes), c.expected);
    }
}

// Round trip over all scalar values: the written bytes must decode to the same code point, with a
// length equal to their size. ASSERT stops at the first failure instead of reporting one per code
// point.
TEST(Utf8Decode, ReadsBackEveryCodePointItWrites) {
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string bytes;
        text::appendUtf8(bytes, cp);
        const text::DecodedCharacter c = text::decodeAt(bytes, 0);
        ASSERT_TRUE(c.wellFormed && c.codePoint == cp && c.length == bytes.size())
            << "U+" << std::hex << static_cast<unsigned>(cp);
    }
}

// Cases sit at each change of encoded length, plus a surrogate and a value past U+10FFFF, both
// written as the three bytes of U+FFFD; the leading "x" shows that bytes are appended.
TEST(Utf8Encode, WritesShortestFormAndReplacesNonCharacters) {
    const struct {
        char32_t codePoint;
        std::string bytes;
    } cases[] = {
        {0x7F, "\x7F"}, {0x80, "\xC2\x80"}, {0x800, "\xE0\xA0\x80"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        text::appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.bytes) << "U+" << std::hex << static_cast<unsigned>(c.codePoint);
    }
}

// The full scan makes sure that nothing besides the 25 listed code points counts as white space;
// U+180E is also checked by itself.
TEST(WhiteSpace, IsExactlyTheUnicodeSet) {
    const std::vector<char32_t> expected = {
        0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
    };
    std::vector<char32_t> found;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (text::isWhiteSpace(cp)) found.push_back(cp);
    }
    EXPECT_EQ(found, expected);
    EXPECT_FALSE(text::isWhiteSpace(0x180E));
}

// The text is read forwards into characters and trimmed from both ends while those characters are
// White_Space; a byte outside any well-formed character stops the trim, as the lone A0 cases show.
// Because characters come from the forward reading, continuation bytes at the end stay stray bytes
// even where they match the tail of a white space character, as in the cut-short U+2028 and
// continuation-bytes cases.
TEST(TrimWhiteSpace, RemovesWhiteSpaceCharactersAsReadForwards) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"only white space", " \t\r\n\v\f", ""},
        {"kernel line", "   0: 0100007F:0016 00000000:0000 0A   \n", "0: 0100007F:0016 00000000:0000 0A"},
        {"inner white space stays", "\ta \t b\r\n", "a \t b"},
        {"multibyte white space both ends", "\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85", "x"},
        {"U+180E is not white space", "\xE1\xA0\x8Ex\xE1\xA0\x8E", "\xE1\xA0\x8Ex\xE1\xA0\x8E"},
        {"lone A0 at the end is an invalid byte", "x \xA0", "x \xA0"},
        {"lone A0 at the start stops the trim", "\xA0 x", "\xA0 x"},
        {"invalid byte stops the trim from the end", "x \xFF \t", "x \xFF"},
        {"A0 after a complete character is a stray byte", "x\xC2\xA0\xA0", "x\xC2\xA0\xA0"},
        {"cut-short U+2028 is no white space", "x\x80\x80\xA8", "x\x80\x80\xA8"},
        {"continuation bytes after a start", "\xE2\x80\xA8\x80\xA8", "\x80\xA8"},
        {"white space made of the trimmed start only", "\xE2\x80\xA9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::trimWhiteSpace(c.bytes), c.expected);
    }
}

}  // namespace
