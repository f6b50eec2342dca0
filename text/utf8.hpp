// Reading UTF-8 the way every part of the program does: only well-formed
// sequences (shortest form, no surrogates, at most U+10FFFF) are characters;
// any other byte is read alone, as U+FFFD, and reading goes on at the next one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCharacter {
    char32_t codePoint;   // U+FFFD for a byte that starts no well-formed sequence
    std::size_t length;   // bytes read: 1 to 4, and 1 for such a byte
    bool wellFormed;
};

// The character that starts at `offset` of `bytes` (offset < bytes.size()).
DecodedCharacter decodeAt(std::string_view bytes, std::size_t offset);

// Appends the UTF-8 form of `codePoint`.
void appendUtf8(std::string& out, char32_t codePoint);

// The Unicode White_Space property (U+180E is not white space).
bool isWhiteSpace(char32_t codePoint);

// The same property for a byte below 0x80: tab to carriage return, and blank.
inline bool isAsciiWhiteSpace(unsigned char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

// `bytes` without its leading and trailing white-space characters; a byte that
// starts no well-formed sequence is no white space and stops the trim.
std::string_view trimWhiteSpace(std::string_view bytes);

// The two halves of trimWhiteSpace: `bytes` without its leading, or without
// its trailing, white-space characters.
std::string_view trimLeadingWhiteSpace(std::string_view bytes);
std::string_view trimTrailingWhiteSpace(std::string_view bytes);

}  // namespace text
