// Hexadecimal fields and address text: every input either decodes to a value
// in the signed 32-bit range or gives exactly one of the documented errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "sockledger/hex_fields.hpp"
#include "text/quote.hpp"

namespace {

// Accepts exactly 0-9, a-f and A-F, and no sign characters.
bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Only called on hex digits: OR-ing with 0x20 folds 'A' to 'F' onto 'a' to 'f', so 'C' and 'c'
// both give 12.
int digitValue(char c) {
    if (c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The magnitude of a sign-less run of hex digits, or -1 once it passes 2^32 - 1.
std::int64_t magnitudeOf(std::string_view digits) {
    std::int64_t magnitude = 0;
    for (char c : digits) {
        magnitude = magnitude * 16 + digitValue(c);
        // The check runs after every digit, so the value before a step is at most 0xFFFFFFFF and
        // the step never overflows the 64-bit integer; -1 stands for any run past 2^32 - 1,
        // however long.
        if (magnitude > 0xFFFFFFFFLL) return -1;
    }
    return magnitude;
}

// Rebuilds the expected result on its own terms: one optional sign, then at least one hex digit.
// An empty text or a lone sign is not well formed.
void checkHex(std::string_view h) {
    auto result = sockledger::parseHex(h);
    std::string_view digits = h;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    bool wellFormed = !digits.empty();
    for (char c : digits) wellFormed = wellFormed && isHexDigit(c);
    // On success the input must be well formed, and the value must equal its signed magnitude
    // inside the 32-bit range.
    if (result.ok()) {
        FUZZ_CHECK(wellFormed);
        std::int64_t magnitude = magnitudeOf(digits);
        FUZZ_CHECK(result.value() == (negative ? -magnitude : magnitude));
        FUZZ_CHECK(result.value() >= INT32_MIN && result.value() <= INT32_MAX);
        return;
    }
    const std::string head = "hexToDec: parsing " + text::quoteForMessage(h) + ": ";
    const std::string& error = result.error();
    FUZZ_CHECK(error == head + "invalid syntax" || error == head + "value out of range");
    // A well-formed text may fail only for range. For example, "-80000000" is allowed but
    // "80000000" must fail, and a magnitude of -1 means the text passed 2^32 - 1.
    if (wellFormed) {
        std::int64_t magnitude = magnitudeOf(digits);
        FUZZ_CHECK(magnitude < 0 || magnitude > (negative ? 0x80000000LL : 0x7FFFFFFFLL));
        FUZZ_CHECK(error == head + "value out of range");
    }
}

// Text of 32 or more characters must give 39-character text. Any other length but 8 must give the
// length error. An 8-character text must give three dots or fail in the hex parser.
void checkIp(std::string_view ip) {
    auto result = sockledger::parseIp(ip);
    if (ip.size() >= 32) {
        FUZZ_CHECK(result.ok());
        FUZZ_CHECK(result.value().size() == 39);
        return;
    }
    if (ip.size() != 8) {
        FUZZ_CHECK(!result.ok());
        FUZZ_CHECK(result.error() == "convertIp: parsing " + text::quoteForMessage(ip) + ": invalid length");
        return;
    }
    if (result.ok()) {
        std::size_t dots = 0;
        for (char c : result.value()) dots += c == '.';
        FUZZ_CHECK(dots == 3);
    } else {
        FUZZ_CHECK(result.error().starts_with("hexToDec: parsing \""));
    }
}

}  // namespace

// Both checks run on the same bytes, so one input exercises either reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    checkHex(input);
    checkIp(input);
    return 0;
}
