/*
 * Turns a manifest's JSON text into checked fields and makes the small decisions around an update,
 * with no state kept between calls. Reading stops at the first required field that is absent or
 * malformed, so a returned manifest has a version that parses, an https package address and a
 * signature that is not empty. Comparing the signed version with the manifest's is a separate
 * step, which reading the manifest does not make.
 */
#include "update_rules.h"

#include "json.h"
#include "semver.h"
#include "url.h"

namespace qb {

std::string update_target() {
    return std::string(update_os) + "-" + std::string(update_arch);
}

Result<UpdateManifest> read_update_manifest(std::string_view text, std::string_view target) {
    const Failure bad{"bad-manifest", "更新说明格式不对"};
    if (json_nests_deeper_than(text, 16)) return bad;
    // With exceptions off, malformed JSON comes back as a discarded value, which is not an object
    // and fails the next check.
    const Json doc = Json::parse(text, nullptr, false);
    if (!doc.is_object()) return bad;
    UpdateManifest m;
    // A missing key and a value of another type both read as none: "notes": 5 becomes an empty
    // note, while "version": 5 refuses the manifest.
    auto text_of = [&](const Json& object, const char* key) -> std::optional<std::string> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    auto version = text_of(doc, "version");
    if (!version || !parse_semver(*version)) return Failure{"bad-manifest", "更新说明里的版本号不对"};
    m.version = *version;
    m.notes = text_of(doc, "notes").value_or("");
    m.pub_date = text_of(doc, "pub_date").value_or("");
    auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) return bad;
    auto entry = platforms->find(std::string(target));
    if (entry == platforms->end() || !entry->is_object()) return Failure{"no-package", "更新说明里没有这个系统的安装包"};
    auto url = text_of(*entry, "url");
    auto signature = text_of(*entry, "signature");
    if (!url || !signature || signature->empty()) return bad;
    auto parsed = parse_url(*url);
    if (!parsed || parsed->scheme != "https" || parsed->host.empty())
        return Failure{"bad-manifest", "更新包的地址不对"};
    m.url = *url;
    m.signature = *signature;
    return m;
}

Result<std::string> choose_update_endpoint(std::string_view configured,
                                           const std::optional<std::string>& override_value) {
    if (override_value && override_value->starts_with("https://")) {
        auto parsed = parse_url(*override_value);
        if (!parsed || parsed->host.empty()) return Failure{"bad-endpoint", std::string(bad_override_text)};
        return *override_value;
    }
    return std::string(configured);
}

bool is_newer_version(std::string_view offered, std::string_view running) {
    auto a = parse_semver(offered), b = parse_semver(running);
    return a && b && compare_semver(*a, *b) > 0;
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
    // Fields are separated by tabs or blanks; "version:" starts a field.
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        const auto end = trusted_comment.find_first_of("\t ", at);
        // For "timestamp:17\tversion:2.3.0" the first field ends at 12 and the next starts at 13.
        // In the last field `end` is npos, which as a length takes the rest.
        const std::string_view field = trusted_comment.substr(at, end == std::string_view::npos ? end : end - at);
        if (field.starts_with("version:")) return std::string(field.substr(8));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return std::nullopt;
}

Result<void> check_signed_version(std::string_view trusted_comment, std::string_view manifest_version) {
    auto named = signed_version(trusted_comment);
    // The versions are compared as text, so another spelling of an equal version is refused too.
    if (!named || *named == manifest_version) return {};
    return Failure{"bad-signature",
                   "签名的版本（" + *named + "）和更新说明的版本（" + std::string(manifest_version) + "）不一致"};
}

} // namespace qb
