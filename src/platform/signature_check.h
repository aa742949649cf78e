#pragma once

// Checks a minisign signature with libsodium: the key id must name one of the trusted keys,
// the signature must cover the bytes (or their BLAKE2b-512 hash in the prehashed form), and the
// global signature must cover the signature and the trusted comment, so the comment (and the
// version it names) cannot be changed without the secret key.

#include "minisign_format.h"
#include "result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qb {

// The same check over bytes that arrive in pieces, as a download does: the key id is checked
// before any byte, and the prehashed form hashes each piece as it comes, while it is still in
// the processor's cache, so the check costs little beyond the download itself.
class MinisignCheck {
public:
    // Fails with "untrusted-key" when no trusted key has the signature's key id.
    static Result<MinisignCheck> start(const MinisignSignature& signature, std::span<const MinisignPublicKey> trusted);

    void add(std::string_view piece);

    // `bytes` is the whole of what was checked. The plain form signs the bytes themselves and
    // is checked on them here; the prehashed form uses the pieces added, unless they do not
    // add up to `bytes` (a source that did not hand its pieces over), when `bytes` is hashed.
    Result<void> finish(std::string_view bytes);

    MinisignCheck(MinisignCheck&&) noexcept;
    MinisignCheck& operator=(MinisignCheck&&) noexcept;
    ~MinisignCheck();

private:
    struct Hash; // libsodium's BLAKE2b state
    MinisignCheck(const MinisignSignature& signature, const MinisignPublicKey& key);

    MinisignSignature signature_;
    MinisignPublicKey key_;
    std::unique_ptr<Hash> hash_;
    std::uint64_t hashed_ = 0;
};

// Fails with "untrusted-key" or "bad-signature", with a text for the user.
Result<void> check_minisign(std::string_view bytes, const MinisignSignature& signature,
                            std::span<const MinisignPublicKey> trusted);

} // namespace qb
