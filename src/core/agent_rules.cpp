/*
 * Turns loose JSON from pages and plain tab ids into checked, bounded values, keeping no state
 * between calls. Ids are sorted into kinds through tab_kind, while read options, texts and
 * distances are type-checked and cut to size. For work inside a page, page_request builds the
 * request, page_op_script puts it behind the script as a call, and interpret_page_reply makes the
 * answer either data or a message.
 */
#include "agent_rules.h"

#include "tabs_model.h"

#include <cmath>

namespace qb {

std::string_view agent_tab_kind_name(std::string_view id) {
    // Compared before tab_kind is asked, so this id keeps its name whatever tab_kind makes of it.
    if (id == "whatsapp") return "whatsapp";
    const std::optional<TabKind> kind = tab_kind(id);
    if (!kind) return "other";
    switch (*kind) {
    case TabKind::Main:
        return "admin";
    case TabKind::Prospector:
        return "prospector";
    case TabKind::Collector:
        return "collector";
    case TabKind::Web:
        return "web";
    }
    return "other";
}

// An id without a kind leaves the optional empty, which equals neither value, so it is refused.
bool agent_may_use_kind(std::string_view id) {
    const std::optional<TabKind> kind = tab_kind(id);
    return kind == TabKind::Main || kind == TabKind::Web;
}

namespace {

// A non-negative whole number, as JSON sends one (1e3 counts; 12.5 and -5 do not).
std::optional<long long> whole_number(const Json& opts, const char* name) {
    if (!opts.is_object()) return std::nullopt;
    const auto it = opts.find(name);
    if (it == opts.end() || !it->is_number()) return std::nullopt;
    // Capped while still unsigned, so a value above the signed range cannot turn negative in the
    // cast.
    if (it->is_number_unsigned())
        return static_cast<long long>(std::min<std::uint64_t>(it->get<std::uint64_t>(), 1u << 30));
    const double value = it->get<double>();
    if (!std::isfinite(value) || value < 0 || std::floor(value) != value) return std::nullopt;
    // Capped before the cast, because converting a double outside the range of long long is
    // undefined.
    return static_cast<long long>(std::min(value, 1e9));
}

std::string text_prefix(const Json& value, std::size_t chars) {
    return value.is_string() ? utf8_prefix(value.get<std::string>(), chars) : std::string();
}

} // namespace

ReadLimits agent_read_limits(const Json& opts) {
    ReadLimits limits;
    if (auto text = whole_number(opts, "maxText")) limits.max_text = std::clamp<long long>(*text, 200, 30000);
    // There is no lower bound here: 0 stays 0, while 900 becomes 500.
    if (auto links = whole_number(opts, "maxLinks")) limits.max_links = std::min<long long>(*links, 500);
    return limits;
}

std::string agent_status_text(const Json& status) {
    return text_prefix(status, 80);
}

std::string agent_element_id(const Json& id) {
    return text_prefix(id, 16);
}

std::string agent_point_label(const Json& label) {
    return text_prefix(label, 60);
}

std::optional<double> agent_scroll_distance(const Json& dy) {
    if (!dy.is_number()) return std::nullopt;
    const double value = dy.get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

PageReply interpret_page_reply(const Json& payload) {
    if (payload.is_object()) {
        const auto ok = payload.find("ok");
        // Only the JSON value true counts; 1 or "true" is handled as a failure.
        if (ok != payload.end() && ok->is_boolean() && ok->get<bool>()) {
            const auto data = payload.find("data");
            return {true, data == payload.end() ? Json() : *data, {}};
        }
        const auto error = payload.find("error");
        // An empty text would fail the command with nothing to show.
        if (error != payload.end() && error->is_string() && !error->get_ref<const std::string&>().empty())
            return {false, {}, utf8_prefix(error->get<std::string>(), 200)};
    }
    return {false, {}, "页面操作失败"};
}

Json agent_action_result(const Json& page) {
    auto member = [&](const char* name) {
        if (!page.is_object()) return Json();
        const auto it = page.find(name);
        return it == page.end() ? Json() : *it;
    };
    return Json{{"ok", true}, {"url", member("url")}, {"title", member("title")}};
}

Json page_request(std::string_view nonce, std::string_view op, const Json& args) {
    return Json{{"nonce", nonce}, {"op", op}, {"args", args}};
}

std::string page_op_script(std::string_view script, const Json& request) {
    std::string text(script);
    // The newline ends a line comment the script may close with, and the semicolon keeps the
    // parenthesis from being read as a call on its last expression. The empty function takes the
    // call when no entry is defined.
    text += "\n;(window.__qbAgentRun || function () {})(";
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    text += request.dump(-1, ' ', false, Json::error_handler_t::replace);
    text += ");";
    return text;
}

} // namespace qb
