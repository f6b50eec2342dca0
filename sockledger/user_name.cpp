// The owner's login name of a socket line: the uid column read as a decimal
// number and looked up in the user database with getpwuid_r.
//
// Every failure - a column that is no number, a uid with no entry, a database
// error - gives the empty name; nothing is printed and the walk goes on.
#include "sockledger/user_name.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace sockledger {

namespace {

// The working area is doubled up to this size while entries do not fit.
constexpr std::size_t kMaxWorkingArea = std::size_t{1} << 20;
constexpr std::size_t kDefaultWorkingArea = 1024;

}  // namespace

std::optional<uid_t> parseUid(std::string_view uid) {
    const bool negative = !uid.empty() && uid.front() == '-';
    if (!uid.empty() && (uid.front() == '-' || uid.front() == '+')) uid.remove_prefix(1);
    if (uid.empty()) return std::nullopt;

    // The text must fit the platform's word: long is 64 bits on x86-64 and 32
    // on i386, and its negative end is one further than its positive.
    const unsigned long limit = negative ? 0UL - static_cast<unsigned long>(LONG_MIN) : static_cast<unsigned long>(LONG_MAX);
    unsigned long magnitude = 0;
    for (char c : uid) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<unsigned long>(c - '0');
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // Two's complement keeps the low 32 bits of a negative value, so "-1" is
    // the uid 4294967295.
    return static_cast<uid_t>(negative ? 0UL - magnitude : magnitude);
}

std::string userName(uid_t uid, long initialSize) {
    std::size_t size = kDefaultWorkingArea;
    if (initialSize >= 1 && static_cast<unsigned long>(initialSize) <= kMaxWorkingArea) {
        size = static_cast<std::size_t>(initialSize);
    }
    std::vector<char> workingArea(size);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int status = ::getpwuid_r(uid, &entry, workingArea.data(), workingArea.size(), &found);
        if (status == ERANGE && workingArea.size() < kMaxWorkingArea) {
            workingArea.resize(std::min(2 * workingArea.size(), kMaxWorkingArea));
            continue;
        }
        if (status != 0 || found == nullptr || found->pw_name == nullptr) return {};
        return found->pw_name;
    }
}

std::string getUser(std::string_view uid) {
    std::optional<uid_t> id = parseUid(uid);
    if (!id) return {};
    return userName(*id, ::sysconf(_SC_GETPW_R_SIZE_MAX));
}

}  // namespace sockledger
