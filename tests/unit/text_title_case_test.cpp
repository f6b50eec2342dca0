// Title-casing of display names, byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "text/title_case.hpp"
#include "text/utf8.hpp"

namespace {

// rfind gives npos when there is no '/', and npos + 1 wraps to 0, so a bare name such as "sshd" is
// kept whole; a trailing '/' leaves an empty name.
std::string lastElement(std::string_view path) {
    return std::string(path.substr(path.rfind('/') + 1));
}

// Each word start is raised to its simple title case and the rest is left as it is, so "mySQLd"
// and "SSHD" keep their inner capitals. Digits and '_' continue a word, while '-', '.', '+',
// blanks and '(' start a new one. Invalid bytes join a word rather than separate it, so "\xFF"
// "abc" keeps its lower-case a. They stay raw before the first changed letter and come out as
// U+FFFD after it.
TEST(TitleCase, WorkedExamples) {
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/usr/sbin/sshd", "Sshd"},
        {"sshd", "Sshd"},
        {"", ""},
        {"/usr/bin/", ""},
        {"/usr/bin/x-www-browser", "X-Www-Browser"},
        {"/opt/my_app", "My_app"},
        {"/usr/sbin/php-fpm7.4", "Php-Fpm7.4"},
        {"/lib/ld-2.31.so", "Ld-2.31.So"},
        {"/opt/7zip", "7zip"},
        {"/opt/a.1b", "A.1b"},
        {"/usr/local/bin/mySQLd", "MySQLd"},
        {"/usr/bin/SSHD", "SSHD"},
        {"/usr/bin/node.js", "Node.Js"},
        {"/opt/foo+bar", "Foo+Bar"},
        {"/opt/-a", "-A"},
        {"/opt/_a", "_a"},
        {"/usr/sbin/sshd (deleted)", "Sshd (Deleted)"},
        {"/opt/\xC3\xA9lan", "\xC3\x89lan"},
        {"/opt/stra\xC3\x9F" "e", "Stra\xC3\x9F" "e"},
        {"/opt/\xC3\x9Fx", "\xC3\x9Fx"},
        {"/opt/x\xC2\xA9y", "X\xC2\xA9y"},
        // x, U+00A0, y; x, U+180E, y; U+01C6 emal
        {"x\xC2\xA0y", "X\xC2\xA0Y"},
        {"x\xE1\xA0\x8Ey", "X\xE1\xA0\x8Ey"},
        {"\xC7\x86" "emal", "\xC7\x85" "emal"},
        // Bytes that are not valid UTF-8.
        {"\xFF" "abc", "\xFF" "abc"},
        {"a\xFF" "b", "A\xEF\xBF\xBD" "b"},
        {"\xFF-a", "\xFF-A"},
        {"a-\xFF", "A-\xEF\xBF\xBD"},
        {"a\xE2\x82" "b", "A\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
        {"a-\xED\xA0\x80", "A-\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF" "a", "\xC0\xAF" "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "path \"" << c.path << "\"");
        EXPECT_EQ(text::titleCase(lastElement(c.path)), c.expected);
    }
}

// Controls and DEL separate like blanks. Raising uses one-to-one simple mappings only: a capital
// digraph at a word start becomes its title-case form, and the dotless i turns into a one-byte I.
// The fi ligature, which has only a multi-character mapping, stays, and so do letters cased only
// after Unicode 7.0.
TEST(TitleCase, RaisesWordStartsOnly) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"tab and line feed separate", "a\tb\nc", "A\tB\nC"},
        {"control bytes and DEL separate", std::string("a\0b\x7F" "c", 5), std::string("A\0B\x7F" "C", 5)},
        {"capital digraph at a word start", "\xC7\x84" "x-\xC7\x84", "\xC7\x85" "x-\xC7\x85"},
        {"digraph inside a word stays", "x\xC7\x86", "X\xC7\x86"},
        {"dotless i gets shorter", "\xC4\xB1" "d", "Id"},
        {"micro sign", "\xC2\xB5" "s", "\xCE\x9C" "s"},
        {"ligature fi has no simple mapping", "\xEF\xAC\x81" "le", "\xEF\xAC\x81" "le"},
        {"letters cased only later stay", "\xE1\x8F\xB8 \xEA\xAD\xB0 \xC9\xA4", "\xE1\x8F\xB8 \xEA\xAD\xB0 \xC9\xA4"},
        {"superscript digit joins", "x\xC2\xB2y", "X\xC2\xB2y"},
        {"ideographic space separates", "a\xE3\x80\x80" "b", "A\xE3\x80\x80" "B"},
        {"after a Deseret word start", "\xF0\x90\x90\xA8-\xF0\x90\x90\xA8", "\xF0\x90\x90\x80-\xF0\x90\x90\x80"},
        {"well-formed U+FFFD is no separator", "\xEF\xBF\xBD" "a", "\xEF\xBF\xBD" "a"},
        {"invalid bytes before the change stay, after it grow", "\x80-a\x80", "\x80-A\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::titleCase(c.bytes), c.expected);
    }
}

// A character is a word separator when the letter behind it is raised.
bool separates(std::string_view character) {
    // Only the last 'a' measures the character: the first is raised as the start of the text, and
    // the last only when the character ended a word.
    const std::string word = "a" + std::string(character) + "a";
    return text::titleCase(word).back() == 'A';
}

// Each of the 128 ASCII bytes, NUL included, is tried alone; 128 less 10 digits, 52 letters and
// '_' leaves 65 separators.
TEST(TitleCase, AsciiSeparatorsAreAllButDigitsLettersAndUnderscore) {
    int separators = 0;
    for (int c = 0; c < 0x80; ++c) {
        const char ch = static_cast<char>(c);
        if (separates(std::string_view(&ch, 1))) ++separators;
    }
    EXPECT_EQ(separators, 65);
    for (const char* joiner : {"0", "9", "a", "z", "A", "Z", "_"}) {
        EXPECT_FALSE(separates(joiner)) << joiner;
    }
    for (const char* splitter : {"\x1F", " ", "/", ":", "@", "[", "`", "{", "~"}) {
        EXPECT_TRUE(separates(splitter)) << splitter;
    }
}

// Surrogates are skipped because appendUtf8 writes U+FFFD for them. The set found must equal the
// White_Space list above ASCII, the same list the UTF-8 tests expect from isWhiteSpace.
TEST(TitleCase, SeparatorsAboveAsciiAreTheWhiteSpaceCharacters) {
    const std::set<char32_t> expected = {0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
                                         0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                         0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    std::set<char32_t> found;
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string character;
        text::appendUtf8(character, cp);
        if (separates(character)) found.insert(cp);
    }
    EXPECT_EQ(found, expected);
    // Invalid and cut-short bytes must not separate, so a stray byte does not start a new word.
    for (const char* invalid : {"\x80", "\xC0", "\xFF", "\xE2\x80"}) {
        EXPECT_FALSE(separates(invalid)) << "invalid bytes";
    }
}

}  // namespace
