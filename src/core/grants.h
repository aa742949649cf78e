#pragma once

// Who may call which host command: grants name web view labels, the origins a page in
// those views may be at, and the commands it may invoke. Deny by default. The origin is
// always taken from the host's own record of the view's address, never from the call.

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

// The static grant of the workbench's own pages in the fixed views.
Grant static_grant();

} // namespace qb
