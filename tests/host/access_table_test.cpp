// Who may call what. The contract (src/core/command_contract.cpp) says which pages call each
// command and the access rows take their lists from it; this test holds both against a table
// written here, by hand, from what each kind of page is for, and against the host's own list
// of registered commands.

#include "access.h"
#include "command_contract.h"
#include "host_fixture.h"
#include "site/site.h"

#include <fstream>
#include <set>
#include <sstream>

namespace qb::test {
namespace {

using Names = std::set<std::string, std::less<>>;

// What each kind of page is for, and so the only commands it may call.
const Names own_pages_may{
    // the connect screen
    "app_info", "take_deep_links", "connect_preview", "connect_site", "enter_site", "bridge_open_external",
    // every page, for the theme
    "bridge_settings",
    // the tab bar, the address strips, the dividers and the overlay
    "tabs_state", "tabs_new", "tabs_select", "tabs_close", "tabs_navigate", "tabs_history", "tabs_focus_pane",
    "tabs_menu", "tabs_list_menu", "tabs_drag_start", "tabs_drag_pointer", "tabs_drag_cancel", "tabs_drop",
    "tabs_drop_bar", "tabs_set_ratio", "tabs_set_dock_width", "bridge_agent_dock",
    // the strips' questions, notices and tools
    "tabs_permission_answer", "tabs_permission_menu", "tabs_permission_revoke", "tabs_popup_open",
    "tabs_popup_dismiss", "tabs_certificate_continue", "tabs_dialog_answer", "tabs_find", "tabs_find_close",
    "tabs_zoom",
    // the downloads button and list
    "downloads_state", "downloads_panel", "downloads_cancel", "downloads_retry", "downloads_clear",
    "downloads_open", "downloads_show"};
const Names site_may{"bridge_info", "bridge_call", "bridge_notify", "bridge_open_external", "bridge_pick_folder",
                     "bridge_pick_file", "bridge_save_file", "bridge_collector_open", "bridge_prospector_open",
                     "bridge_prospector_show", "bridge_tab_open", "bridge_settings", "bridge_disconnect", "wa_show",
                     "wa_hide", "wa_reload", "wa_open_chat", "wa_state", "wa_insert_text", "wa_paste_images",
                     "bridge_whatsapp_open_chat", "bridge_agent_tabs", "bridge_agent_read", "bridge_agent_act",
                     "bridge_agent_session", "bridge_agent_dock", "agent_report"};
const Names assistant_may{"bridge_agent_tabs", "bridge_agent_read", "bridge_agent_act", "bridge_agent_session",
                          "bridge_agent_dock", "bridge_call", "bridge_open_external", "bridge_tab_open"};
const Names nothing{};

constexpr std::string_view own_page = "quillbeam-app://workbench/index.html";
constexpr std::string_view site = "https://site.example";
constexpr std::string_view whatsapp = "https://web.whatsapp.com";

struct Caller {
    std::string_view who;
    std::string_view label;
    std::string url;
    const Names& may;
    bool may_listen;
};

const Names agent_report{"agent_report"};
const Names collector_report{"collector_report"};
const Names prospector_report{"prospector_report"};
const Names wa_report{"wa_report"};

std::vector<Caller> callers() {
    const std::string page = std::string(site) + "/admin/orders";
    return {
        {"the connect screen", "main", std::string(own_page), own_pages_may, true},
        {"the tab bar", "tabbar", std::string(own_page) + "#tabbar", own_pages_may, true},
        {"an address strip", "pane-3", std::string(own_page) + "#pane", own_pages_may, true},
        {"a divider", "divider-2", std::string(own_page) + "#divider", own_pages_may, true},
        {"the overlay", "overlay", std::string(own_page) + "#overlay", own_pages_may, true},
        {"the downloads list", "downloads", std::string(own_page) + "#downloads", own_pages_may, true},
        {"the site in the main view", "main", page, site_may, true},
        {"the assistant on the site", "assistant", std::string(site) + "/assistant", assistant_may, true},
        {"a web tab's page script", "web-7", "http://shop.test:8080/item", agent_report, false},
        {"the collector's page", "collector", "https://shop.test/list", collector_report, false},
        {"the prospector's page", "prospector", "https://maps.test/search", prospector_report, false},
        {"WhatsApp Web", "whatsapp", std::string(whatsapp) + "/", wa_report, false},
        // pages in the wrong view or at the wrong address reach nothing
        {"the site in a web tab: its page script only", "web-3", page, agent_report, false},
        {"the site in an address strip's view", "pane-0", page, nothing, false},
        {"a host that only begins with the site's", "main", "https://site.example.evil.test/admin", nothing, false},
        {"the site on another port", "main", "https://site.example:8443/admin", nothing, false},
        {"another site in the assistant's view", "assistant", "https://other.test/assistant", nothing, false},
        {"an own page in a web tab", "web-1", std::string(own_page), nothing, false},
        {"a page in the collector's view pretending to be WhatsApp", "collector", std::string(whatsapp) + "/",
         collector_report, false},
        {"another site in the WhatsApp view", "whatsapp", "https://whatsapp.test/", nothing, false},
        {"a local file in the main view", "main", "file:///home/user/admin.html", nothing, false},
    };
}

GrantTable every_grant() {
    GrantTable table;
    for (const AccessRow& row : access_table())
        table.add(grant_of(row, row.origin == AccessOrigin::GivenOrigin ? whatsapp : site, 0));
    return table;
}

TEST(AccessTableTest, EachKindOfPageReachesExactlyWhatItIsFor) {
    const GrantTable table = every_grant();
    for (const Caller& caller : callers()) {
        SCOPED_TRACE(std::string(caller.who));
        for (const CommandSpec& command : command_contract())
            EXPECT_EQ(table.allows(caller.label, caller.url, command.name), caller.may.contains(command.name))
                << command.name;
        EXPECT_FALSE(table.allows(caller.label, caller.url, "rm_rf"));
        EXPECT_EQ(table.may_listen(caller.label, caller.url), caller.may_listen);
    }
    // Every command the lists above name is in the contract: a misspelt name here would pass.
    for (const Names* list : {&own_pages_may, &site_may, &assistant_may})
        for (const std::string& name : *list)
            EXPECT_NE(command_spec(name), nullptr) << name;
}

TEST(AccessTableTest, TheHostRegistersExactlyTheContractsCommandsOfTheirKind) {
    TempHome home;
    Workbench wb;
    for (const CommandSpec& spec : command_contract()) {
        auto it = wb.app.commands.find(spec.name);
        ASSERT_NE(it, wb.app.commands.end()) << spec.name;
        EXPECT_EQ(it->second.kind, spec.kind) << spec.name;
        if (spec.callers == 0) EXPECT_FALSE(spec.uncalled.empty()) << spec.name << ": no caller and no reason";
    }
    EXPECT_EQ(wb.app.commands.size(), command_contract().size());

    // A registration the contract does not know, or of another kind, stops the start.
    CommandTable extra = wb.app.commands;
    extra["tabs_rename"] = {CommandKind::Quick, [](App&, const Args&) { return Json(); }};
    EXPECT_THROW(check_against_contract(extra), std::logic_error);
    CommandTable other_kind = wb.app.commands;
    other_kind["tabs_state"].kind = CommandKind::Waits;
    EXPECT_THROW(check_against_contract(other_kind), std::logic_error);
    CommandTable missing = wb.app.commands;
    missing.erase("wa_hide");
    EXPECT_THROW(check_against_contract(missing), std::logic_error);
}

TEST(AccessTableTest, ACommandReadsOnlyTheArgumentsItsContractDeclares) {
    TempHome home;
    Workbench wb;
    wb.shell.set_page_url("tabbar", std::string(own_page));
    // Played by commands whose code disagrees with the contract.
    wb.app.commands["tabs_select"].run = [](App&, const Args& args) { return Json(args.text("tab")); };
    EXPECT_EQ(wb.error("tabs_select", {{"tab", "web-1"}}, "tabbar"), std::string(internal_error_text))
        << "an argument the contract does not declare";
    wb.app.commands["tabs_select"].run = [](App&, const Args& args) { return Json(args.number("id")); };
    EXPECT_EQ(wb.error("tabs_select", {{"id", 3}}, "tabbar"), std::string(internal_error_text))
        << "read as a number, declared as a text";
    wb.app.commands["tabs_drop_bar"].run = [](App&, const Args& args) { return Json(args.number("index")); };
    EXPECT_EQ(wb.error("tabs_drop_bar", {{"id", "web-1"}, {"index", 2}}, "tabbar"), std::string(internal_error_text))
        << "an optional argument read as a required one";
    EXPECT_NE(log_text().find("tabs_drop_bar"), std::string::npos);
}

// The pages' command map is the contract's, as `scripts/contract` writes it.
TEST(AccessTableTest, ThePagesCommandMapIsProducedFromTheContract) {
    const std::string path = std::string(QB_SOURCE_DIR) + "/ui/src/lib/commands.ts";
    const std::string expected = own_pages_command_map();
    if (std::getenv("QB_WRITE_COMMAND_MAP")) std::ofstream(path, std::ios::binary) << expected;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected) << "ui/src/lib/commands.ts differs from the contract: run scripts/contract";
}

TEST(AccessTableTest, AGrantedCommandOfAFeatureNotBuiltSaysSo) {
    TempHome home;
    Workbench wb;
    grant_site_access(wb.app, "https://site.example");
    wb.shell.set_page_url("main", "https://site.example/admin");
    // Every feature is built today: a build without the assistant is played by taking its command away.
    wb.app.commands.erase("bridge_agent_read");
    EXPECT_EQ(wb.error("bridge_agent_read", {}, "main"), "这个版本的工作台还没有“bridge_agent_read”功能");
    EXPECT_EQ(wb.error("tabs_close", {}, "main"), "这个页面不能使用工作台功能“tabs_close”")
        << "a command the page may not call is still refused as such";
}

} // namespace
} // namespace qb::test
