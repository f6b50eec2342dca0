// UTF-8 reading, trimming, quoting and title-casing on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "text/quote.hpp"
#include "text/title_case.hpp"
#include "text/utf8.hpp"

namespace {

// Stops at the first character decodeAt marks ill formed; an empty text counts as well formed.
bool isWellFormedUtf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        text::DecodedCharacter character = text::decodeAt(bytes, at);
        if (!character.wellFormed) return false;
        at += character.length;
    }
    return true;
}

// Every step must consume 1 to 4 bytes and stay inside the input. A well-formed character must
// re-encode to exactly the bytes it came from. An ill-formed one consumes exactly one byte and
// yields the replacement character.
void checkDecoding(std::string_view input) {
    for (std::size_t at = 0; at < input.size();) {
        text::DecodedCharacter character = text::decodeAt(input, at);
        FUZZ_CHECK(character.length >= 1 && character.length <= 4 && at + character.length <= input.size());
        if (character.wellFormed) {
            std::string encoded;
            text::appendUtf8(encoded, character.codePoint);
            FUZZ_CHECK(encoded == input.substr(at, character.length));
        } else {
            FUZZ_CHECK(character.length == 1 && character.codePoint == text::kReplacementCharacter);
        }
        at += character.length;
    }
}

// The trimmed view must lie inside the input's bytes, and trimming it again must change nothing.
void checkTrim(std::string_view input) {
    std::string_view trimmed = text::trimWhiteSpace(input);
    FUZZ_CHECK(trimmed.data() >= input.data() && trimmed.data() + trimmed.size() <= input.data() + input.size());
    FUZZ_CHECK(text::trimWhiteSpace(trimmed) == trimmed);
}

void checkTitleCase(std::string_view input) {
    std::string once = text::titleCase(input);
    // A text in which no character changes comes back byte for byte.
    FUZZ_CHECK(text::titleCase(once) == once);
    // Whenever title-casing changes the text, the result is never empty.
    if (once != input) {
        FUZZ_CHECK(!once.empty());
    }
    // Title-casing must not turn well-formed UTF-8 into ill-formed bytes, whatever the character
    // changes.
    if (isWellFormedUtf8(input)) FUZZ_CHECK(isWellFormedUtf8(once));
}

// Quoting must wrap even empty or ill-formed input in double quotes and produce well-formed UTF-8.
void checkQuote(std::string_view input) {
    std::string quoted = text::quoteForMessage(input);
    FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
    FUZZ_CHECK(isWellFormedUtf8(quoted));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    checkDecoding(input);
    checkTrim(input);
    checkTitleCase(input);
    checkQuote(input);
    return 0;
}
