// The page menu's search and source items. The search site and the developer tools are
// settings ("searchSite", "devTools"), read when the menu opens.

#include "tabs/page_menu.h"

#include "app.h"
#include "commands.h"
#include "config.h"
#include "log.h"
#include "popup_rules.h"
#include "search_sites.h"
#include "settings.h"
#include "tabs/tabs.h"

#include <optional>

namespace qb {

namespace {

// Opened on the window thread after the menu's or key's delivery has returned.
void open_beside(App& app, std::string tab, std::string url) {
    app.shell.post_to_ui([&app, tab = std::move(tab), url = std::move(url)] {
        try {
            open_url_beside(app, tab, url);
        } catch (const CommandError& e) {
            log_workbench(std::string("网页标签打开失败：") + e.what());
        }
    });
}

} // namespace

void view_page_source(App& app, const std::string& label, const std::string& tab) {
    std::optional<std::string> source;
    for (const std::string& view : {label, tab})
        if (const auto url = app.shell.view_url(view); url && (source = view_source_address(*url))) break;
    if (source) open_beside(app, tab, *source);
}

void add_page_menu_handlers(App& app, const std::string& label, ViewHandlers& handlers) {
    handlers.page_menu = [](const std::string& url, const std::string& selection) {
        const Json settings = settings_effective();
        PageMenuOffer offer;
        if (const std::string text = search_text(selection); !text.empty())
            offer.search_item = search_item_text(search_site_of(settings), text);
        offer.view_source = view_source_address(url).has_value();
        offer.inspect = developer_tools_on(settings);
        return offer;
    };
    handlers.search = [&app, label](const std::string& selection) {
        const std::string text = search_text(selection);
        if (text.empty()) return;
        open_beside(app, label, search_address(search_site_of(settings_effective()), text));
    };
}

} // namespace qb
