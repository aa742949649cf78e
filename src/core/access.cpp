/*
 * Decides whether a page, known by its label and its address, may call a command or listen. The
 * fixed rows of access_table say who gets what; grant_of turns a row into a Grant, filling in its
 * commands from the command contract and, where the row needs one, an origin given by the caller.
 * GrantTable collects these grants and answers from them alone, so a row has no effect until its
 * grant is added. What no grant covers is refused.
 */
#include "access.h"

#include "command_contract.h"
#include "popup_rules.h"
#include "url.h"

#include <algorithm>

namespace qb {

namespace {

// A star counts only at the end, as a prefix: "web-*" takes "web-1" and also "web-", but not
// "web". The empty test must come first, since back() needs a character.
bool label_matches(const std::string& pattern, std::string_view label) {
    if (!pattern.empty() && pattern.back() == '*')
        return label.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1));
    return pattern == label;
}

// An address that did not parse matches no rule, not even AnyWeb. An exact origin is compared as
// text, so the rule must spell it just as url_origin does.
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

// One grant must hold the command, the label and the origin together. "main" is in both "static"
// and "site-", so its commands change with the address it shows.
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

// The table is built on first use and lives until exit, so the row pointers from access_row stay
// valid.
const std::vector<AccessRow>& access_table() {
    static const std::vector<AccessRow> table{
        {"static",
         {"main", "tabbar", "pane-0", "pane-1", "pane-2", "pane-3", "divider-0", "divider-1", "divider-2",
          "dock-divider", "overlay", "downloads"},
         AccessOrigin::OwnPages,
         OwnPages,
         true,
         AccessAdded::AtStart},
        {"site-", {"main"}, AccessOrigin::SiteOrigin, SitePages, true, AccessAdded::PerSiteOrigin},
        {"assistant-", {"assistant"}, AccessOrigin::SiteOrigin, Assistant, true, AccessAdded::PerSiteOrigin},
        {"agent-report", {"web-*"}, AccessOrigin::AnyWeb, WebTabs, false, AccessAdded::OncePerRun},
        {"collector", {"collector"}, AccessOrigin::AnyWeb, Collector, false, AccessAdded::OncePerRun},
        {"prospector", {"prospector"}, AccessOrigin::AnyWeb, Prospector, false, AccessAdded::OncePerRun},
        {"whatsapp", {"whatsapp"}, AccessOrigin::GivenOrigin, WhatsApp, false, AccessAdded::OncePerRun},
    };
    return table;
}

// Callers are bit sets: a command belongs to the row when the two share at least one bit.
std::vector<std::string_view> row_commands(const AccessRow& row) {
    std::vector<std::string_view> commands;
    for (const CommandSpec& command : command_contract())
        if (command.callers & row.callers) commands.push_back(command.name);
    return commands;
}

// The name must be the row's own, without a number: "site-" is found, "site-2" gives null.
const AccessRow* access_row(std::string_view name) {
    for (const AccessRow& row : access_table())
        if (row.name == name) return &row;
    return nullptr;
}

Grant grant_of(const AccessRow& row, std::string_view origin, std::optional<std::size_t> number) {
    Grant grant;
    grant.name = std::string(row.name);
    // With number 2, "site-" becomes "site-2", which keeps grants for several site origins apart
    // by name. Other rows ignore the number.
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
    for (std::string_view command : row_commands(row))
        grant.commands.emplace(command);
    grant.may_listen = row.may_listen;
    return grant;
}

} // namespace qb
