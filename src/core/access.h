#pragma once

// Who may call which host command. Every grant the program ever gives is a row of one access
// table: the web view labels it covers, the origins a page in those views may be at, the
// commands it may invoke and whether it may listen to events. Deny by default. The origin is
// always taken from the host's own record of the view's address, never from the call.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

struct OriginRule {
    enum class Kind {
        OwnPages, // the program's own pages (own scheme and host)
        Origin,   // exactly this origin ("https://site.example", "http://127.0.0.1:8080")
        AnyWeb,   // any http or https page, with or without a port
    };
    Kind kind = Kind::OwnPages;
    std::string origin; // Kind::Origin

    static OriginRule own_pages() { return {Kind::OwnPages, {}}; }
    static OriginRule exact(std::string origin) { return {Kind::Origin, std::move(origin)}; }
    static OriginRule any_web() { return {Kind::AnyWeb, {}}; }
};

struct Grant {
    std::string name;
    std::vector<std::string> labels; // exact labels; one ending in "*" matches by prefix ("web-*")
    std::vector<OriginRule> origins;
    std::set<std::string, std::less<>> commands;
    bool may_listen = false;
};

class GrantTable {
  public:
    void add(Grant grant);
    bool has(std::string_view name) const;
    bool allows(std::string_view label, std::string_view page_url, std::string_view command) const;
    bool may_listen(std::string_view label, std::string_view page_url) const;

  private:
    std::vector<Grant> m_grants;
};

// The refusal a page receives for a command no grant covers.
std::string refusal_text(std::string_view command);

// ---- the access table

// Where a row's pages may be.
enum class AccessOrigin {
    OwnPages,  // the program's own pages
    SiteOrigin, // the connected site's origin, given when the row is granted
    AnyWeb,    // any http or https page
    GivenOrigin, // one origin the feature gives when it grants the row (WhatsApp Web's)
};

// When the host adds a row's grant.
enum class AccessAdded {
    AtStart,       // with the application
    PerSiteOrigin, // when a site origin is entered, once per origin and run; named row name + n
    OncePerRun,    // by its feature, the first time it is needed
};

struct AccessRow {
    std::string_view name; // the grant's name; PerSiteOrigin rows get the origin's number appended
    std::vector<std::string_view> labels;
    AccessOrigin origin;
    unsigned callers; // the command contract's Callers bit whose commands the row grants
    bool may_listen;
    AccessAdded added;
};

// Every grant of the program, in one table.
const std::vector<AccessRow>& access_table();
const AccessRow* access_row(std::string_view name);

// The commands a row grants: the contract's commands its pages may call.
std::vector<std::string_view> row_commands(const AccessRow& row);

// The grant of one row. `origin` is the site's (SiteOrigin) or the feature's (GivenOrigin)
// origin; `number` is appended to the name of a PerSiteOrigin row.
Grant grant_of(const AccessRow& row, std::string_view origin = {}, std::optional<std::size_t> number = {});

} // namespace qb
