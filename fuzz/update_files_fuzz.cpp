// What an update server and a release hand over: the manifest, the minisign public key and
// signature files (as text or as Base64 of it), and the trusted comment's version. The first
// byte picks the reader; the rest is its input.

#include "fuzz_check.h"
#include "minisign_format.h"
#include "update_rules.h"
#include "url.h"

#include <variant>

using namespace qb;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text = fuzz_text(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0: {
        const auto manifest = read_update_manifest(text, update_target());
        if (const auto* m = manifest.value_if()) {
            // A manifest is taken only with a version and a package address that reads as https.
            FUZZ_CHECK(!is_newer_version(m->version, m->version));
            const std::optional<Url> url = parse_url(m->url);
            FUZZ_CHECK(url && url->scheme == "https" && !url->host.empty());
        } else {
            FUZZ_CHECK(!manifest.failure().text.empty() && !manifest.failure().code.empty());
        }
        break;
    }
    case 1: {
        const auto key = parse_minisign_public_key(text);
        if (!key) FUZZ_CHECK(!key.failure().text.empty());
        // A key file's text read through its Base64 form is the same key (a text that is
        // Base64 already, the key line alone, is not wrapped twice).
        if (const auto* k = key.value_if(); k && !base64_decode(text)) {
            const auto again = parse_minisign_public_key(base64_encode(text));
            const auto* k2 = again.value_if();
            FUZZ_CHECK(k2 && k2->key_id == k->key_id && k2->key == k->key);
        }
        break;
    }
    case 2: {
        const auto signature = parse_minisign_signature(text);
        if (const auto* s = signature.value_if(); s && !base64_decode(text)) {
            const auto again = parse_minisign_signature(base64_encode(text));
            const auto* s2 = again.value_if();
            FUZZ_CHECK(s2 && s2->key_id == s->key_id && s2->signature == s->signature &&
                       s2->trusted_comment == s->trusted_comment && s2->global_signature == s->global_signature &&
                       s2->prehashed == s->prehashed);
        }
        if (const auto* s = signature.value_if())
            FUZZ_CHECK(!minisign_key_id_text(s->key_id).empty() && minisign_key_id_text(s->key_id).size() <= 16);
        break;
    }
    default: {
        // Base64 both ways, and the signed version against itself.
        const auto decoded = base64_decode(text);
        if (decoded) FUZZ_CHECK(base64_encode({reinterpret_cast<const char*>(decoded->data()), decoded->size()}) == text);
        FUZZ_CHECK(base64_decode(base64_encode(text)) ==
                   std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(text.begin(), text.end())));
        if (const auto version = signed_version(text)) FUZZ_CHECK(check_signed_version(text, *version).ok());
        break;
    }
    }
    return 0;
}
