// Versions, the manifest, the endpoint choice and the signed version: the self-update's
// decisions before anything is fetched or written.

#include "semver.h"
#include "result_text.h"
#include "update_rules.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(SemVer, OrdersAsTheVersionRulesSay) {
    // Each row: a < b.
    const std::pair<const char*, const char*> ascending[] = {
        {"2.2.1", "2.2.2"},
        {"2.2.9", "2.10.0"},          // numbers, not text
        {"1.99.99", "2.0.0"},
        {"2.3.0-alpha", "2.3.0"},     // a pre-release ranks below its release
        {"2.3.0-alpha", "2.3.0-alpha.1"}, // fewer parts ranks lower
        {"2.3.0-alpha.1", "2.3.0-alpha.beta"}, // numeric below alphanumeric
        {"2.3.0-alpha.beta", "2.3.0-beta"},
        {"2.3.0-beta.2", "2.3.0-beta.11"},     // numeric parts as numbers
        {"2.3.0-beta.11", "2.3.0-rc.1"},
        {"2.3.0-rc.1", "2.3.0"},
        {"2.2.1", "2.3.0-rc.1"},
        {"9.9.9", "18446744073709551615.0.0"},
    };
    for (const auto& [a, b] : ascending) {
        auto va = parse_semver(a), vb = parse_semver(b);
        ASSERT_TRUE(va && vb) << a << " " << b;
        EXPECT_EQ(compare_semver(*va, *vb), std::strong_ordering::less) << a << " < " << b;
        EXPECT_EQ(compare_semver(*vb, *va), std::strong_ordering::greater) << b << " > " << a;
    }
    // Build metadata and a leading "v" do not count.
    EXPECT_EQ(compare_semver(*parse_semver("2.3.0+build.7"), *parse_semver("v2.3.0")), std::strong_ordering::equal);
}

TEST(SemVer, RefusesWhatIsNotAVersion) {
    for (const char* text : {"", "2", "2.2", "2.2.1.0", "02.2.1", "2.2.01", "2.2.1-", "2.2.1-01", "2.2.1-a..b",
                             "2.2.1+", "2.2.1-ä", " 2.2.1", "2.2.x", "-1.0.0", "18446744073709551616.0.0"})
        EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
}

TEST(UpdateManifest, ReadsTheEntryOfThisSystemAndRefusesBadOnes) {
    const std::string good = R"({"version":"2.3.0","notes":"修复","pub_date":"2026-12-01T00:00:00Z",
        "platforms":{"linux-x86_64":{"url":"https://dl.example/qb-2.3.0.tar.gz","signature":"c2ln"},
                     "windows-x86_64":{"url":"https://dl.example/qb-2.3.0-setup.exe","signature":"d2lu"}}})";
    auto read = read_update_manifest(good, "linux-x86_64");
    ASSERT_TRUE(read) << read.failure().text;
    const auto& m = *read;
    EXPECT_EQ(m.version, "2.3.0");
    EXPECT_EQ(m.notes, "修复");
    EXPECT_EQ(m.pub_date, "2026-12-01T00:00:00Z");
    EXPECT_EQ(m.url, "https://dl.example/qb-2.3.0.tar.gz");
    EXPECT_EQ(m.signature, "c2ln");
    EXPECT_EQ(read_update_manifest(good, "windows-x86_64").value().url,
              "https://dl.example/qb-2.3.0-setup.exe");

    const std::pair<std::string, std::string> bad[] = {
        {"not json", "更新说明格式不对"},
        {"[]", "更新说明格式不对"},
        {R"({"platforms":{}})", "更新说明里的版本号不对"},
        {R"({"version":"2.3","platforms":{}})", "更新说明里的版本号不对"},
        {R"({"version":"2.3.0"})", "更新说明格式不对"},
        {R"({"version":"2.3.0","platforms":{"darwin-aarch64":{"url":"https://a.example/x","signature":"s"}}})",
         "更新说明里没有这个系统的安装包"},
        {R"({"version":"2.3.0","platforms":{"linux-x86_64":{"url":"http://a.example/x","signature":"s"}}})",
         "更新包的地址不对"},
        {R"({"version":"2.3.0","platforms":{"linux-x86_64":{"url":"https://a.example/x","signature":""}}})",
         "更新说明格式不对"},
        {R"({"version":"2.3.0","platforms":{"linux-x86_64":{"url":"https://a.example/x"}}})", "更新说明格式不对"},
        {std::string(100, '[') + std::string(100, ']'), "更新说明格式不对"},
    };
    for (const auto& [text, error] : bad) {
        auto result = read_update_manifest(text, "linux-x86_64");
        ASSERT_FALSE(result) << text;
        EXPECT_EQ(result.failure().text, error) << text;
    }
}

TEST(UpdateEndpoint, TheOverrideCountsOnlyWhenItIsHttps) {
    const std::string configured = "https://updates.example/downloads/workbench/latest.json";
    struct Row {
        std::optional<std::string> override_value;
        int index; // 0: endpoint, 1: error
        std::string text;
    };
    const Row rows[] = {
        {std::nullopt, 0, configured},
        {"", 0, configured},
        {"http://127.0.0.1:9/latest.json", 0, configured},
        {"HTTPS://x.example/latest.json", 0, configured}, // the prefix is exact
        {"https://127.0.0.1:8443/latest.json", 0, "https://127.0.0.1:8443/latest.json"},
        {"https://", 1, "测试更新地址不对"},
        {"https://exa mple.com/latest.json", 1, "测试更新地址不对"},
        {"https://[::1/latest.json", 1, "测试更新地址不对"},
    };
    for (const Row& row : rows) {
        auto chosen = choose_update_endpoint(configured, row.override_value);
        EXPECT_EQ(chosen ? 0 : 1, row.index) << row.override_value.value_or("(none)");
        EXPECT_EQ(chosen ? *chosen : chosen.failure().text, row.text);
    }
}

TEST(UpdateVersion, OnlyANewerReleaseIsOffered) {
    EXPECT_TRUE(is_newer_version("2.3.0", "2.2.1"));
    EXPECT_TRUE(is_newer_version("2.2.2-rc.1", "2.2.1"));
    EXPECT_FALSE(is_newer_version("2.2.1", "2.2.1"));
    EXPECT_FALSE(is_newer_version("2.2.1+other", "2.2.1"));
    EXPECT_FALSE(is_newer_version("2.2.0", "2.2.1"));
    EXPECT_FALSE(is_newer_version("2.2.1-rc.1", "2.2.1"));
    EXPECT_FALSE(is_newer_version("latest", "2.2.1"));
}

TEST(SignedVersion, MustMatchTheManifestWhenTheSignatureNamesOne) {
    EXPECT_EQ(signed_version("timestamp:1700000000\tfile:qb.tar.gz\tversion:2.3.0"), "2.3.0");
    EXPECT_EQ(signed_version("version:2.3.0 file:qb.tar.gz"), "2.3.0");
    EXPECT_EQ(signed_version("timestamp:1700000000\tfile:qb-version:9.tar.gz"), std::nullopt);

    EXPECT_EQ(outcome(check_signed_version("timestamp:1\tversion:2.3.0", "2.3.0")), "ok");
    EXPECT_EQ(outcome(check_signed_version("timestamp:1700000000\tfile:qb.tar.gz", "2.3.0")), "ok"); // plain
    // An older signed release offered under a newer manifest version.
    EXPECT_EQ(outcome(check_signed_version("timestamp:1\tversion:2.1.0", "2.3.0")),
              "签名的版本（2.1.0）和更新说明的版本（2.3.0）不一致");
    EXPECT_FALSE(check_signed_version("version:2.3.0-rc.1", "2.3.0").ok());
}

} // namespace
} // namespace qb
