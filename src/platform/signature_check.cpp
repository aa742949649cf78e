#include "signature_check.h"

#include <array>
#include <vector>

#include <sodium.h>

namespace qb {

std::optional<std::string> check_minisign(std::string_view bytes, const MinisignSignature& signature,
                                          std::span<const MinisignPublicKey> trusted) {
    static const bool ready = sodium_init() >= 0;
    if (!ready) return std::string("无法检查更新包的签名");
    const MinisignPublicKey* key = nullptr;
    for (const MinisignPublicKey& candidate : trusted)
        if (candidate.key_id == signature.key_id) key = &candidate;
    if (!key) return "更新包的签名密钥不受信任（" + minisign_key_id_text(signature.key_id) + "）";

    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int verified;
    if (signature.prehashed) {
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash(hash.data(), hash.size(), data, bytes.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key->key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(), data, bytes.size(), key->key.data());
    }
    if (verified != 0) return std::string("更新包的签名不对");

    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key->key.data()) != 0)
        return std::string("更新包签名的可信说明不对");
    return std::nullopt;
}

} // namespace qb
