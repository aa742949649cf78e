// The system resolver for real: the hosts file's names, numeric texts, and a name that
// cannot exist.

#include "popup_rules.h"
#include "resolve.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Resolve, LocalhostGivesALoopbackAddress) {
    const qb::HostAddresses found = qb::resolve_host("localhost");
    ASSERT_FALSE(found.error) << *found.error;
    ASSERT_FALSE(found.addresses.empty());
    for (const std::string& address : found.addresses)
        EXPECT_TRUE(qb::is_local_numeric_address(address)) << address;
}

TEST(Resolve, NumericTextsComeBackInTheirPlainForm) {
    const struct {
        const char* name;
        const char* address;
    } cases[] = {{"127.0.1.1", "127.0.1.1"}, {"::1", "::1"}, {"0:0:0:0:0:ffff:7f00:1", "::ffff:127.0.0.1"}};
    for (const auto& c : cases) {
        const qb::HostAddresses found = qb::resolve_host(c.name);
        EXPECT_FALSE(found.error) << c.name;
        EXPECT_EQ(found.addresses, std::vector<std::string>{c.address}) << c.name;
    }
}

TEST(Resolve, AnImpossibleNameIsAnError) {
    for (const char* name : {"no-such-host.invalid", ""}) {
        const qb::HostAddresses found = qb::resolve_host(name);
        EXPECT_TRUE(found.addresses.empty()) << name;
        ASSERT_TRUE(found.error) << name;
        EXPECT_FALSE(found.error->empty()) << name;
    }
}

} // namespace
