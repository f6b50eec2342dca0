// The JSON string writer: its output is well-formed UTF-8, parses as exactly
// one JSON string (RFC 8259), and that string holds the input's characters,
// with U+FFFD for each byte that starts no well-formed UTF-8 sequence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "text/json_string.hpp"
#include "text/utf8.hpp"

namespace {

std::optional<char32_t> hexQuad(std::string_view digits) {
    if (digits.size() < 4) return std::nullopt;
    char32_t value = 0;
    for (char c : digits.substr(0, 4)) {
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                                     : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// The characters of the JSON string `json`, or nothing when it is not one.
std::optional<std::u32string> parseJsonString(std::string_view json) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return std::nullopt;
    std::string_view body = json.substr(1, json.size() - 2);
    std::u32string characters;
    for (std::size_t at = 0; at < body.size();) {
        text::DecodedCharacter c = text::decodeAt(body, at);
        if (!c.wellFormed || c.codePoint < 0x20 || c.codePoint == '"') return std::nullopt;
        if (c.codePoint != '\\') {
            characters.push_back(c.codePoint);
            at += c.length;
            continue;
        }
        if (at + 1 >= body.size()) return std::nullopt;
        char escape = body[at + 1];
        const std::string_view simple = "\"\\/bfnrt";
        const std::u32string_view meaning = U"\"\\/\b\f\n\r\t";
        if (std::size_t which = simple.find(escape); which != std::string_view::npos) {
            characters.push_back(meaning[which]);
            at += 2;
        } else if (escape == 'u') {
            std::optional<char32_t> unit = hexQuad(body.substr(at + 2));
            // The writer never needs surrogate pairs: it escapes only BMP characters.
            if (!unit || (*unit >= 0xD800 && *unit <= 0xDFFF)) return std::nullopt;
            characters.push_back(*unit);
            at += 6;
        } else {
            return std::nullopt;
        }
    }
    return characters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string json = "prefix:";
    text::appendJsonString(json, input);
    FUZZ_CHECK(std::string_view(json).starts_with("prefix:"));
    std::string_view written = std::string_view(json).substr(7);

    std::optional<std::u32string> parsed = parseJsonString(written);
    FUZZ_CHECK(parsed.has_value());
    std::u32string expected;
    for (std::size_t at = 0; at < input.size();) {
        text::DecodedCharacter c = text::decodeAt(input, at);
        expected.push_back(c.codePoint);
        at += c.length;
    }
    FUZZ_CHECK(*parsed == expected);
    for (char c : written) {
        FUZZ_CHECK(c != '<' && c != '>' && c != '&');
    }
    FUZZ_CHECK(written.find("\xE2\x80\xA8") == std::string_view::npos);
    FUZZ_CHECK(written.find("\xE2\x80\xA9") == std::string_view::npos);
    return 0;
}
