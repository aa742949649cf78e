// Find, zoom and print for web tabs. Zoom answers are kept per site under "zoom" in
// config.json ({origin: factor}, 100 % not written).

#include "tabs/page_tools.h"

#include "app.h"
#include "commands.h"
#include "config.h"
#include "log.h"
#include "tabs/tabs.h"
#include "url.h"
#include "view_roles.h"
#include "zoom.h"

#include <cmath>

namespace qb {

namespace {

constexpr std::string_view zoom_key = "zoom";

// Falls back to 1.0 for whatever it can't use: no "zoom" object, no entry for the site, a value
// that is not a number. Callers therefore need no error path.
double stored_zoom(const std::string& site) {
    const Json config = config_load();
    if (!config.is_object()) return 1.0;
    const auto zooms = config.find(std::string(zoom_key));
    if (zooms == config.end() || !zooms->is_object()) return 1.0;
    const auto it = zooms->find(site);
    if (it == zooms->end() || !it->is_number()) return 1.0;
    const double factor = it->get<double>();
    // The first and last entries of zoom_steps are the bounds, so the table has to stay in
    // ascending order. A factor between two steps is accepted as it stands.
    return std::isfinite(factor) && factor >= zoom_steps[0] && factor <= std::end(zoom_steps)[-1] ? factor : 1.0;
}

// Runs inside config_modify, so the site's entry is changed in the document as it is then, and
// other sites' entries stay.
void store_zoom(const std::string& site, double factor) {
    const auto saved = config_modify([&](Json& document) {
        Json& zooms = document[std::string(zoom_key)];
        if (!zooms.is_object()) zooms = Json::object();
        // A missing entry reads back as 1.0, so 100 % is stored by erasing. The tolerance absorbs
        // rounding: 1.0004 erases the entry, 1.1 is written.
        if (std::abs(factor - 1.0) < 0.001)
            zooms.erase(site);
        else
            zooms[site] = factor;
    });
    log_if_failed("网页缩放没有记住", saved);
}

// Sets the tab's zoom in the model and the page; true when it changed.
bool set_tab_zoom(App& app, const std::string& tab, double factor) {
    // An unknown tab and a difference under 0.001 both give false, and then neither the page nor
    // the listeners are touched. The page is zoomed after the model's lock is released.
    const bool changed = app.tabs.model.with([&](TabsModel& m) {
        TabInfo* info = m.info_mut(tab);
        if (!info || std::abs(info->zoom - factor) < 0.001) return false;
        info->zoom = factor;
        return true;
    });
    if (!changed) return false;
    app.shell.set_zoom(tab, factor);
    emit_tabs_changed(app);
    return true;
}

// Shared check of the tab commands here: it throws before the command has changed anything.
std::string web_tab_arg(App& app, const Args& args) {
    std::string id = args.text("id");
    if (!is_web_id(id) || !app.tabs.model.with([&](const TabsModel& m) { return m.info(id) != nullptr; }))
        throw CommandError("找不到这个标签");
    return id;
}

Json tabs_find(App& app, const Args& args) {
    const std::string id = web_tab_arg(app, args);
    const std::string text = args.text("text");
    const bool backward = args.optional_boolean("backward").value_or(false);
    app.tabs.model.with([&](TabsModel& m) {
        TabInfo* info = m.info_mut(id);
        if (!info->find) info->find = TabFind{};
        // New text starts with counts of 0. The same text again, as when stepping through matches,
        // keeps the counts until find_result brings new ones.
        if (info->find->text != text) info->find = TabFind{text, 0, 0};
        // Kept apart from `find`, which tabs_find_close clears, so that open_find can offer the
        // last text again.
        info->find_text = text;
    });
    emit_tabs_changed(app);
    app.shell.find_in_page(id, text, backward);
    return nullptr;
}

Json tabs_find_close(App& app, const Args& args) {
    const std::string id = web_tab_arg(app, args);
    app.tabs.model.with([&](TabsModel& m) { m.info_mut(id)->find.reset(); });
    emit_tabs_changed(app);
    // The marks go with the bar; the keyboard goes back to the page.
    app.shell.find_in_page(id, "", false);
    app.shell.focus_view(id);
    return nullptr;
}

Json tabs_zoom(App& app, const Args& args) {
    const std::string id = web_tab_arg(app, args);
    const std::string action = args.text("action");
    if (action != "in" && action != "out" && action != "reset") throw CommandError("缩放的方式不对");
    // Any action but "in" and "out" is "reset" by now, which zoom_tab takes as 0.
    zoom_tab(app, id, action == "in" ? 1 : action == "out" ? -1 : 0);
    return nullptr;
}

} // namespace

void open_find(App& app, const std::string& tab) {
    if (!is_web_id(tab)) return;
    // The text and the strip's label are copied out under one lock; the shell calls below run
    // without it.
    const auto [text, strip] = app.tabs.model.with([&](TabsModel& m) -> std::pair<std::string, std::optional<std::string>> {
        TabInfo* info = m.info_mut(tab);
        if (!info || !info->url) return {{}, std::nullopt};
        // A bar that is already open keeps its text and counts.
        if (!info->find) info->find = TabFind{info->find_text, 0, 0};
        return {info->find->text, strip_of(m, tab)};
    });
    if (!strip) return;
    emit_tabs_changed(app);
    // Looks for the remembered text at once, so the marks and counts return with the bar.
    if (!text.empty()) app.shell.find_in_page(tab, text, false);
    // The strip's view gets the keyboard first, then the event tells its page to focus the find
    // field.
    app.shell.focus_view(*strip);
    emit_event_to(app, *strip, "tabs-focus-find", "{}");
}

void zoom_tab(App& app, const std::string& tab, int direction) {
    // Factor and address are read together, so the new factor is stored for the site it was worked
    // out on.
    const auto now = app.tabs.model.with([&](const TabsModel& m) -> std::optional<std::pair<double, std::string>> {
        const TabInfo* info = m.info(tab);
        if (!info || !info->url) return std::nullopt;
        return std::pair{info->zoom, *info->url};
    });
    if (!now) return;
    const double factor = next_zoom(now->first, direction);
    set_tab_zoom(app, tab, factor);
    // Writing the config is left to a background task. An address without an origin is zoomed but
    // not remembered.
    if (const auto site = web_origin(now->second))
        app.shell.run_in_background([site = *site, factor] { store_zoom(site, factor); });
}

void print_tab(App& app, const std::string& tab) {
    if (app.shell.view_exists(tab)) app.shell.print_view(tab);
}

void page_tools_page_loading(App& app, const std::string& tab, const std::string& url) {
    // The site's own zoom, or 100 % for a site with none: looked up when the tab comes to
    // another site, not at every load event (config.json is read from disk).
    if (const auto site = web_origin(url)) {
        const bool arrived = app.tabs.model.with([&](TabsModel& m) {
            TabInfo* info = m.info_mut(tab);
            // std::exchange records the new site and returns the old one, so this is true once per
            // change of site. A second page of the same site gives false and keeps the tab's
            // present zoom.
            return info && std::exchange(info->zoom_site, *site) != *site;
        });
        if (arrived) set_tab_zoom(app, tab, stored_zoom(*site));
    }
    // A new page: the find's counts are of the old one.
    const bool reset = app.tabs.model.with([&](TabsModel& m) {
        TabInfo* info = m.info_mut(tab);
        // With both counts already 0 there is nothing to tell the strip, and no event is sent.
        if (!info || !info->find || (info->find->active == 0 && info->find->total == 0)) return false;
        info->find->active = info->find->total = 0;
        return true;
    });
    if (reset) emit_tabs_changed(app);
}

void add_page_tool_handlers(App& app, const std::string& tab, ViewHandlers& handlers) {
    handlers.zoom_wheel = [&app, tab](int steps) {
        app.shell.post_to_ui([&app, tab, steps] {
            // One call per step, each reading the factor the last one left in the model: 3 steps
            // in from 100 % go through three successive next_zoom values, and -2 goes out twice.
            for (int i = 0; i < std::abs(steps); ++i) zoom_tab(app, tab, steps > 0 ? 1 : -1);
        });
    };
    handlers.find_result = [&app, tab](int active, int total) {
        const bool changed = app.tabs.model.with([&](TabsModel& m) {
            TabInfo* info = m.info_mut(tab);
            // Counts that arrive after the bar was closed are dropped, so they can't reopen it.
            if (!info || !info->find) return false;
            info->find->active = active;
            info->find->total = total;
            return true;
        });
        if (changed) emit_tabs_changed(app);
    };
}

void register_page_tool_commands(App& app) {
    app.commands["tabs_find"] = {CommandKind::Quick, tabs_find};
    app.commands["tabs_find_close"] = {CommandKind::Quick, tabs_find_close};
    app.commands["tabs_zoom"] = {CommandKind::Quick, tabs_zoom};
}

} // namespace qb
