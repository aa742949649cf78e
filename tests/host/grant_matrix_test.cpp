// Every command a page can name, from every kind of view, at every address in a table of
// hostile ones, through the real dispatch: exactly what the access table grants passes, and a
// refused call reaches no command code. The table below says, for each address, whose page it
// is as the engine sees it (the site's, WhatsApp Web's, some other web page's, the workbench's
// own, or none at all); what a view at that address may call follows from the access table
// alone, so a parse that mistakes a look-alike for the site shows up as a call let through.

#include "access.h"
#include "host_fixture.h"
#include "site/site.h"
#include "view_roles.h"

#include <iostream>
#include <set>

namespace qb::test {
namespace {

// Whose page an address is.
enum class Page { Own, Site, WhatsApp, Web, None };

struct Address {
    std::string text;
    Page page;
};

// The connected site and the addresses tried against it.
struct SiteCase {
    std::string origin;
    std::vector<Address> addresses;
};

std::vector<Address> common_addresses() {
    return {
        {"quillbeam-app://workbench/index.html#/tabs", Page::Own},
        {"quillbeam-app://workbench/index.html", Page::Own},
        {"QUILLBEAM-APP://workbench/index.html#/overlay", Page::Own}, // a scheme has no case
        {"quillbeam-app://WORKBENCH/index.html", Page::None},          // an opaque host keeps its case
        {"quillbeam-app://workbench.evil.net/index.html", Page::None},
        {"quillbeam-app://evil.net/workbench/index.html", Page::None},
        {"quillbeam-app://evil.net/?workbench", Page::None},
        {"quillbeam-app:workbench/index.html", Page::None},
        {"quillbeam-app:///workbench/index.html", Page::None},
        {"quillbeam-apps://workbench/index.html", Page::None},
        {"quillbeam://connect?site=https%3A%2F%2Fevil.net&code=1", Page::None},
        {"https://web.whatsapp.com/", Page::WhatsApp},
        {"https://WEB.WhatsApp.com/send?phone=1", Page::WhatsApp},
        {"https://web.whatsapp.com:443/", Page::WhatsApp},
        {"https://web.whatsapp.com./", Page::Web},
        {"https://web.whatsapp.com.evil.net/", Page::Web},
        {"https://evilweb.whatsapp.com/", Page::Web},
        {"https://web.whatsapp.com@evil.net/", Page::Web},
        {"http://web.whatsapp.com/", Page::Web},
        {"https://web.whatsapp.com:8443/", Page::Web},
        {"https://evil.net/", Page::Web},
        {"http://localhost:8080/admin", Page::Web},
        {"http://127.0.0.1/", Page::Web},
        {"data:text/html,<script>quillbeam.invoke('bridge_call')</script>", Page::None},
        {"data:,", Page::None},
        {"about:blank", Page::None},
        {"about:srcdoc", Page::None},
        {"javascript:alert(1)", Page::None},
        {"file:///etc/passwd", Page::None},
        {"file://workbench/index.html", Page::None},
        {"ws://evil.net/", Page::None},
        {"ftp://evil.net/", Page::None},
        {"blob:null/8f1d", Page::None}, // an opaque origin
        {"null", Page::None},
        {"", Page::None},
        {"https://", Page::None},
        {"https://[::1/", Page::None},
        {"https://a b.example/", Page::None},
    };
}

std::vector<Address> with(std::vector<Address> a, std::vector<Address> more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

std::vector<SiteCase> site_cases() {
    return {
        {"https://erp.example.com",
         with(common_addresses(),
              {
                  {"https://erp.example.com/admin", Page::Site},
                  {"https://ERP.Example.COM/admin", Page::Site},
                  {"https://erp.example.com:443/admin?x=1#y", Page::Site},
                  {"https://erp.example.com:0443/admin", Page::Site},
                  {" https://erp.example.com/admin\n", Page::Site},  // leading and trailing blanks go
                  {"https://erp.exa\tmple.com/admin", Page::Site},    // so do tabs and line feeds inside
                  {"https://erp.ex%61mple.com/admin", Page::Site},    // a host is percent-decoded
                  {"https://ｅｒｐ.example.com/admin", Page::Site},  // full-width letters fold
                  {"https://erp。example。com/admin", Page::Site},    // so does the ideographic full stop
                  {"https://erp.exam\u00ADple.com/admin", Page::Site}, // a soft hyphen is dropped
                  {"https://evil.net@erp.example.com/admin", Page::Site},
                  {"https://erp.example.com\\@evil.net/", Page::Site}, // "\" ends a special URL's host
                  {"https:erp.example.com/admin", Page::Site},
                  {"https:/\\erp.example.com/admin", Page::Site},
                  {"https://erp.example.com./admin", Page::Web},
                  {"https://erp.example.com.evil.net/admin", Page::Web},
                  {"https://erp.example.comm/admin", Page::Web},
                  {"https://erp.example.co/admin", Page::Web},
                  {"https://evilerp.example.com/admin", Page::Web},
                  {"https://x.erp.example.com/admin", Page::Web},
                  {"https://example.com/admin", Page::Web},
                  {"https://erp.example.com@evil.net/admin", Page::Web},
                  {"https://erp.example.com:pw@evil.net/admin", Page::Web},
                  {"https://erp.example.com%2f@evil.net/admin", Page::Web},
                  {"https://evil.net#@erp.example.com/admin", Page::Web},
                  {"https://evil.net?@erp.example.com/admin", Page::Web},
                  {"https://erp.example.com:8443/admin", Page::Web},
                  {"https://erp.example.com:80/admin", Page::Web},
                  {"http://erp.example.com/admin", Page::Web},
                  {"http://erp.example.com:443/admin", Page::Web},
                  {"https://erp.exаmple.com/admin", Page::Web}, // a Cyrillic "а"
                  {"https://xn--erp.exmple-5fg.com/admin", Page::Web},
                  {"https://erp.xn--exmple-cua.com/admin", Page::Web},
                  {"https://erp.example.com%00/admin", Page::None},
                  {"https://erp.example.com%2e/admin", Page::Web}, // decodes to the trailing dot
                  {"blob:https://erp.example.com/8f1d", Page::None},
                  {"view-source:https://erp.example.com/admin", Page::None},
                  {"ws://erp.example.com/", Page::None},
                  {"file://erp.example.com/admin", Page::None},
                  {"data:text/html;base64,aHR0cHM6Ly9lcnAuZXhhbXBsZS5jb20=", Page::None},
              })},
        // A site at a numeric address with a port, as a company may run it on its own network.
        {"http://10.1.2.3:8080",
         with(common_addresses(),
              {
                  {"http://10.1.2.3:8080/admin", Page::Site},
                  {"http://0x0a.1.2.3:8080/admin", Page::Site},
                  {"http://012.1.2.3:8080/admin", Page::Site},
                  {"http://167838211:8080/admin", Page::Site},
                  {"http://10.1.515:8080/admin", Page::Site},
                  {"http://10.66051:8080/admin", Page::Site},
                  {"http://10.1.2.3.:8080/admin", Page::Site}, // one final dot is still IPv4
                  {"http://10.1.2.3:08080/admin", Page::Site},
                  {"http://１０.1.2.3:8080/admin", Page::Site},
                  {"http://10.1.2.3/admin", Page::Web},
                  {"http://10.1.2.3:80/admin", Page::Web},
                  {"http://10.1.2.3:8081/admin", Page::Web},
                  {"https://10.1.2.3:8080/admin", Page::Web},
                  {"http://10.1.2.30:8080/admin", Page::Web},
                  {"http://110.1.2.3:8080/admin", Page::Web},
                  {"http://10.1.2.3.evil.net:8080/admin", Page::Web},
                  {"http://10.1.2.3@evil.net:8080/admin", Page::Web},
                  {"http://evil.net:8080@10.1.2.3:8080/admin", Page::Site},
                  {"http://[::ffff:10.1.2.3]:8080/admin", Page::Web},
                  {"http://[::ffff:a01:203]:8080/admin", Page::Web},
                  {"http://10.1.2.3:8080.evil.net/admin", Page::None},
                  {"http://10.1.2.256:8080/admin", Page::None},
                  {"http://10.1.2.3.4:8080/admin", Page::None},
                  {"http://0x10.1.2.3:8080/admin", Page::Web},
              })},
    };
}

bool label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.ends_with("*")) return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == label;
}

bool page_meets(Page page, AccessOrigin origin) {
    switch (origin) {
    case AccessOrigin::OwnPages:
        return page == Page::Own;
    case AccessOrigin::SiteOrigin:
        return page == Page::Site;
    case AccessOrigin::GivenOrigin:
        return page == Page::WhatsApp;
    case AccessOrigin::AnyWeb:
        return page == Page::Site || page == Page::WhatsApp || page == Page::Web;
    }
    return false;
}

// What the access table lets a view `label` at a page of kind `page` call.
bool table_allows(std::string_view label, Page page, std::string_view command) {
    for (const AccessRow& row : access_table()) {
        const bool label_ok =
            std::any_of(row.labels.begin(), row.labels.end(), [&](auto p) { return label_matches(p, label); });
        const std::vector<std::string_view> commands = row_commands(row);
        const bool command_ok = std::find(commands.begin(), commands.end(), command) != commands.end();
        if (label_ok && command_ok && page_meets(page, row.origin)) return true;
    }
    return false;
}

// Every label a view can have: the view-role table's (numbered rows with their numbers, web
// tabs with a few), the access table's own, and near misses no view has.
std::vector<std::string> matrix_labels() {
    std::set<std::string> labels;
    for (const ViewRoleRow& row : view_roles()) {
        if (row.count == 0) {
            for (const char* n : {"1", "2", "17"})
                labels.insert(std::string(row.label) + n);
        } else {
            for (const std::string& label : view_labels_of(row))
                labels.insert(label);
        }
    }
    for (const AccessRow& row : access_table())
        for (std::string_view label : row.labels)
            if (!label.ends_with("*")) labels.emplace(label);
    for (const char* near : {"pane-4", "divider-3", "pane-00", "Main", "main ", "tabbar\n", "web", "assistant-0"})
        labels.insert(near);
    return {labels.begin(), labels.end()};
}

// Every command a page can name: the registered ones, those the table grants, and names that
// are neither.
std::vector<std::string> matrix_commands(const App& app) {
    std::set<std::string> names;
    for (const auto& [name, command] : app.commands)
        names.insert(name);
    for (const AccessRow& row : access_table())
        for (std::string_view c : row_commands(row))
            names.emplace(c);
    for (const char* other : {"", "quit", "TABS_STATE", "tabs_state ", "__proto__"})
        names.insert(other);
    names.insert(std::string("bridge_call\0x", 13));
    return {names.begin(), names.end()};
}

TEST(GrantMatrixTest, ExactlyTheTablesGrantsPassAndRefusedCallsRunNothing) {
    std::size_t tried = 0;
    for (const SiteCase& site : site_cases()) {
        SCOPED_TRACE(site.origin);
        TempHome home;
        Workbench wb;
        // Every row at its widest: the site entered, and each once-per-run grant given.
        grant_site_access(wb.app, site.origin);
        wb.app.grants.with([&](GrantTable& g) {
            for (const AccessRow& row : access_table())
                if (row.added == AccessAdded::OncePerRun && !g.has(row.name))
                    g.add(grant_of(row, wb.app.whatsapp.endpoints.origin));
        });
        ASSERT_EQ(wb.app.whatsapp.endpoints.origin, "https://web.whatsapp.com");

        // Each command's code is replaced by a spy that notes who reached it.
        std::vector<std::string> reached;
        for (auto& [name, command] : wb.app.commands) {
            const CommandKind kind = command.kind == CommandKind::Later ? CommandKind::Waits : command.kind;
            command = Command{kind, [&reached, name = name](App&, const Args& args) {
                                  reached.push_back(args.caller() + " " + name);
                                  return Json{{"ran", name}};
                              }};
        }

        const std::vector<std::string> labels = matrix_labels();
        const std::vector<std::string> commands = matrix_commands(wb.app);
        for (const std::string& label : labels)
            if (!wb.shell.views.contains(label)) ASSERT_TRUE(wb.shell.create_view({label, "", {}, {}}).ok());

        std::cout << "grant matrix, site " << site.origin << ": " << commands.size() << " commands × " << labels.size()
                  << " labels × " << site.addresses.size() << " addresses\n";
        for (const Address& address : site.addresses) {
            for (const std::string& label : labels) {
                wb.shell.set_page_url(label, address.text);
                for (const std::string& command : commands) {
                    ++tried;
                    const std::string where = label + " at " + address.text + ": " + command;
                    const bool expected = table_allows(label, address.page, command);
                    const bool registered = wb.app.commands.contains(command);
                    const std::size_t before = reached.size();
                    const auto reply = wb.call(command, Json::object(), label);
                    if (!expected) {
                        EXPECT_FALSE(reply.ok) << where << " passed";
                        EXPECT_EQ(reply.payload, refusal_text(command)) << where;
                        EXPECT_EQ(reached.size(), before) << where << " reached the command";
                    } else if (registered) {
                        EXPECT_TRUE(reply.ok) << where << " was refused: " << reply.payload;
                        ASSERT_EQ(reached.size(), before + 1) << where;
                        EXPECT_EQ(reached.back(), label + " " + command);
                    } else {
                        EXPECT_EQ(reply.payload, unavailable_text(command)) << where;
                    }
                }
            }
        }
        // A view with no page yet, or gone, has no address: nothing passes.
        wb.shell.views.erase("web-17");
        for (const std::string& command : commands)
            EXPECT_EQ(wb.call(command, Json::object(), "web-17").payload, refusal_text(command)) << command;
    }
    std::cout << "grant matrix: " << tried << " calls\n";
}

} // namespace
} // namespace qb::test
