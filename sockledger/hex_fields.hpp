// The hexadecimal fields of a socket line: ports and address text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sockledger/result.hpp"

namespace sockledger {

// The value of each byte as a hexadecimal digit, 16 for a byte that is none.
inline constexpr std::array<unsigned char, 256> kHexDigitValues = [] {
    std::array<unsigned char, 256> values{};
    values.fill(16);
    for (unsigned c = 0; c < 10; ++c) values['0' + c] = static_cast<unsigned char>(c);
    for (unsigned c = 0; c < 6; ++c) {
        values['a' + c] = static_cast<unsigned char>(10 + c);
        values['A' + c] = static_cast<unsigned char>(10 + c);
    }
    return values;
}();

inline unsigned hexDigitValue(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

// Whether the `N` bytes from `bytes` are all hexadecimal digits; for the
// fields of fixed width that every line of a table holds.
template <std::size_t N>
bool hexDigitsAt(const char* bytes) {
    unsigned seen = 0;
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) seen |= hexDigitValue(bytes[i]);
    return seen < 16;
}

// `h` read as a signed hexadecimal integer within the signed 32-bit range, or
// the error text: hexToDec: parsing "<h quoted>": invalid syntax | value out of range
Result<std::int64_t> parseHex(std::string_view h);

// The address text of `ip`: dotted decimal for 8 characters, eight groups of
// four for 32 or more; an error for other lengths or a bad piece.
Result<std::string> parseIp(std::string_view ip);

// The error that parseIp gives for `ip`, found without making the address text.
std::optional<Error> checkIp(std::string_view ip);

// parseHex and parseIp with the fatal report on failure.
std::int64_t hexToDec(std::string_view h);
std::string convertIp(std::string_view ip);

}  // namespace sockledger
