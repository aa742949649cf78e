// The three lists of commands (what the host registers, what the access table grants, what
// the pages' bridge.ts types) must agree: a command granted or typed but not registered fails
// at run time, and a registered command no page can reach is dead code or a missing grant.

#include "access.h"
#include "host_fixture.h"
#include "site/site.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace qb::test {
namespace {

using Names = std::set<std::string, std::less<>>;

Names registered_commands() {
    TempHome home;
    Workbench wb;
    Names names;
    for (const auto& [name, command] : wb.app.commands)
        names.insert(name);
    return names;
}

Names granted_commands() {
    Names names;
    for (const AccessRow& row : access_table())
        for (std::string_view c : row.commands)
            names.emplace(c);
    return names;
}

Names unbuilt_commands() {
    Names names;
    for (const UnbuiltFeature& feature : unbuilt_features())
        for (std::string_view c : feature.commands)
            names.emplace(c);
    return names;
}

// The keys of `export interface CommandMap { … }` in the pages' bridge.
Names typed_commands() {
    std::ifstream in(std::string(QB_SOURCE_DIR) + "/ui/src/lib/bridge.ts");
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    const auto start = source.find("export interface CommandMap {");
    const auto end = source.find("\n}\n", start);
    EXPECT_NE(start, std::string::npos) << "bridge.ts has no CommandMap";
    const std::string body = source.substr(start, end - start);
    static const std::regex key(R"(\n  ([a-z_]+): \{)");
    Names names;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), key); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    EXPECT_GT(names.size(), 10u) << "the CommandMap was not read";
    return names;
}

TEST(AccessTableTest, RegisteredGrantedAndTypedCommandsAgree) {
    const Names registered = registered_commands();
    const Names granted = granted_commands();
    const Names unbuilt = unbuilt_commands();
    Names ungranted;
    for (const UngrantedCommand& u : ungranted_commands()) {
        EXPECT_FALSE(u.reason.empty()) << u.command;
        ungranted.emplace(u.command);
    }

    for (const std::string& c : granted)
        EXPECT_TRUE(registered.contains(c) || unbuilt.contains(c))
            << "“" << c << "” is granted but not registered, and no unbuilt feature claims it";
    for (const std::string& c : unbuilt)
        EXPECT_FALSE(registered.contains(c)) << "“" << c << "” is registered: take it off the unbuilt list";
    for (const std::string& c : registered)
        EXPECT_TRUE(granted.contains(c) || ungranted.contains(c))
            << "“" << c << "” is registered but no page may call it, and no reason is written for that";
    for (const std::string& c : ungranted)
        EXPECT_FALSE(granted.contains(c)) << "“" << c << "” is granted: take it off the ungranted list";
    for (const std::string& c : typed_commands())
        EXPECT_TRUE(registered.contains(c)) << "bridge.ts types “" << c << "”, which the host does not register";
}

TEST(AccessTableTest, RowsGrantWhatTheyName) {
    for (const AccessRow& row : access_table()) {
        EXPECT_FALSE(row.labels.empty()) << row.name;
        EXPECT_FALSE(row.commands.empty()) << row.name;
        const Grant grant = grant_of(row, "https://site.example", 3);
        EXPECT_EQ(grant.name, std::string(row.name) + (row.added == AccessAdded::PerSiteOrigin ? "3" : ""));
        GrantTable table;
        table.add(grant);
        const std::string label(row.labels.front() == "web-*" ? "web-7" : row.labels.front());
        const char* page = row.origin == AccessOrigin::OwnPages ? "quillbeam-app://workbench/index.html"
                                                                  : "https://site.example/a";
        for (std::string_view c : row.commands)
            EXPECT_TRUE(table.allows(label, page, c)) << row.name << " " << c;
        EXPECT_FALSE(table.allows(label, page, "rm_rf")) << row.name;
        EXPECT_FALSE(table.allows("elsewhere", page, row.commands.front())) << row.name;
        EXPECT_EQ(table.may_listen(label, page), row.may_listen) << row.name;
    }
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
