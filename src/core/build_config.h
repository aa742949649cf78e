#pragma once

// What the build was configured with (CMake cache variables QB_VERSION, QB_UPDATE_ENDPOINT,
// QB_UPDATE_PUBLIC_KEYS), compiled into one generated source.

#include <span>
#include <string_view>

namespace qb {

extern const std::string_view app_version;
// The update manifest's HTTPS address.
extern const std::string_view update_endpoint;
// Minisign public keys release signatures may be made with: the current key and, while keys
// are being rotated, the next one.
std::span<const std::string_view> update_public_keys();

} // namespace qb
