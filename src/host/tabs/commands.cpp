// The tab commands that do not drag.

#include "tabs/tabs.h"

#include "config.h"
#include "app.h"
#include "log.h"
#include "popup_rules.h"
#include "snapshot.h"
#include "view_roles.h"
#include "workspace.h"

#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace qb {

// ---- commands -------------------------------------------------------------------------

std::uint32_t pane_number(double value) {
    // The range test comes before the cast because converting a double that does not fit the
    // target type is undefined behaviour. So -1, 2.5 and 4294967296 all come back as 0, while 3.0
    // gives 3.
    if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<std::uint32_t>::max() ||
        value != std::trunc(value))
        return 0; // ids start at 1, so 0 names nothing
    return static_cast<std::uint32_t>(value);
}

namespace {

Json tabs_select(App& app, const Args& args) {
    const std::string id = args.text("id");
    select_tab(app, id);
    return nullptr;
}

Json tabs_new(App& app, const Args&) {
    // Without an address the new tab starts blank, so no view is made here, unlike when an address
    // is opened in a new tab. The id goes back to the caller.
    const std::string id = app.tabs.model.with([](TabsModel& m) { return m.new_web_tab(std::nullopt, true); });
    refresh(app, true);
    return id;
}

Json tabs_close(App& app, const Args& args) {
    // A web page may ask first (its beforeunload handler).
    close_tab(app, args.text("id"));
    return nullptr;
}

Json tabs_navigate(App& app, const Args& args) {
    navigate_tab(app, args.text("id"), args.text("url"));
    return nullptr;
}

// Reload leaves early through reload_web_tab, which needs no HistoryAction. Back, forward and stop
// go to the shell, whose failure becomes the command's error. Another action word leaves `what`
// empty, and the command ends without an error.
Json tabs_history(App& app, const Args& args) {
    const std::string id = args.text("id");
    const std::string action = args.text("action");
    if (!is_web_id(id)) throw CommandError("只有网页标签有这些按钮");
    if (!app.shell.view_exists(id)) throw CommandError("这个标签还没打开网页");
    std::optional<HistoryAction> what;
    if (action == "reload") {
        reload_web_tab(app, id);
        return nullptr;
    }
    if (action == "back")
        what = HistoryAction::Back;
    else if (action == "forward")
        what = HistoryAction::Forward;
    else if (action == "stop")
        what = HistoryAction::Stop;
    if (what)
        throw_if_failed(app.shell.history(id, *what));
    return nullptr;
}

Json tabs_focus_pane(App& app, const Args& args) {
    const std::uint32_t pane = pane_number(args.number("pane"));
    // An unusable pane number arrives here as 0. The snapshot is published only when the model
    // reports a change, and this command asks for no refresh, unlike unsplit below.
    if (app.tabs.model.with([&](TabsModel& m) { return m.focus_pane(pane); })) emit_tabs_changed(app);
    return nullptr;
}

Json tabs_unsplit(App& app, const Args&) {
    if (app.tabs.model.with([](TabsModel& m) { return m.unsplit(); })) refresh(app, true);
    return nullptr;
}

Json tabs_state(App& app, const Args&) {
    // Answers with the state as it is now and changes nothing. The drag in progress is part of the
    // snapshot, as is the window size.
    return build_snapshot(app.shell.window_size(), app.tabs.drag.get(), app.tabs.model.get());
}

} // namespace

// The keys are the names by which a command is called. Assigning to a key that is already there
// replaces its handler.
void register_tab_commands(App& app) {
    app.commands["tabs_state"] = {CommandKind::Quick, tabs_state};
    app.commands["tabs_select"] = {CommandKind::Quick, tabs_select};
    app.commands["tabs_new"] = {CommandKind::Quick, tabs_new};
    app.commands["tabs_close"] = {CommandKind::Quick, tabs_close};
    app.commands["tabs_navigate"] = {CommandKind::Quick, tabs_navigate};
    app.commands["tabs_history"] = {CommandKind::Quick, tabs_history};
    app.commands["tabs_focus_pane"] = {CommandKind::Quick, tabs_focus_pane};
    app.commands["tabs_unsplit"] = {CommandKind::Quick, tabs_unsplit};
}

} // namespace qb
