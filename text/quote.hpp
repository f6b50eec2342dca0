#pragma once

#include <string>
#include <string_view>

namespace text {

// `bytes` between double quotes, for an error message: printable characters
// as they are, the usual backslash escapes, \xNN for other control bytes and
// for bytes that start no well-formed UTF-8 sequence, \uNNNN or \UNNNNNNNN for
// other characters that are not printable.
std::string quoteForMessage(std::string_view bytes);

}  // namespace text
