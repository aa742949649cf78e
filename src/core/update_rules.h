#pragma once

// The self-update's decisions, apart from any network or file: reading the manifest, which
// endpoint a check asks, whether a release is newer than the running program, and whether the
// version a release signed matches the one the manifest names.

#include "result.h"

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// The manifest's entry for this build's system and architecture: "linux-x86_64",
// "windows-x86_64" and so on.
#if defined(_WIN32)
inline constexpr std::string_view update_os = "windows";
#elif defined(__APPLE__)
inline constexpr std::string_view update_os = "darwin";
#else
inline constexpr std::string_view update_os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view update_arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
inline constexpr std::string_view update_arch = "aarch64";
#else
inline constexpr std::string_view update_arch = "unknown";
#endif
std::string update_target();

struct UpdateManifest {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;       // the package, an "https" address
    std::string signature; // minisign signature file, as text or Base64 of it
};

// The manifest's JSON text for `target`; else the text for the user.
Result<UpdateManifest> read_update_manifest(std::string_view text, std::string_view target);

// The endpoint of one check: the override when it begins with "https://" (a failing text when
// it is not a valid address), otherwise the configured one.
Result<std::string> choose_update_endpoint(std::string_view configured,
                                           const std::optional<std::string>& override_value);
inline constexpr std::string_view bad_override_text = "测试更新地址不对";

// Whether `offered` is newer than `running` (false when either is not a version).
bool is_newer_version(std::string_view offered, std::string_view running);

// The "version:" field of a signed trusted comment ("timestamp:1700000000\tversion:2.3.0\t..."),
// none when it names none.
std::optional<std::string> signed_version(std::string_view trusted_comment);
// Good when the trusted comment names no version or the same one as the manifest; else fails
// with "bad-signature" and why.
Result<void> check_signed_version(std::string_view trusted_comment, std::string_view manifest_version);

} // namespace qb
