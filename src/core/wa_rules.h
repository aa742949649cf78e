#pragma once

// WhatsApp Web in its pane over the main tab, as values: where it lives, which addresses the
// pane may show, phone numbers, the pane's rectangle, the unread count and when it is worth a
// notification, the scripts the host runs in the page, and whether the page script is healthy.

#include "geometry.h"
#include "json.h"
#include "result.h"
#include "wa_endpoints.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

// ---- phone numbers

// wa_open_chat: every ASCII digit of the text, 6 to 20 of them; none otherwise.
std::optional<std::string> wa_chat_digits(std::string_view phone);
// bridge_whatsapp_open_chat: white space trimmed, one leading "+" dropped, then 6 to 15 ASCII
// digits and nothing else; none otherwise.
std::optional<std::string> wa_bridge_digits(std::string_view phone);
std::string wa_chat_address(const WaEndpoints& endpoints, std::string_view digits);

// ---- the pane's rectangle

// Bounds a page asks for: {"x", "y", "width", "height"} (other members ignored) or
// [x, y, width, height], all numbers. None for anything else.
std::optional<Rect> wa_bounds_of(const Json& value);
// Where the pane goes for `bounds` relative to the main tab's pane `main`: inside that pane,
// whatever the page asked (a pane over the tab bar or another tab would cover them), at least
// 1 × 1. Sizes that are negative or not finite count as 0, positions that are not finite as 0.
Rect wa_pane_rect(const Rect& main, const Rect& bounds);

// ---- unread count and notifications

inline constexpr std::uint32_t wa_max_unread = 100000;
// The "unread" member of a report when it is a whole number ≥ 0, at most wa_max_unread
// (larger ones count as the most); 0 for anything else.
std::uint32_t wa_unread_of(const Json& payload);

struct UnreadTracker {
    bool has_last = false;
    std::uint32_t last = 0;
    std::uint32_t notified = 0; // the highest count the user was told about or has seen
};

struct UnreadStep {
    bool changed = false; // the first report, or a count other than the last: "wa-unread"
    bool notify = false;  // a count above what the user was told about or has seen
};

// One report. `quiet`: notifications are off, or the user is looking at the pane.
UnreadStep track_unread(UnreadTracker& tracker, std::uint32_t unread, bool quiet);

std::string wa_unread_text(std::uint32_t unread);

// ---- scripts run in the page (their values are never read)

inline constexpr std::size_t wa_max_text_chars = 4000;
inline constexpr std::size_t wa_max_images = 9;
inline constexpr std::size_t wa_max_image_bytes = 12000000; // one image's base64 text
inline constexpr std::size_t wa_max_images_total_bytes =
    5592408; // all of them in one paste: 4 MiB of pictures

struct PasteImage {
    std::string base64;
    std::string name;
};

// The images of wa_paste_images, checked in this order: "一次放 1–9 张图", "图片格式不对",
// "图片太大", "图片加起来太大（一次最多 4 MB）". The error text, or the images.
Result<std::vector<PasteImage>> wa_paste_images_of(const Json& images);

std::string wa_insert_text_script(std::string_view text);
std::string wa_paste_images_script(const std::vector<PasteImage>& images, std::string_view caption);

// ---- whether the page script works

// The page script reports at least this often while the page is loaded; the host calls it
// silent after wa_silence_ms without a report, and counts a chat list missing for
// wa_missing_list_ms (WhatsApp Web takes a while to show it after a load).
inline constexpr double wa_heartbeat_ms = 3000;
inline constexpr double wa_silence_ms = 10000;
inline constexpr double wa_missing_list_ms = 15000;
inline constexpr double wa_health_check_ms = 1000;

struct WaHealthInput {
    std::optional<double> since_load;   // ms since the page last finished loading at WhatsApp Web
    std::optional<double> since_report; // ms since the last report after that load
    std::optional<double> list_missing; // ms since reports began to say the chat list is missing
};

struct WaHealth {
    bool ok = true;
    std::string reason; // "silent" or "no-chat-list" when not ok
    bool operator==(const WaHealth&) const = default;
};

WaHealth wa_health(const WaHealthInput& input);
// Whether a report says the page shows neither the chat list nor the sign-in screen:
// {"chats": false} without {"login": true}.
bool wa_report_misses_list(const Json& payload);
Json wa_health_json(const WaHealth& health);

} // namespace qb
