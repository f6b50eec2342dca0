// The hexadecimal fields of a socket line: a signed hexadecimal integer
// within the signed 32-bit range (ports, address bytes), and the address text
// of an address column, dotted decimal for IPv4 and eight raw groups of four
// characters for IPv6.
//
// The error texts reach standard output, so their wording and the order in
// which the checks run are part of the program's behaviour.
#include "sockledger/hex_fields.hpp"

#include <optional>
#include <utility>

#include "text/quote.hpp"

namespace sockledger {

namespace {

constexpr std::uint64_t kMaxMagnitude = 0xFFFFFFFF;
constexpr std::uint64_t kMaxPositive = 0x7FFFFFFF;
constexpr std::uint64_t kMaxNegative = 0x80000000;

Error hexError(std::string_view h, std::string_view reason) {
    return Error{"hexToDec: parsing " + text::quoteForMessage(h) + ": " + std::string(reason)};
}

// The pieces of an 8-character address, the last one first: the kernel
// writes the address as one little-endian word. A piece that does not parse
// ends the reading, so of several bad pieces the last in the text is named.
Result<std::array<std::int64_t, 4>> shortFormBytes(std::string_view ip) {
    std::array<std::int64_t, 4> bytes{};
    if (hexDigitsAt<8>(ip.data())) {
        for (std::size_t piece = 0; piece < 4; ++piece) {
            bytes[3 - piece] = hexDigitValue(ip[2 * piece]) * 16 + hexDigitValue(ip[2 * piece + 1]);
        }
        return bytes;
    }
    for (std::size_t piece = 4; piece-- > 0;) {
        Result<std::int64_t> byte = parseHex(ip.substr(2 * piece, 2));
        if (!byte.ok()) return Error{byte.error()};
        bytes[3 - piece] = byte.value();
    }
    return bytes;
}

// Dotted decimal of the pieces in reading order.
std::string shortForm(const std::array<std::int64_t, 4>& bytes) {
    std::string address;
    for (std::int64_t byte : bytes) {
        if (!address.empty()) address += '.';
        address += std::to_string(byte);
    }
    return address;
}

Error lengthError(std::string_view ip) {
    return Error{"convertIp: parsing " + text::quoteForMessage(ip) + ": invalid length"};
}

// Eight groups of the first 32 characters, the two halves of each group
// swapped; the characters are copied, not read.
std::string longForm(std::string_view ip) {
    std::string address;
    address.reserve(39);
    for (std::size_t group = 0; group < 8; ++group) {
        if (group > 0) address += ':';
        address += ip.substr(4 * group + 2, 2);
        address += ip.substr(4 * group, 2);
    }
    return address;
}

}  // namespace

Result<std::int64_t> parseHex(std::string_view h) {
    std::string_view digits = h;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty()) return hexError(h, "invalid syntax");

    std::uint64_t magnitude = 0;
    for (char c : digits) {
        const unsigned digit = hexDigitValue(c);
        if (digit > 15) return hexError(h, "invalid syntax");
        magnitude = magnitude * 16 + digit;
        if (magnitude > kMaxMagnitude) return hexError(h, "value out of range");
    }
    if (magnitude > (negative ? kMaxNegative : kMaxPositive)) return hexError(h, "value out of range");
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

std::optional<Error> checkIp(std::string_view ip) {
    if (ip.size() == 8) {
        Result<std::array<std::int64_t, 4>> bytes = shortFormBytes(ip);
        if (!bytes.ok()) return Error{bytes.error()};
        return std::nullopt;
    }
    if (ip.size() >= 32) return std::nullopt;
    return lengthError(ip);
}

Result<std::string> parseIp(std::string_view ip) {
    if (ip.size() == 8) {
        Result<std::array<std::int64_t, 4>> bytes = shortFormBytes(ip);
        if (!bytes.ok()) return Error{bytes.error()};
        return shortForm(bytes.value());
    }
    if (ip.size() >= 32) return longForm(ip);
    return lengthError(ip);
}

std::int64_t hexToDec(std::string_view h) { return valueOrFatal(parseHex(h)); }

std::string convertIp(std::string_view ip) { return valueOrFatal(parseIp(ip)); }

}  // namespace sockledger
