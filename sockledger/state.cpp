#include "sockledger/sockledger.hpp"

namespace sockledger {

std::string_view stateName(std::string_view code) {
    for (const auto& [key, name] : STATE) {
        if (key == code) return name;
    }
    return {};
}

}  // namespace sockledger
