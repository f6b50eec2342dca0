// The owner's user name: reading the uid column, the look-up in the user
// database, and the growth of the look-up's working area.
#include <pwd.h>

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "sockledger/user_name.hpp"

namespace {

using sockledger::getUser;
using sockledger::parseUid;

// No entry in the test hosts' user databases has this id.
constexpr uid_t kUnknownUid = 3999999;

// An optional sign comes first, then decimal digits with any number of leading zeros. Negative
// values wrap into uid_t, so "-1" gives 4294967295 and "-2147483648" gives 2147483648.
TEST(ParseUid, AcceptsSignedDecimalWithinTheWord) {
    struct Case {
        std::string_view text;
        uid_t uid;
    };
    const Case cases[] = {
        {"0", 0},
        {"0000", 0},
        {"+0", 0},
        {"-0", 0},
        {"1000", 1000},
        {"+65534", 65534},
        {"000000000000000000000000000001", 1},
        {"2147483647", 2147483647U},
        {"-1", 4294967295U},
        {"-2147483648", 2147483648U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "uid \"" << c.text << "\"");
        EXPECT_EQ(parseUid(c.text), std::optional<uid_t>(c.uid));
    }
}

// Empty text, bare or doubled signs, blanks at either end, hex, exponents, digit separators and
// non-ASCII digits are all refused.
TEST(ParseUid, RefusesAnythingElse) {
    for (std::string_view text : {"", "+", "-", " 0", "0 ", "0x0", "1e3", "--1", "+-1", "1_000", "1,0", "١"}) {
        SCOPED_TRACE(testing::Message() << "uid \"" << text << "\"");
        EXPECT_EQ(parseUid(text), std::nullopt);
    }
}

// Text is accepted within the range of long and then cut to the 32-bit uid. With a 64-bit long,
// 4294967296 gives 0 and 9223372036854775807 gives 4294967295, and only values beyond long's range
// fail. With a 32-bit long, anything outside the 32-bit signed range fails.
TEST(ParseUid, RangeIsThatOfThePlatformWord) {
    if constexpr (sizeof(long) == 8) {
        EXPECT_EQ(parseUid("2147483648"), std::optional<uid_t>(2147483648U));
        EXPECT_EQ(parseUid("4294967295"), std::optional<uid_t>(4294967295U));
        // Beyond 32 bits the low 32 bits are the id.
        EXPECT_EQ(parseUid("4294967296"), std::optional<uid_t>(0));
        EXPECT_EQ(parseUid("9223372036854775807"), std::optional<uid_t>(4294967295U));
        EXPECT_EQ(parseUid("-9223372036854775808"), std::optional<uid_t>(0));
        EXPECT_EQ(parseUid("9223372036854775808"), std::nullopt);
        EXPECT_EQ(parseUid("-9223372036854775809"), std::nullopt);
        EXPECT_EQ(parseUid("99999999999999999999"), std::nullopt);
    } else {
        EXPECT_EQ(parseUid("2147483648"), std::nullopt);
        EXPECT_EQ(parseUid("4294967295"), std::nullopt);
        EXPECT_EQ(parseUid("-2147483649"), std::nullopt);
        EXPECT_EQ(parseUid("99999999999"), std::nullopt);
    }
}

TEST(GetUser, FindsTheLoginNameOrGivesEmptyText) {
    // The empty-name case depends on kUnknownUid having no entry on this host, so the test stops
    // at once if it has one.
    ASSERT_EQ(::getpwuid(kUnknownUid), nullptr) << "pick another unknown uid for this host";
    struct Case {
        std::string_view uid;
        std::string name;
    };
    // Text that does not parse and a uid with no entry both give empty text, so the result alone
    // cannot tell the two apart.
    const Case cases[] = {
        {"0", "root"}, {"0000", "root"}, {"+0", "root"}, {"-0", "root"},
        {"3999999", ""},  // no such user
        {"", ""},        {"+", ""},      {"-", ""},      {" 0", ""}, {"0 ", ""}, {"0x0", ""}, {"1e3", ""}, {"--1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "uid \"" << c.uid << "\"");
        EXPECT_EQ(getUser(c.uid), c.name);
    }
}

TEST(GetUser, HighIdsAreLookedUpOnlyWhereTheWordHoldsThem) {
    // 4294967296 wraps to uid 0 where it parses at all.
    EXPECT_EQ(getUser("4294967296"), sizeof(long) == 8 ? "root" : "");
    // 4000000000 gives empty text on both word sizes: with a 32-bit long it does not parse, and
    // with a 64-bit long it names no user on the test hosts.
    EXPECT_EQ(getUser("4000000000"), "");
}

// The second argument is the starting size of the look-up's buffer: one byte, the usual
// suggestion, no suggestion, zero, 1 << 20, and one past that, where the default is taken.
// Whatever the size, uid 0 must give root and the unknown uid empty text.
TEST(UserName, WorkingAreaGrowsUntilTheEntryFits) {
    struct Case {
        const char* name;
        long initialSize;
    };
    const Case cases[] = {
        {"one byte, doubled until it fits", 1},
        {"the usual suggestion", 70},
        {"no suggestion", -1},
        {"zero", 0},
        {"largest allowed", 1L << 20},
        {"too large, default taken", (1L << 20) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sockledger::userName(0, c.initialSize), "root");
        EXPECT_EQ(sockledger::userName(kUnknownUid, c.initialSize), "");
    }
}

}  // namespace
