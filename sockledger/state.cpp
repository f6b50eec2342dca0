#include "sockledger/sockledger.hpp"

namespace sockledger {

namespace {

constexpr bool everyCodeHasTwoCharacters() {
    for (const auto& entry : STATE) {
        if (entry.first.size() != 2) return false;
    }
    return true;
}
static_assert(everyCodeHasTwoCharacters());

}  // namespace

std::string_view stateName(std::string_view code) {
    // Every code is two characters, so two byte comparisons decide; the
    // lookup runs for every line of the table.
    if (code.size() != 2) return {};
    for (const auto& [key, name] : STATE) {
        if (key[0] == code[0] && key[1] == code[1]) return name;
    }
    return {};
}

}  // namespace sockledger
