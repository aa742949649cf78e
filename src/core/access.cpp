#include "access.h"

#include "popup_rules.h"
#include "url.h"

#include <algorithm>

namespace qb {

namespace {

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
        return is_web_scheme(*url);
    case OriginRule::Kind::Origin:
        return is_web_scheme(*url) && url_origin(*url) == rule.origin;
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

const std::vector<AccessRow>& access_table() {
    static const std::vector<AccessRow> table{
        {"static",
         {"main", "tabbar", "pane-0", "pane-1", "pane-2", "pane-3", "divider-0", "divider-1", "divider-2",
          "dock-divider", "overlay", "downloads"},
         AccessOrigin::OwnPages,
         {// connect screen
          "app_info", "take_deep_links", "connect_preview", "connect_site", "enter_site", "bridge_open_external",
          // every page, for the theme
          "bridge_settings",
          // tab bar, address strips, dividers and overlay
          "tabs_state", "tabs_new", "tabs_select", "tabs_close", "tabs_navigate", "tabs_history",
          "tabs_focus_pane", "tabs_menu", "tabs_drag_start", "tabs_drag_pointer", "tabs_drag_cancel", "tabs_drop",
          "tabs_drop_bar", "tabs_set_ratio", "tabs_set_dock_width", "bridge_agent_dock",
          // the tab bar's list of all tabs
          "tabs_list_menu",
          // the strips' requests, pop-up notices and certificate pages
          "tabs_permission_answer", "tabs_permission_menu", "tabs_permission_revoke", "tabs_popup_open", "tabs_popup_dismiss",
          "tabs_certificate_continue",
          // the tab bar's downloads button and the downloads list
          "downloads_state", "downloads_panel", "downloads_cancel", "downloads_retry", "downloads_clear",
          "downloads_open", "downloads_show",
          // a page dialog's answer, from the card in the tab's pane
          "tabs_dialog_answer",
          // the strip's find bar and zoom sign
          "tabs_find", "tabs_find_close", "tabs_zoom"},
         true,
         AccessAdded::AtStart},
        {"site-",
         {"main"},
         AccessOrigin::SiteOrigin,
         {"bridge_info", "bridge_call", "bridge_notify", "bridge_open_external", "bridge_pick_folder",
          "bridge_pick_file", "bridge_save_file", "bridge_collector_open", "bridge_prospector_open",
          "bridge_prospector_show", "bridge_tab_open", "bridge_settings", "bridge_disconnect", "wa_show", "wa_hide",
          "wa_reload", "wa_open_chat", "wa_state", "wa_insert_text", "wa_paste_images", "bridge_whatsapp_open_chat",
          "bridge_agent_tabs", "bridge_agent_read", "bridge_agent_act", "bridge_agent_session", "bridge_agent_dock",
          "agent_report"},
         true,
         AccessAdded::PerSiteOrigin},
        {"assistant-",
         {"assistant"},
         AccessOrigin::SiteOrigin,
         {"bridge_agent_tabs", "bridge_agent_read", "bridge_agent_act", "bridge_agent_session", "bridge_agent_dock",
          "bridge_call", "bridge_open_external", "bridge_tab_open"},
         true,
         AccessAdded::PerSiteOrigin},
        {"agent-report", {"web-*"}, AccessOrigin::AnyWeb, {"agent_report"}, false, AccessAdded::OncePerRun},
        {"collector", {"collector"}, AccessOrigin::AnyWeb, {"collector_report"}, false, AccessAdded::OncePerRun},
        {"prospector", {"prospector"}, AccessOrigin::AnyWeb, {"prospector_report"}, false, AccessAdded::OncePerRun},
        {"whatsapp", {"whatsapp"}, AccessOrigin::GivenOrigin, {"wa_report"}, false, AccessAdded::OncePerRun},
    };
    return table;
}

const AccessRow* access_row(std::string_view name) {
    for (const AccessRow& row : access_table())
        if (row.name == name) return &row;
    return nullptr;
}

Grant grant_of(const AccessRow& row, std::string_view origin, std::optional<std::size_t> number) {
    Grant grant;
    grant.name = std::string(row.name);
    if (row.added == AccessAdded::PerSiteOrigin && number) grant.name += std::to_string(*number);
    for (std::string_view label : row.labels)
        grant.labels.emplace_back(label);
    switch (row.origin) {
    case AccessOrigin::OwnPages:
        grant.origins.push_back(OriginRule::own_pages());
        break;
    case AccessOrigin::AnyWeb:
        grant.origins.push_back(OriginRule::any_web());
        break;
    case AccessOrigin::SiteOrigin:
    case AccessOrigin::GivenOrigin:
        grant.origins.push_back(OriginRule::exact(std::string(origin)));
        break;
    }
    for (std::string_view command : row.commands)
        grant.commands.emplace(command);
    grant.may_listen = row.may_listen;
    return grant;
}

const std::vector<UngrantedCommand>& ungranted_commands() {
    static const std::vector<UngrantedCommand> list{
        {"disconnect_site", "the connect screen has no disconnect; the site's pages use bridge_disconnect"},
        {"tabs_unsplit", "the tab menu's \"取消分屏\" item does it through the menu handler"},
    };
    return list;
}

const std::vector<UnbuiltFeature>& unbuilt_features() {
    // Every feature is built today; a command granted ahead of its feature goes here.
    static const std::vector<UnbuiltFeature> list{};
    return list;
}

} // namespace qb
