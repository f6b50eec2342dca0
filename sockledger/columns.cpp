// The columns of a socket line, without an allocation or a copy: where they
// start and end in the line.
//
// A busy host's table has hundreds of thousands of lines, so the line is read
// 64 bytes at a time: each block gives one bit per byte that is a blank, and
// a column starts or ends wherever that bit changes. And the end of a line is
// trimmed only when that can change the first ten columns: when nothing but
// white space follows the tenth. The kernel's lines go on for several columns
// more.
#include "sockledger/columns.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.hpp"

namespace sockledger {

namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kEdges = 2 * Columns::kCount;

// Bit i set where byte i of the 64 bytes from `block` is a blank.
std::uint64_t blankBits(const char* block) {
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    for (std::size_t part = 0; part < kBlock / 16; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blanks)));
        bits |= std::uint64_t{found} << (16 * part);
    }
#else
    // Without SSE2 (the 32-bit build runs on processors that may lack it),
    // eight bytes at a time in an ordinary word.
    static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
    constexpr std::uint64_t kBlanks = 0x2020202020202020;
    constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    // Multiplying the high bits of the eight bytes by this gathers them, in
    // byte order, into the top byte.
    constexpr std::uint64_t kGatherHighBits = 0x0002040810204081;
    for (std::size_t part = 0; part < kBlock / 8; ++part) {
        std::uint64_t word;
        std::memcpy(&word, block + 8 * part, 8);
        word ^= kBlanks;  // a blank is now a zero byte
        const std::uint64_t nonZero = ((word & kLowBits) + kLowBits) | word;
        bits |= (((~nonZero & kHighBits) * kGatherHighBits) >> 56) << (8 * part);
    }
#endif
    return bits;
}

// Bit i set where byte `at` + i of `text` is a blank, for the 64 bytes from
// `at`; bytes past the end of the text count as blanks.
std::uint64_t blankBitsAt(std::string_view text, std::size_t at) {
    if (text.size() - at >= kBlock) return blankBits(text.data() + at);
    char block[kBlock];
    std::memset(block, ' ', kBlock);
    std::memcpy(block, text.data() + at, text.size() - at);
    return blankBits(block);
}

// Finds where the first ten columns of `text` start and end, in turn; false
// when it has fewer. Past the end of the text every byte counts as a blank,
// so a column that reaches the end ends at the text's size.
bool findEdges(std::string_view text, std::array<std::size_t, kEdges>& edges) {
    std::size_t found = 0;
    std::uint64_t before = 1;  // whether the byte before the block is a blank, as if one stood before the text
    for (std::size_t at = 0; at < text.size(); at += kBlock) {
        const std::uint64_t blanks = blankBitsAt(text, at);
        // A bit for each byte that differs from the one before it.
        for (std::uint64_t changes = blanks ^ (blanks << 1 | before); changes != 0; changes &= changes - 1) {
            edges[found] = at + static_cast<unsigned>(std::countr_zero(changes));
            if (++found == kEdges) return true;
        }
        before = blanks >> 63;
    }
    // A text that fills its last block has no byte past its end in view.
    if (before != 0 || found != kEdges - 1) return false;
    edges[found] = text.size();
    return true;
}

// Whether a character that is no white space follows `at`, past blanks: then
// trimming the end of `text` leaves everything before `at` as it is. Only an
// ASCII character is taken at its word; for any other the answer is no.
bool textFollows(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size()) return false;
    const auto next = static_cast<unsigned char>(text[at]);
    return next < 0x80 && !text::isAsciiWhiteSpace(next);
}

}  // namespace

std::optional<Columns> firstColumns(std::string_view line) {
    std::optional<Columns> columns{std::in_place};
    columns->line = text::trimLeadingWhiteSpace(line);
    if (!findEdges(columns->line, columns->edges)) {
        columns.reset();
    } else if (!textFollows(columns->line, columns->edges.back())) {
        columns->line = text::trimTrailingWhiteSpace(columns->line);
        if (!findEdges(columns->line, columns->edges)) columns.reset();
    }
    return columns;
}

}  // namespace sockledger
