#include "site/deep_links.h"

#include "app.h"
#include "popup_rules.h"
#include "tabs/tabs.h"

namespace qb {

void handle_deep_link(App& app, const std::string& address) {
    if (!address.starts_with("quillbeam://")) return;
    app.shell.show_main_window();
    app.tabs.model.with([](TabsModel& m) { m.activate_tab("main"); });
    refresh(app, true);
    const bool own_page = is_own_page(app.shell.view_url("main").value_or(""));
    app.site.pending_deep_links.with([&](auto& links) { links.push_back(address); });
    if (own_page)
        emit_event(app, "deep-link", Json(address).dump());
    else
        app.shell.navigate("main", own_page_url("#/connect"));
}

void handle_second_launch(App& app, const std::vector<std::string>& args) {
    // The deep-link facility's own look at the arguments: a single link after the program.
    if (args.size() == 2 && args[1].starts_with("quillbeam://")) handle_deep_link(app, args[1]);
    app.shell.show_main_window();
    for (const std::string& arg : args)
        handle_deep_link(app, arg);
}

void register_deep_link_commands(App& app) {
    app.commands["take_deep_links"] = {
        CommandKind::Quick, [](App& a, const Args&) { return Json(a.site.pending_deep_links.take()); }};
}

} // namespace qb
