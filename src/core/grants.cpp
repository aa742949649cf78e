/*
 * Decides whether a web view may call a host command or listen for events. GrantTable parses the
 * page address once per question and then looks for a single grant that covers the view's label,
 * the page's origin and the request together; partial matches in different grants do not add up.
 * An empty table, or an address that does not parse, therefore refuses everything.
 */
#include "grants.h"

#include "popup_rules.h"
#include "url.h"

#include <algorithm>

namespace qb {

namespace {

// The star counts only as the last character: "web-*" matches "web-7" and also the bare "web-",
// while a lone "*" matches every label.
bool label_matches(const std::string& pattern, std::string_view label) {
    if (!pattern.empty() && pattern.back() == '*')
        return label.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
    return pattern == label;
}

bool origin_matches(const OriginRule& rule, const std::optional<Url>& url) {
    if (!url) return false;
    switch (rule.kind) {
    case OriginRule::Kind::OwnPages:
        return url->scheme == own_page_scheme && url->host == own_page_host;
    case OriginRule::Kind::AnyWeb:
        return url->scheme == "http" || url->scheme == "https";
    // The scheme is tested besides the origin text, so an exact rule can never admit a page
    // outside http and https.
    case OriginRule::Kind::Origin:
        return (url->scheme == "http" || url->scheme == "https") && url_origin(*url) == rule.origin;
    }
    return false;
}

bool covers(const Grant& grant, std::string_view label, const std::optional<Url>& url) {
    return std::any_of(grant.labels.begin(), grant.labels.end(),
                       [&](const std::string& l) { return label_matches(l, label); }) &&
           std::any_of(grant.origins.begin(), grant.origins.end(),
                       [&](const OriginRule& r) { return origin_matches(r, url); });
}

} // namespace

// Names are not checked for duplicates. Grants only ever widen access, so adding a second one with
// the same name leaves the first in force; has() lets a caller ask beforehand.
void GrantTable::add(Grant grant) {
    m_grants.push_back(std::move(grant));
}

bool GrantTable::has(std::string_view name) const {
    return std::any_of(m_grants.begin(), m_grants.end(), [&](const Grant& g) { return g.name == name; });
}

bool GrantTable::allows(std::string_view label, std::string_view page_url, std::string_view command) const {
    const std::optional<Url> url = parse_url(page_url);
    return std::any_of(m_grants.begin(), m_grants.end(),
                       [&](const Grant& g) { return g.commands.contains(command) && covers(g, label, url); });
}

bool GrantTable::may_listen(std::string_view label, std::string_view page_url) const {
    const std::optional<Url> url = parse_url(page_url);
    return std::any_of(m_grants.begin(), m_grants.end(),
                       [&](const Grant& g) { return g.may_listen && covers(g, label, url); });
}

std::string refusal_text(std::string_view command) {
    return "这个页面不能使用工作台功能“" + std::string(command) + "”";
}

// The labels are spelled out without a star, and own_pages is the only origin: if one of these
// views, main for example, is at a web address, this grant gives it nothing. The closing true is
// may_listen.
Grant static_grant() {
    return Grant{
        "static",
        {"main", "tabbar", "pane-0", "pane-1", "pane-2", "pane-3", "divider-0", "divider-1", "divider-2",
         "dock-divider", "overlay"},
        {OriginRule::own_pages()},
        {// connect screen
         "app_info", "take_deep_links", "connect_preview", "connect_site", "enter_site",
         "bridge_open_external",
         // every page, for the theme
         "bridge_settings",
         // tab bar, address strips, dividers and overlay
         "tabs_state", "tabs_new", "tabs_select", "tabs_close", "tabs_navigate", "tabs_history",
         "tabs_focus_pane", "tabs_menu", "tabs_drag_start", "tabs_drag_pointer", "tabs_drag_cancel",
         "tabs_drop", "tabs_drop_bar", "tabs_set_ratio", "tabs_set_dock_width", "bridge_agent_dock"},
        true,
    };
}

} // namespace qb
