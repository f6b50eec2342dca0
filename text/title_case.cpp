// Title-casing of display names: the first character and every character after
// a word separator is raised to its simple title-case form, nothing is lowered.
// Bytes that are not UTF-8 stay as they are until the first change and are
// written as U+FFFD after it, so the result is only rebuilt when needed.
#include "text/title_case.hpp"

#include "text/unicode_data.hpp"
#include "text/utf8.hpp"

namespace text {
namespace {

// Everything ASCII except the digits, the letters and "_", and the
// White_Space characters above it; U+FFFD read from a bad byte is none.
bool isWordSeparator(char32_t codePoint) {
    if (codePoint < 0x80) {
        return !((codePoint >= U'0' && codePoint <= U'9') || (codePoint >= U'a' && codePoint <= U'z') ||
                 (codePoint >= U'A' && codePoint <= U'Z') || codePoint == U'_');
    }
    return isWhiteSpace(codePoint);
}

}  // namespace

std::string titleCase(std::string_view bytes) {
    std::string out;
    bool changedYet = false;
    bool wordStart = true;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const DecodedCharacter c = byte < 0x80 ? DecodedCharacter{byte, 1, true} : decodeAt(bytes, i);
        const char32_t title = wordStart ? simpleTitlecase(c.codePoint) : c.codePoint;
        if (title != c.codePoint && !changedYet) {
            changedYet = true;
            out.reserve(bytes.size() + 8);
            out.assign(bytes.substr(0, i));
        }
        if (changedYet) {
            if (title != c.codePoint || !c.wellFormed) {
                appendUtf8(out, title);
            } else {
                out.append(bytes.substr(i, c.length));
            }
        }
        wordStart = c.wellFormed && isWordSeparator(c.codePoint);
        i += c.length;
    }
    return changedYet ? out : std::string(bytes);
}

}  // namespace text
