// JSON strings of the discovery document.
#include <gtest/gtest.h>

#include <string>

#include "text/json_string.hpp"

namespace {

std::string json(const std::string& bytes) {
    std::string out;
    text::appendJsonString(out, bytes);
    return out;
}

TEST(JsonString, WritesEachByteAsTheTableSays) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"empty", "", R"("")"},
        {"fixed key", "{#PROCNAME}", R"("{#PROCNAME}")"},
        {"slash, DEL and punctuation unchanged", "/a b!'~\x7F", "\"/a b!'~\x7F\""},
        {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
        {"HTML characters", "<a>&", R"("\u003ca\u003e\u0026")"},
        {"tab, line feed, carriage return", "\t\n\r", R"("\t\n\r")"},
        {"other control bytes, no short forms", std::string("\0\x08\x0C\x1B\x1F", 5),
         R"("\u0000\u0008\u000c\u001b\u001f")"},
        {"letter with accent unchanged", "\xC3\xA9", "\"\xC3\xA9\""},
        {"four-byte character unchanged", "\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
        {"well-formed U+FFFD unchanged", "\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")"},
        {"neighbours of the separators unchanged", "\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},
        {"lone E9", "caf\xE9", R"("caf\ufffd")"},
        {"cut-short sequence then a letter", "\xE2\x82" "b", R"("\ufffd\ufffdb")"},
        {"cut-short U+2028 at the end", "\xE2\x80", R"("\ufffd\ufffd")"},
        {"stray continuation byte", "\x80" "a", R"("\ufffda")"},
        {"overlong form", "\xC0\xAF", R"("\ufffd\ufffd")"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"F8 to FF", "\xF8\xFF", R"("\ufffd\ufffd")"},
        {"escapes between runs", "ab<\xC3\xA9\xFF" "cd\"", "\"ab\\u003c\xC3\xA9\\ufffdcd\\\"\""},
    };
    // SCOPED_TRACE puts the case name on a failure, since all cases share one EXPECT_EQ.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json(c.bytes), c.expected);
    }
}

// Text already in out stays in front, so a document can be built piece by piece; even an empty
// value adds its two quotes.
TEST(JsonString, AppendsToWhatIsThere) {
    std::string out = "    \"{#PROCNAME}\": ";
    text::appendJsonString(out, "Sshd");
    out += ",";
    text::appendJsonString(out, "");
    EXPECT_EQ(out, "    \"{#PROCNAME}\": \"Sshd\",\"\"");
}

}  // namespace
