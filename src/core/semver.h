#pragma once

// Semantic versions ("2.2.1", "2.3.0-beta.2+build.7") and their order: numbers compare as
// numbers, a pre-release ranks below its release, pre-release parts compare one by one
// (numeric below alphanumeric, numbers as numbers, text by ASCII, fewer parts lower), and
// build metadata is ignored.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // empty for a release
    std::string build;                    // without "+"; never compared
};

// None unless the text is a whole semantic version (a leading "v" is accepted, as release
// tags are often written).
std::optional<SemVer> parse_semver(std::string_view text);

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

} // namespace qb
