// Character properties from the Unicode Character Database 7.0.0, read from
// the generated tables in unicode_data_tables.cpp.
#pragma once

namespace text {

// Letters, marks, numbers, punctuation and symbols (general categories L, M,
// N, P, S), and the blank U+0020.
bool isPrintable(char32_t codePoint);

// The simple title-case mapping (the upper-case mapping where the title-case
// field is empty); the character itself where it has none.
char32_t simpleTitlecase(char32_t codePoint);

}  // namespace text
