// JSON strings for the discovery document. Runs of bytes that need no escape,
// well-formed UTF-8 included, are copied at once; the escapes keep the
// text safe to embed in HTML and in JavaScript source, and every byte that is
// not UTF-8 becomes \ufffd so the document is always valid UTF-8.
#include "text/json_string.hpp"

#include <array>
#include <cstdint>

#include "text/utf8.hpp"

namespace text {
namespace {

enum class ByteKind : std::uint8_t { plain, escaped, multibyte };

constexpr std::array<ByteKind, 256> kByteKinds = [] {
    std::array<ByteKind, 256> kinds{};
    for (std::size_t b = 0; b < kinds.size(); ++b) {
        kinds[b] = b < 0x20 ? ByteKind::escaped : b < 0x80 ? ByteKind::plain : ByteKind::multibyte;
    }
    for (const char c : {'"', '\\', '<', '>', '&'}) {
        kinds[static_cast<unsigned char>(c)] = ByteKind::escaped;
    }
    return kinds;
}();

constexpr char kHexDigits[] = "0123456789abcdef";

void appendEscapedAscii(std::string& out, unsigned char byte) {
    switch (byte) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default:
        out += "\\u00";
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
    }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size() + 2);
    out.push_back('"');
    std::size_t runStart = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const ByteKind kind = kByteKinds[byte];
        if (kind == ByteKind::plain) {
            ++i;
            continue;
        }
        if (kind == ByteKind::escaped) {
            out.append(bytes.substr(runStart, i - runStart));
            appendEscapedAscii(out, byte);
            ++i;
        } else {
            const DecodedCharacter c = decodeAt(bytes, i);
            const bool lineBreak = c.codePoint == 0x2028 || c.codePoint == 0x2029;
            if (c.wellFormed && !lineBreak) {
                i += c.length;
                continue;
            }
            out.append(bytes.substr(runStart, i - runStart));
            out += !c.wellFormed ? "\\ufffd" : c.codePoint == 0x2028 ? "\\u2028" : "\\u2029";
            i += c.length;
        }
        runStart = i;
    }
    out.append(bytes.substr(runStart));
    out.push_back('"');
}

}  // namespace text
