#pragma once

// The minisign file formats: a public key ("Ed", 8-byte key id, 32-byte Ed25519 key, in
// Base64 under an untrusted comment) and a signature file (untrusted comment; Base64 of the
// algorithm "Ed" (the file itself was signed) or "ED" (its BLAKE2b-512 hash was signed), the
// key id and the 64-byte signature; the trusted comment; Base64 of the signature over the
// file's signature followed by the trusted comment). Both are also accepted as one Base64 text
// of the whole file, the form an update manifest and the build configuration carry.
// Only the formats live here; checking the signatures is the platform's (libsodium).

#include "result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false; // "ED": the signature covers BLAKE2b-512 of the file
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{}; // over signature + trusted comment
};

// Strict standard Base64 with padding; none for anything else.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// The key's Base64 line alone, the key file's text, or Base64 of the key file's text.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The signature file's text, or Base64 of it.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: the 64-bit number in upper-case hex, without leading zeros.
std::string minisign_key_id_text(const MinisignKeyId& id);

} // namespace qb
