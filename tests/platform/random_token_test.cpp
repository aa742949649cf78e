#include "random_token.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(RandomToken, IsSixtyFourLowerCaseHexDigits) {
    const std::string token = qb::random_token();
    ASSERT_EQ(token.size(), 64u);
    for (char c : token)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << token;
}

TEST(RandomToken, BackToBackCallsShareNoBlock) {
    // A clock-derived token repeats its 16-digit blocks when two calls fall in the same
    // tick; tokens from the random source must not share any block, even called in a tight loop.
    std::set<std::string> blocks;
    for (int i = 0; i < 200; ++i) {
        const std::string token = qb::random_token();
        for (int b = 0; b < 4; ++b)
            EXPECT_TRUE(blocks.insert(token.substr(b * 16, 16)).second) << token;
    }
}

} // namespace
