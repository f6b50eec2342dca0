// The hexadecimal fields of a socket line: ports and address text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sockledger/result.hpp"

namespace sockledger {

// `h` read as a signed hexadecimal integer within the signed 32-bit range, or
// the error text: hexToDec: parsing "<h quoted>": invalid syntax | value out of range
Result<std::int64_t> parseHex(std::string_view h);

// The address text of `ip`: dotted decimal for 8 characters, eight groups of
// four for 32 or more; an error for other lengths or a bad piece.
Result<std::string> parseIp(std::string_view ip);

// parseHex and parseIp with the fatal report on failure.
std::int64_t hexToDec(std::string_view h);
std::string convertIp(std::string_view ip);

}  // namespace sockledger
