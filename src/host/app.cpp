#include "app.h"

#include "log.h"
#include "popup_rules.h"

namespace qb {

std::string own_page_url(std::string_view route) {
    return std::string(own_page_scheme) + "://" + std::string(own_page_host) + "/index.html" +
           std::string(route);
}

App::App(Shell& s) : shell(s) {
    grants.with([](GrantTable& g) {
        for (const AccessRow& row : access_table())
            if (row.added == AccessAdded::AtStart) g.add(grant_of(row));
    });
}

// ---- events -------------------------------------------------------------------------

void emit_event_to(App& app, std::string_view label, std::string_view event, std::string_view payload_json) {
    const std::string page_url = app.shell.view_url(label).value_or("");
    if (app.grants.with([&](const GrantTable& g) { return g.may_listen(label, page_url); }))
        app.shell.send_event(label, event, payload_json);
}

void open_outside(App& app, std::string url) {
    app.shell.run_in_background([&app, url = std::move(url)] {
        if (auto error = app.shell.open_external(url)) log_workbench("系统没有打开链接：" + *error);
    });
}

void emit_event(App& app, std::string_view event, std::string_view payload_json) {
    for (const std::string& label : app.shell.view_labels())
        emit_event_to(app, label, event, payload_json);
}

} // namespace qb
