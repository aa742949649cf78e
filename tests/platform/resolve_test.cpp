// The system resolver for real: the hosts file's names, numeric texts, and a name that
// cannot exist.

#include "popup_rules.h"
#include "resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// These tests pass names to resolve_host and check the list of address texts or the failure that
// comes back. Localhost may give several addresses, and each must be local; a numeric text must
// give exactly one.
TEST(Resolve, LocalhostGivesALoopbackAddress) {
    const auto found = qb::resolve_host("localhost");
    ASSERT_TRUE(found) << qb::failure_line(found.failure());
    ASSERT_FALSE(found->empty());
    for (const std::string& address : *found)
        EXPECT_TRUE(qb::is_local_numeric_address(address)) << address;
}

TEST(Resolve, NumericTextsComeBackInTheirPlainForm) {
    const struct {
        const char* name;
        const char* address;
    } cases[] = {{"127.0.1.1", "127.0.1.1"}, {"::1", "::1"}, {"0:0:0:0:0:ffff:7f00:1", "::ffff:127.0.0.1"}};
    for (const auto& c : cases) {
        const auto found = qb::resolve_host(c.name);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(*found, std::vector<std::string>{c.address}) << c.name;
    }
}

TEST(Resolve, AnImpossibleNameIsAnError) {
    // The .invalid ending is reserved and never resolves; an empty name must fail the same way.
    for (const char* name : {"no-such-host.invalid", ""}) {
        const auto found = qb::resolve_host(name);
        ASSERT_FALSE(found) << name;
        EXPECT_EQ(found.failure().code, "no-address") << name;
        EXPECT_FALSE(found.failure().detail.empty()) << name;
    }
}

} // namespace
