#include <gtest/gtest.h>

#include "sockledger/sockledger.hpp"

TEST(State, Placeholder) { EXPECT_EQ(sockledger::STATE.size(), 11u); }
