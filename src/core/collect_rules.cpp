/*
 * Makes the decisions about collector and prospector pages as plain functions over JSON, addresses
 * and elapsed time. Opening events become PageWindowOpen values, the check functions turn an
 * address into success or a code with a message, and reports are matched to a site or prepared for
 * passing on. Nothing is remembered between calls, so the caller supplies the stored rules,
 * addresses and run state.
 */
#include "collect_rules.h"

#include "popup_rules.h"
#include "url.h"

namespace qb {

namespace {

// A non-object, a missing key and a value of another type all give the empty text, so callers need
// no checks of their own.
std::string text_member(const Json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only the JSON value true counts; 1 and "true" give false.
bool true_member(const Json& object, const char* key) {
    if (!object.is_object()) return false;
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

PageWindowOpen open_basics(const Json& member) {
    return {text_member(member, "url"), text_member(member, "nonce"), true_member(member, "visible"),
            std::nullopt};
}

} // namespace

// A "rules" of null is still stored, as a JSON null inside the optional; only a missing member
// leaves it empty.
PageWindowOpen collector_open_from_event(const Json& member) {
    PageWindowOpen open = open_basics(member);
    if (member.is_object())
        if (auto rules = member.find("rules"); rules != member.end()) open.rules = *rules;
    return open;
}

PageWindowOpen prospector_open_from_event(const Json& member) {
    PageWindowOpen open = open_basics(member);
    if (member.is_object())
        if (auto rules = member.find("rules"); rules != member.end() && rules->is_object())
            open.rules = *rules;
    return open;
}

Result<void> check_collector_url(std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return Failure{"bad-url", "货源链接不对"};
    if (!is_web_scheme(*url) || !collector_page_allowed(address)) return Failure{"refused", "只能打开网页链接"};
    return {};
}

// The first failing test picks the message, so the LinkedIn test stands before the general one,
// whose text says less.
Result<void> check_prospector_url(std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    if (!url) return Failure{"bad-url", "网址不对"};
    if (!is_web_scheme(*url)) return Failure{"refused", "只能打开网页链接"};
    if (is_linkedin(address)) return Failure{"refused", "不打开领英页面"};
    if (!prospector_page_allowed(address)) return Failure{"refused", "不能打开这个地址"};
    return {};
}

bool report_from_other_site(const Json& payload, std::string_view collected_address) {
    const std::string source = text_member(payload, "sourceUrl");
    if (source.empty()) return false;
    const std::optional<Url> from = parse_url(source);
    const std::optional<Url> collected = parse_url(collected_address);
    if (!from || !collected || from->host.empty() || collected->host.empty()) return false;
    // Keys are compared instead of full hosts, so two hosts with the same key count as one site.
    return site_key(from->host) != site_key(collected->host);
}

// A payload that is not an object ends the collection. {"blocked": false} does not, since the
// member is there and is not null.
bool report_finishes_collection(const Json& payload) {
    if (!payload.is_object()) return true;
    auto blocked = payload.find("blocked");
    return blocked == payload.end() || blocked->is_null();
}

std::string collector_prelude(const Json& rules) {
    // Rules come from the site or the sidecar: written as JSON, never as code. "</script>" or
    // a line separator inside a text cannot end the statement either way.
    const Json shown = rules.is_null() ? Json::object() : rules;
    return "window.__QB_COLLECT_NONCE__ = \"current\";\nwindow.__QB_COLLECT_RULES__ = " +
           shown.dump(-1, ' ', true, Json::error_handler_t::replace) + ";\n";
}

bool within_manual_open_guard(std::chrono::steady_clock::duration since_manual_open) {
    // The cast drops fractions: 2.9 s counts as 2 and is still guarded, 3.0 s is not.
    return std::chrono::duration_cast<std::chrono::seconds>(since_manual_open) < manual_open_guard;
}

Json prospector_rules_answer(const std::optional<Json>& rules, bool run_in_progress) {
    Json answer = rules && rules->is_object() ? *rules : Json::object();
    // Overwrites a stored "manual"; during a run the stored rules go out as they are.
    if (!run_in_progress) answer["manual"] = true;
    return answer;
}

Json prospector_report_page(Json payload, const std::optional<std::string>& view_address) {
    if (payload.is_object() && view_address) {
        // Replaces whatever address the page wrote itself, so a known view address wins.
        payload["url"] = *view_address;
        payload.erase("phase");
    }
    return payload;
}

} // namespace qb
