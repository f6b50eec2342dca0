#pragma once

#include <string>
#include <string_view>

namespace text {

// Appends `bytes` as a JSON string, quotes included: "<", ">" and "&" as
// \u003c \u003e \u0026, the short escapes, \u00XX for other control bytes,
// U+2028 and U+2029 escaped, "\ufffd" for each byte that starts no well-formed
// UTF-8 sequence, everything else unchanged.
void appendJsonString(std::string& out, std::string_view bytes);

}  // namespace text
