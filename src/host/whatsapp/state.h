#pragma once

// What the WhatsApp pane keeps between calls: where the back office wants the pane, what the
// page script last reported, the unread count the user was told about, and when the page
// script was last heard from.

#include "geometry.h"
#include "json.h"
#include "locked.h"
#include "wa_rules.h"

#include <chrono>
#include <functional>
#include <optional>

namespace qb {

// Where the pane is, relative to the main tab's page (the page that asked for it).
struct WaPane {
    bool open = false;
    Rect bounds;
};

// What the health of the page script is judged from.
struct WaHealthTrack {
    using Time = std::chrono::steady_clock::time_point;
    std::optional<Time> loaded_at;    // the page's last finished load at WhatsApp Web
    std::optional<Time> reported_at;  // the last report since then
    std::optional<Time> list_missing; // since when reports say the chat list is missing
    WaHealth published;               // what the pages were last told
    bool checking = false;            // the periodic check is running
};

struct WhatsAppState {
    WaEndpoints endpoints = wa_endpoints_standard();
    Locked<WaPane> pane;
    Locked<Json> last_state; // null until the first report
    Locked<UnreadTracker> unread;
    Locked<WaHealthTrack> health;
    // The clock the health checks read; tests replace it.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

} // namespace qb
