// The login name for a socket line's numeric user id.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace sockledger {

// `uid` as a user id: an optional sign and decimal digits within the signed
// range of the platform's word, reduced to its low 32 bits; nothing otherwise.
std::optional<uid_t> parseUid(std::string_view uid);

// The login name of `uid` from the user database; empty for every failure.
std::string getUser(std::string_view uid);

// The login name of `uid`, looked up with a working area of `initialSize`
// bytes (1024 when that is below 1 or above 2^20), doubled while it is too
// small, up to 2^20; empty for every failure. getUser passes the size that
// sysconf(_SC_GETPW_R_SIZE_MAX) suggests.
std::string userName(uid_t uid, long initialSize);

}  // namespace sockledger
