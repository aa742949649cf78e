/*
 * Words the permission and certificate prompts, and reads and edits the answers kept per origin in
 * a JSON value the caller owns. permission_key links the two halves: the lookup by key, the store,
 * the read and the removal all go through it, so an answer is found under the name it was written
 * with. Reads treat malformed data as no answer, while a store replaces it with objects.
 */
#include "prompts.h"

#include "url.h"

namespace qb {

std::string_view permission_key(PermissionFeature feature) {
    switch (feature) {
    case PermissionFeature::Notifications:
        return "notifications";
    case PermissionFeature::Geolocation:
        return "geolocation";
    case PermissionFeature::Microphone:
        return "microphone";
    case PermissionFeature::Camera:
        return "camera";
    case PermissionFeature::MicrophoneCamera:
        return "microphone-camera";
    case PermissionFeature::ScreenShare:
        return "screen";
    case PermissionFeature::ClipboardRead:
        return "clipboard-read";
    case PermissionFeature::FullScreen:
        return "fullscreen";
    }
    return "notifications";
}

// Searches the feature list through permission_key, so there is no second table to keep in step. A
// feature left out of all_permission_features would have a key but never be found here. The match
// is exact, case included.
std::optional<PermissionFeature> permission_from_key(std::string_view key) {
    for (PermissionFeature feature : all_permission_features)
        if (permission_key(feature) == key) return feature;
    return std::nullopt;
}

std::string_view permission_wish(PermissionFeature feature) {
    switch (feature) {
    case PermissionFeature::Notifications:
        return "想发送通知";
    case PermissionFeature::Geolocation:
        return "想知道你的位置";
    case PermissionFeature::Microphone:
        return "想使用麦克风";
    case PermissionFeature::Camera:
        return "想使用摄像头";
    case PermissionFeature::MicrophoneCamera:
        return "想使用麦克风和摄像头";
    case PermissionFeature::ScreenShare:
        return "想共享你的屏幕";
    case PermissionFeature::ClipboardRead:
        return "想读取剪贴板";
    case PermissionFeature::FullScreen:
        return "想全屏显示";
    }
    return "";
}

std::string_view permission_name(PermissionFeature feature) {
    switch (feature) {
    case PermissionFeature::Notifications:
        return "通知";
    case PermissionFeature::Geolocation:
        return "位置";
    case PermissionFeature::Microphone:
        return "麦克风";
    case PermissionFeature::Camera:
        return "摄像头";
    case PermissionFeature::MicrophoneCamera:
        return "麦克风和摄像头";
    case PermissionFeature::ScreenShare:
        return "共享屏幕";
    case PermissionFeature::ClipboardRead:
        return "读取剪贴板";
    case PermissionFeature::FullScreen:
        return "全屏";
    }
    return "";
}

std::string permission_question(std::string_view origin, PermissionFeature feature) {
    std::string who(origin);
    // An origin that doesn't parse, or has no host, is shown as it was given.
    if (const auto url = parse_url(origin); url && !url->host.empty()) who = url_host_with_port(*url);
    return who + " " + std::string(permission_wish(feature));
}

std::string certificate_problem_text(int engine_code, std::string_view engine_description) {
    switch (engine_code) {
    case -202: // the issuer is not trusted (a self-signed certificate, an unknown authority)
        return "这个网站的证书不是受信任的机构签发的";
    case -201: // expired, or not valid yet
        return "证书已经过期";
    case -200: // issued for another name
        return "证书上的名字和网址不符";
    default:
        return engine_description.empty() ? std::string("这个网站的证书有问题")
                                          : std::string(engine_description);
    }
}

// None and false differ: none means no usable answer is stored, false means the user's "deny" is.
// Callers must test for a value before reading it.
std::optional<bool> stored_permission(const Json& permissions, std::string_view origin,
                                      PermissionFeature feature) {
    if (!permissions.is_object()) return std::nullopt;
    const auto site = permissions.find(std::string(origin));
    if (site == permissions.end() || !site->is_object()) return std::nullopt;
    const auto answer = site->find(std::string(permission_key(feature)));
    if (answer == site->end() || !answer->is_string()) return std::nullopt;
    if (*answer == "allow") return true;
    if (*answer == "deny") return false;
    return std::nullopt;
}

void store_permission(Json& permissions, std::string_view origin, PermissionFeature feature, bool allowed) {
    if (!permissions.is_object()) permissions = Json::object();
    // A new origin starts as null here, which the next line turns into an object. An existing
    // object keeps its answers for other features.
    Json& site = permissions[std::string(origin)];
    if (!site.is_object()) site = Json::object();
    site[std::string(permission_key(feature))] = allowed ? "allow" : "deny";
}

bool revoke_permission(Json& permissions, std::string_view origin, PermissionFeature feature) {
    if (!permissions.is_object()) return false;
    const auto site = permissions.find(std::string(origin));
    if (site == permissions.end() || !site->is_object()) return false;
    const bool had = site->erase(std::string(permission_key(feature))) > 0;
    // This erase invalidates `site`, so the result is taken before it. An origin whose object was
    // already empty is dropped too, though the function then returns false.
    if (site->empty()) permissions.erase(site);
    return had;
}

// Entries that stored_permission can't read are left out: {"camera": "allow", "geolocation":
// "deny", "screen": "ask"} gives geolocation false, then camera true.
std::vector<StoredPermission> stored_permissions_of(const Json& permissions, std::string_view origin) {
    std::vector<StoredPermission> out;
    for (PermissionFeature feature : all_permission_features)
        if (auto allowed = stored_permission(permissions, origin, feature))
            out.push_back({feature, *allowed});
    return out;
}

} // namespace qb
