#pragma once

// The decisions of collection and prospecting that need no window: which addresses the
// collector and the prospector may be sent to, what a sidecar request to open one of them
// carries, whether a collector report belongs to the collection in progress and ends it, the
// sign-in guard of the prospector, and what its page script is told and reports.

#include "json.h"
#include "result.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qb {

// A request (from the sidecar or a site page) to show a page in the collector or prospector.
struct PageWindowOpen {
    std::string url;
    std::string nonce;
    bool visible = false;
    std::optional<Json> rules; // none: keep (prospector) or no rules given (collector)
};

// The sidecar's {"collector": {...}} / {"prospector": {...}} member. Texts default to empty
// and "visible" to false; the collector takes "rules" as it is, the prospector only an object.
PageWindowOpen collector_open_from_event(const Json& member);
PageWindowOpen prospector_open_from_event(const Json& member);

// Whether the collector may open an address: "bad-url" when it is none, else "refused".
Result<void> check_collector_url(std::string_view address);
// The same for the prospector: "网址不对", "只能打开网页链接", "不打开领英页面", "不能打开这个地址".
Result<void> check_prospector_url(std::string_view address);

// Whether a collector report comes from another web site than the one being collected: its
// "sourceUrl" and the collected address both have hosts and their site keys differ. A report
// without a usable "sourceUrl" is taken as the collected page's.
bool report_from_other_site(const Json& payload, std::string_view collected_address);
// A report without "blocked" (or with null) ends the collection; a blocked page keeps it open.
bool report_finishes_collection(const Json& payload);

// The document's first lines for the collector page script: the nonce placeholder (the host
// puts the real one into reports) and the rules of the collection in progress.
std::string collector_prelude(const Json& rules);

// After the user was sent to a sign-in page, the sidecar's next page is held back this long
// (whole seconds elapsed), so it does not replace the page the user is signing in on.
inline constexpr std::chrono::seconds manual_open_guard{3};
bool within_manual_open_guard(std::chrono::steady_clock::duration since_manual_open);

// The prospector script's {"phase": "rules"} answer: the stored rules (or {}), with
// "manual": true while no run is in progress (the page was opened for the user).
Json prospector_rules_answer(const std::optional<Json>& rules, bool run_in_progress);
// A findings report as the sidecar gets it: an object's "url" is the view's address (when
// known) and its "phase" goes.
Json prospector_report_page(Json payload, const std::optional<std::string>& view_address);

} // namespace qb
