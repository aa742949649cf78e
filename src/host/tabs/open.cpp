// Opening addresses: in a new web tab, in the main tab, and the link policy for addresses a
// page asked to open outside itself.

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

// ---- opening addresses ----------------------------------------------------------------

std::string open_url_in_new_tab(App& app, std::string_view url, bool activate) {
    const TabUrlCheck check = check_tab_url(url);
    if (!check.accepted()) throw CommandError(check.error);
    const std::string id = app.tabs.model.with([&](TabsModel& m) { return m.new_web_tab(*check.url, activate); });
    const std::optional<std::string> error = create_tab_view(app, id, *check.url);
    // The tab stays in the model even without a view; a later layout pass tries again.
    refresh(app, true);
    if (error) throw CommandError(*error);
    return id;
}

void open_in_main_tab(App& app, std::string_view url) {
    if (app.shell.view_exists(labels::main)) app.shell.navigate(labels::main, url);
    app.tabs.model.with([](TabsModel& m) { m.activate_tab(labels::main); });
    refresh(app, true);
}

void open_link(App& app, std::string url) {
    // Posted rather than run inline: the caller is usually a navigation handler of the
    // engine, which must return before new views are made.
    app.shell.post_to_ui([&app, url = std::move(url)] {
        // Signing in to an account happens in the prospector; the flow waits for the sidecar.
        if (is_account_signin_page(url)) {
            app.shell.run_in_background([&app, url] {
                try {
                    app.events.sign_in_page.publish(url);
                } catch (const CommandError& e) {
                    log_workbench(std::string("拓客标签打开失败：") + e.what());
                }
            });
            return;
        }
        if (is_linkedin(url)) {
            open_outside(app, url);
            return;
        }
        try {
            open_url_in_new_tab(app, url, true);
        } catch (const CommandError& e) {
            log_workbench(std::string("网页标签打开失败：") + e.what());
        }
    });
}

} // namespace qb
