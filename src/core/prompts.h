#pragma once

// What a tab's strip shows over its page besides the address: the page's permission
// requests waiting for the user, a pop-up window that was held back, a certificate the
// engine did not trust; and the answers kept per origin in config.json ("permissions":
// {origin: {feature: "allow" | "deny"}}). Values in, values out.

#include "json.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

enum class PermissionFeature {
    Notifications,
    Geolocation,
    Microphone,
    Camera,
    MicrophoneCamera,
    ScreenShare,
    ClipboardRead,
    FullScreen,
};

inline constexpr PermissionFeature all_permission_features[] = {
    PermissionFeature::Notifications, PermissionFeature::Geolocation,      PermissionFeature::Microphone,
    PermissionFeature::Camera,        PermissionFeature::MicrophoneCamera, PermissionFeature::ScreenShare,
    PermissionFeature::ClipboardRead, PermissionFeature::FullScreen,
};

// The key in config.json and the snapshot: "notifications", "geolocation", "microphone",
// "camera", "microphone-camera", "screen", "clipboard-read", "fullscreen".
std::string_view permission_key(PermissionFeature feature);
std::optional<PermissionFeature> permission_from_key(std::string_view key);
// What the site wants, after its name: "想使用麦克风".
std::string_view permission_wish(PermissionFeature feature);
// Its name in a list: "麦克风".
std::string_view permission_name(PermissionFeature feature);
// The question in the strip: "a.test 想使用麦克风" (the origin's host and any port, no scheme).
std::string permission_question(std::string_view origin, PermissionFeature feature);

// One request of a page waiting for the user's answer. `view` is the view whose page asked
// (the WhatsApp pane's requests wait in the main tab's strip).
struct PermissionAsk {
    std::uint64_t id = 0;
    std::string view;
    std::string origin;
    PermissionFeature feature = PermissionFeature::Notifications;
    bool operator==(const PermissionAsk&) const = default;
};

struct CertificateNotice {
    std::string url;
    std::string text;          // what is wrong, in the user's words
    bool can_continue = false; // the user may go on for this session
    bool operator==(const CertificateNotice&) const = default;
};

struct StoredPermission {
    PermissionFeature feature = PermissionFeature::Notifications;
    bool allowed = false;
    bool operator==(const StoredPermission&) const = default;
};

// Per tab ("main" included): the requests in the order they came, the held-back pop-up's
// address, the certificate problem, and the stored answers of the origin the tab shows.
struct TabPrompts {
    std::deque<PermissionAsk> asks;
    std::optional<std::string> blocked_popup;
    std::optional<CertificateNotice> certificate;
    std::optional<std::string> shown_origin;
    std::vector<StoredPermission> stored;
    bool operator==(const TabPrompts&) const = default;

    bool empty() const { return asks.empty() && !blocked_popup && !certificate && stored.empty(); }
    // A line under the address bar (a request or the pop-up notice).
    bool has_line() const { return !asks.empty() || blocked_popup.has_value(); }
};

// The certificate problem in words a person understands, from the engine's error code (its
// net error number: -202 untrusted issuer, -201 expired or not yet valid, -200 wrong name);
// any other code is told with the engine's own description.
std::string certificate_problem_text(int engine_code, std::string_view engine_description);

// ---- the stored answers: the value of config.json's "permissions" key
// None when nothing is stored for that origin and feature (or the entry is not "allow"/"deny").
std::optional<bool> stored_permission(const Json& permissions, std::string_view origin,
                                      PermissionFeature feature);
// Sets one answer; a value that is not an object becomes one.
void store_permission(Json& permissions, std::string_view origin, PermissionFeature feature, bool allowed);
// Removes one answer (and the origin once it has none); true when there was one.
bool revoke_permission(Json& permissions, std::string_view origin, PermissionFeature feature);
// Every answer stored for the origin, in the order of all_permission_features.
std::vector<StoredPermission> stored_permissions_of(const Json& permissions, std::string_view origin);

} // namespace qb
