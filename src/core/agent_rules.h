#pragma once

// The assistant's pure rules: how tabs are named to it, the limits of a page read, the
// texts it may set, and how a page script's answer becomes a result or a message.

#include "json.h"

#include <optional>
#include <string>
#include <string_view>

namespace qb {

// "admin" for "main", "web" for a web tab id, "prospector", "collector", "whatsapp"; else "other".
std::string_view agent_tab_kind_name(std::string_view id);

// The tabs the assistant may work in at all: "main" and web tabs.
bool agent_may_use_kind(std::string_view id);

struct ReadLimits {
    long long max_text = 6000;
    long long max_links = 120;
};
// From the read options a page passed (an object or null): maxText clamped to [200, 30000],
// maxLinks at most 500; anything that is not a non-negative whole number takes the default.
ReadLimits agent_read_limits(const Json& opts);

// The status line shown in the session's tab: the first 80 characters, empty for null.
std::string agent_status_text(const Json& status);
// An element id (16 characters) and a pointer label (60 characters), from what the page sent.
std::string agent_element_id(const Json& id);
std::string agent_point_label(const Json& label);

// A scroll distance: a JSON number that is finite; none otherwise ("100" as text is none).
std::optional<double> agent_scroll_distance(const Json& dy);

// What a page script's answer means: its data, or the message the command fails with.
struct PageReply {
    bool ok = false;
    Json data;         // when ok
    std::string error; // when not
};
PageReply interpret_page_reply(const Json& payload);

// {"ok": true, "url": …, "title": …} from a page description (each null when absent).
Json agent_action_result(const Json& page);

// The dock's wanted state: open or closed as asked, or the opposite of now for a toggle.
inline bool dock_wanted(std::optional<bool> open, bool now) {
    return open ? *open : !now;
}

// The request object handed to the page script.
Json page_request(std::string_view nonce, std::string_view op, const Json& args);
// The one piece of script evaluated in the page: the script, then the call of its entry.
std::string page_op_script(std::string_view script, const Json& request);

// The assistant's own page on a site.
inline constexpr std::string_view assistant_page_path = "/admin/desktop/assistant";

} // namespace qb
