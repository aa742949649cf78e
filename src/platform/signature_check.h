#pragma once

// Checks a minisign signature with libsodium: the key id must name one of the trusted keys,
// the signature must cover the bytes (or their BLAKE2b-512 hash in the prehashed form), and the
// global signature must cover the signature and the trusted comment, so the comment (and the
// version it names) cannot be changed without the secret key.

#include "minisign_format.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qb {

// None when the signature is good; else the text for the user.
std::optional<std::string> check_minisign(std::string_view bytes, const MinisignSignature& signature,
                                          std::span<const MinisignPublicKey> trusted);

} // namespace qb
