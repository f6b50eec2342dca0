// The double-quoted form of a text in an error message: every byte that could
// upset a terminal or a log reader is written as a backslash escape, so the
// message shows exactly what was read.
#include "text/quote.hpp"

#include "text/unicode_data.hpp"
#include "text/utf8.hpp"

namespace text {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, char32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out.push_back(kHexDigits[(value >> shift) & 0xF]);
    }
}

// The letter of the one-letter escape of `byte`, or 0 where it has none.
constexpr char shortEscape(unsigned char byte) {
    switch (byte) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

void appendAsciiQuoted(std::string& out, unsigned char byte) {
    if (const char letter = shortEscape(byte)) {
        out.push_back('\\');
        out.push_back(letter);
    } else if (byte < 0x20) {
        out += "\\x";
        appendHex(out, byte, 2);
    } else if (byte == 0x7F) {
        out += "\\u007f";
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

}  // namespace

std::string quoteForMessage(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            appendAsciiQuoted(out, byte);
            ++i;
            continue;
        }
        const DecodedCharacter c = decodeAt(bytes, i);
        if (!c.wellFormed) {
            out += "\\x";
            appendHex(out, byte, 2);
        } else if (isPrintable(c.codePoint)) {
            out.append(bytes.substr(i, c.length));
        } else if (c.codePoint <= 0xFFFF) {
            out += "\\u";
            appendHex(out, c.codePoint, 4);
        } else {
            out += "\\U";
            appendHex(out, c.codePoint, 8);
        }
        i += c.length;
    }
    out.push_back('"');
    return out;
}

}  // namespace text
