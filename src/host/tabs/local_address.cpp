#include "tabs/local_address.h"

#include "app.h"
#include "log.h"
#include "tabs/tabs.h"
#include "url.h"

#include <optional>

namespace qb {

void refuse_local_address(App& app, const std::string& label, const std::string& url) {
    const std::optional<std::string> last =
        app.tabs.saved_urls.with([&](const auto& saved) -> std::optional<std::string> {
            auto it = saved.find(label);
            if (it == saved.end()) return std::nullopt;
            return it->second;
        });
    bool moved = false;
    const auto [web_tab, changed] = app.tabs.model.with([&](TabsModel& m) {
        if (!m.info(label)) return std::pair(false, false);
        const bool loading = m.set_loading(label, false);
        moved = last && m.set_url(label, *last);
        return std::pair(true, loading || moved);
    });
    if (!web_tab) {
        const std::optional<Url> parsed = parse_url(url);
        log_workbench("不能打开本机地址：" + (parsed ? url_origin(*parsed) : std::string()) + "（" + label +
                      "）");
        return;
    }
    if (changed) emit_tabs_changed(app);
    // A typed address is saved as the tab's as soon as it is asked for.
    if (moved) app.shell.run_in_background([&app] { save_workspace(app); });
    // The engine shows its error page as a step of the history; the tab goes back to the page
    // it showed, as a refused navigation never left it.
    if (last) {
        app.tabs.back_from_local.with([&](auto& going) { going.insert(label); });
        if (app.shell.history(label, HistoryAction::Back).ok()) return;
        app.tabs.back_from_local.with([&](auto& going) { going.erase(label); });
    }
    show_tab_notice(app, label, "不能打开本机地址");
}

void back_at_page_after_refusal(App& app, const std::string& id) {
    const bool was_going = app.tabs.back_from_local.with([&](auto& going) { return going.erase(id) > 0; });
    if (was_going) show_tab_notice(app, id, "不能打开本机地址");
}

} // namespace qb
