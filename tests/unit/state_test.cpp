// The state table and the socket record as they start out.
#include <gtest/gtest.h>

#include <string_view>

#include "sockledger/sockledger.hpp"

namespace {

using sockledger::STATE;
using sockledger::stateName;

// Only the exact two-character upper-case code matches; a different case, a blank, a newline, a
// trailing zero byte or a code outside the table gives an empty name.
TEST(StateName, MatchesWholeUpperCaseCodesOnly) {
    struct Case {
        std::string_view code;
        std::string_view name;
    };
    const Case cases[] = {
        {"01", "ESTABLISHED"}, {"0A", "LISTEN"}, {"0B", "CLOSING"}, {"06", "TIME_WAIT"},
        // Near misses: case, blanks, length, neighbours outside the table.
        {"0a", ""}, {" 0A", ""}, {"0A ", ""}, {"A", ""}, {"", ""}, {"0C", ""}, {"00", ""}, {"10", ""},
        {"0A\n", ""}, {std::string_view("0A\0", 3), ""}, {"LISTEN", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code \"" << c.code << "\"");
        EXPECT_EQ(stateName(c.code), c.name);
    }
}

TEST(StateName, TableHoldsTheElevenKernelStatesInOrder) {
    const std::pair<std::string_view, std::string_view> expected[] = {
        {"01", "ESTABLISHED"}, {"02", "SYN_SENT"}, {"03", "SYN_RECV"},   {"04", "FIN_WAIT1"},
        {"05", "FIN_WAIT2"},   {"06", "TIME_WAIT"}, {"07", "CLOSE"},     {"08", "CLOSE_WAIT"},
        {"09", "LAST_ACK"},    {"0A", "LISTEN"},    {"0B", "CLOSING"},
    };
    // Misses are checked before the table itself, so a lookup that falls back to some entry is
    // caught.
    for (std::string_view miss : {"0a", "0C", "", "ZZ"}) EXPECT_EQ(stateName(miss), "");
    // Stopping on a size mismatch keeps the loop from indexing past expected.
    ASSERT_EQ(STATE.size(), std::size(expected));
    for (std::size_t i = 0; i < STATE.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "entry " << i);
        EXPECT_EQ(STATE[i], expected[i]);
        // Each code also has to be found through stateName, not only stored in STATE.
        EXPECT_EQ(stateName(expected[i].first), expected[i].second);
    }
}

// A default Process starts with every text field empty and both ports at 0.
TEST(Process, StartsWithEmptyTextsAndZeroPorts) {
    const sockledger::Process record;
    for (const std::string* field :
         {&record.User, &record.Name, &record.Pid, &record.Exe, &record.State, &record.Ip, &record.ForeignIp}) {
        EXPECT_TRUE(field->empty());
    }
    EXPECT_EQ(record.Port, 0);
    EXPECT_EQ(record.ForeignPort, 0);
}

}  // namespace
