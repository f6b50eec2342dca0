// The quoted form of a text in an error message.
#include <gtest/gtest.h>

#include <string>

#include "text/quote.hpp"

namespace {

TEST(QuoteForMessage, EscapesWhatIsNotPrintable) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty", "", R"("")"},
        {"plain hexadecimal field", "-80000001", R"("-80000001")"},
        {"blanks are printable", " 1F ", R"(" 1F ")"},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"one-letter escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {"tab inside a field", "1\tF", R"("1\tF")"},
        {"other control bytes", std::string("\0\x1b\x1f", 3), R"("\x00\x1b\x1f")"},
        {"DEL", "\x7F", R"("\u007f")"},
        {"invalid byte", "a\xFF" "b", R"("a\xffb")"},
        {"cut-short sequence, one escape per byte", "\xE2\x82" "b", R"("\xe2\x82b")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
        {"overlong form", "\xC0\xAF", R"("\xc0\xaf")"},
        {"letter with accent stays", "\xC3\xA9", "\"\xC3\xA9\""},
        {"well-formed U+FFFD stays", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {"C1 control", "\xC2\x85", R"("\u0085")"},
        {"no-break space", "\xC2\xA0", R"("\u00a0")"},
        {"soft hyphen", "\xC2\xAD", R"("\u00ad")"},
        {"first printable of Latin-1", "\xC2\xA1", "\"\xC2\xA1\""},
        {"unassigned in 7.0", "\xCD\xB8", R"("\u0378")"},
        {"line separator", "\xE2\x80\xA8", R"("\u2028")"},
        {"private use", "\xEE\x80\x80", R"("\ue000")"},
        {"last code point below U+10000", "\xEF\xBF\xBF", R"("\uffff")"},
        {"emoji, So", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"emoji added after 7.0", "\xF0\x9F\xA4\x90", R"("\U0001f910")"},
        {"language tag above U+FFFF", "\xF3\xA0\x80\x81", R"("\U000e0001")"},
        {"last code point", "\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
    };
    // The case name in the trace tells which row failed, as all rows share one check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::quoteForMessage(c.bytes), c.expected);
    }
}

}  // namespace
