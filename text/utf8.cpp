// UTF-8 reading and writing, and the Unicode White_Space property with the
// trim built on it. A byte that starts no well-formed sequence is read alone,
// as U+FFFD; the callers decide how such a byte is written back.
#include "text/utf8.hpp"

namespace text {
namespace {

constexpr bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The range that the second byte of a well-formed sequence must lie in, by
// lead byte (the Unicode table of well-formed byte sequences); the third and
// fourth bytes are plain continuation bytes.
struct LeadByte {
    std::size_t length;  // 0 for a byte that starts no sequence
    unsigned char secondLow;
    unsigned char secondHigh;
};

constexpr LeadByte leadByte(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

constexpr DecodedCharacter kInvalidByte{kReplacementCharacter, 1, false};

}  // namespace

DecodedCharacter decodeAt(std::string_view bytes, std::size_t offset) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char first = byteAt(offset);
    if (first < 0x80) {
        return {first, 1, true};
    }
    const LeadByte lead = leadByte(first);
    if (lead.length == 0 || bytes.size() - offset < lead.length) {
        return kInvalidByte;
    }
    const unsigned char second = byteAt(offset + 1);
    if (second < lead.secondLow || second > lead.secondHigh) {
        return kInvalidByte;
    }
    // The lead byte keeps 7 - length payload bits: 5, 4 or 3.
    char32_t codePoint = first & (0x7Fu >> lead.length);
    codePoint = (codePoint << 6) | (second & 0x3Fu);
    for (std::size_t i = 2; i < lead.length; ++i) {
        const unsigned char next = byteAt(offset + i);
        if (!isContinuation(next)) {
            return kInvalidByte;
        }
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    return {codePoint, lead.length, true};
}

void appendUtf8(std::string& out, char32_t codePoint) {
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF) {
        codePoint = kReplacementCharacter;
    }
    const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

bool isWhiteSpace(char32_t codePoint) {
    switch (codePoint) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return codePoint >= 0x2000 && codePoint <= 0x200A;
    }
}

std::string_view trimLeadingWhiteSpace(std::string_view bytes) {
    std::size_t begin = 0;
    while (begin < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[begin]);
        if (byte < 0x80) {
            if (!isAsciiWhiteSpace(byte)) break;
            ++begin;
            continue;
        }
        const DecodedCharacter c = decodeAt(bytes, begin);
        if (!c.wellFormed || !isWhiteSpace(c.codePoint)) break;
        begin += c.length;
    }
    return bytes.substr(begin);
}

std::string_view trimTrailingWhiteSpace(std::string_view bytes) {
    // A byte that is no continuation byte is never inside a sequence that
    // began earlier, so the last character, as a forward reading would find
    // it, starts at the nearest such byte if the well-formed sequence there
    // reaches the end, and is the last byte alone otherwise.
    std::size_t end = bytes.size();
    while (end > 0) {
        const auto last = static_cast<unsigned char>(bytes[end - 1]);
        if (last < 0x80) {
            if (!isAsciiWhiteSpace(last)) break;
            --end;
            continue;
        }
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(bytes[start]))) {
            --start;
        }
        const DecodedCharacter c = decodeAt(bytes, start);
        if (!c.wellFormed || start + c.length != end || !isWhiteSpace(c.codePoint)) break;
        end = start;
    }
    return bytes.substr(0, end);
}

std::string_view trimWhiteSpace(std::string_view bytes) {
    return trimTrailingWhiteSpace(trimLeadingWhiteSpace(bytes));
}

}  // namespace text
