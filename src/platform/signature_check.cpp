/*
 * Verifies a minisign signature in two steps with one key: first the content or its hash, then the
 * signature together with its trusted comment. start picks the key by its id, add feeds pieces
 * into a running hash, and finish gives the verdict. Call finish once per object, because it
 * closes the hash state.
 */
#include "signature_check.h"

#include <array>
#include <vector>

#include <sodium.h>

namespace qb {

// Unkeyed, with the longest output (64 bytes); the length given here must match the one finish
// asks for.
struct MinisignCheck::Hash {
    crypto_generichash_state state;
    Hash() { crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX); }
};

namespace {

const unsigned char* unsigned_bytes(std::string_view bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

} // namespace

Result<MinisignCheck> MinisignCheck::start(const MinisignSignature& signature,
                                           std::span<const MinisignPublicKey> trusted) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) return Failure{"no-crypto", "无法检查更新包的签名"};
    for (const MinisignPublicKey& candidate : trusted)
        if (candidate.key_id == signature.key_id) return MinisignCheck(signature, candidate);
    return Failure{"untrusted-key", "更新包的签名密钥不受信任（" + minisign_key_id_text(signature.key_id) + "）"};
}

MinisignCheck::MinisignCheck(const MinisignSignature& signature, const MinisignPublicKey& key)
    : signature_(signature), key_(key), hash_(std::make_unique<Hash>()) {}

// Defaulted here, where Hash is a complete type; unique_ptr needs that to delete it.
MinisignCheck::MinisignCheck(MinisignCheck&&) noexcept = default;
MinisignCheck& MinisignCheck::operator=(MinisignCheck&&) noexcept = default;
MinisignCheck::~MinisignCheck() = default;

void MinisignCheck::add(std::string_view piece) {
    // The plain form is verified on the full bytes in finish, so pieces need no work and hashed_
    // stays 0.
    if (!signature_.prehashed) return;
    crypto_generichash_update(&hash_->state, unsigned_bytes(piece), piece.size());
    hashed_ += piece.size();
}

Result<void> MinisignCheck::finish(std::string_view bytes) {
    int verified;
    if (signature_.prehashed) {
        // Only the counts are compared: with nothing added and 5 bytes given, 0 != 5 starts a
        // fresh hash over all 5. When the counts agree, the hash of the added pieces is what gets
        // verified.
        if (hashed_ != bytes.size()) {
            hash_ = std::make_unique<Hash>();
            crypto_generichash_update(&hash_->state, unsigned_bytes(bytes), bytes.size());
        }
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_final(&hash_->state, hash.data(), hash.size());
        verified = crypto_sign_verify_detached(signature_.signature.data(), hash.data(), hash.size(), key_.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature_.signature.data(), unsigned_bytes(bytes), bytes.size(),
                                               key_.key.data());
    }
    if (verified != 0) return Failure{"bad-signature", "更新包的签名不对"};

    // The global signature covers the signature bytes followed directly by the comment: 64 bytes
    // plus a 20-byte comment make an 84-byte message.
    std::vector<unsigned char> global(signature_.signature.begin(), signature_.signature.end());
    global.insert(global.end(), signature_.trusted_comment.begin(), signature_.trusted_comment.end());
    if (crypto_sign_verify_detached(signature_.global_signature.data(), global.data(), global.size(),
                                    key_.key.data()) != 0)
        return Failure{"bad-signature", "更新包签名的可信说明不对"};
    return {};
}

Result<void> check_minisign(std::string_view bytes, const MinisignSignature& signature,
                            std::span<const MinisignPublicKey> trusted) {
    auto check = MinisignCheck::start(signature, trusted);
    if (!check) return check.failure();
    return check->finish(bytes);
}

} // namespace qb
