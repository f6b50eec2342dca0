#pragma once

#include <string>
#include <string_view>

namespace text {

// Raises the first character of `bytes` and each character after a word
// separator to its simple title-case form (Unicode 7.0.0); nothing is lowered.
// Returns `bytes` unchanged when no character changes.
std::string titleCase(std::string_view bytes);

}  // namespace text
