/*
 * Holds the access grants, the events sent to pages and the lookup of page scripts. The
 * constructor adds the grants due at start and grant_once adds others on demand; emit_event_to
 * asks that same table before each send, so a view's current address decides whether it hears an
 * event.
 */
#include "app.h"

#include "log.h"
#include "paths.h"
#include "text_file.h"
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
    // The address is fetched before the grants are locked, keeping the shell call outside the
    // lock. A view without an address is checked with an empty one.
    const std::string page_url = app.shell.view_url(label).value_or("");
    if (app.grants.with([&](const GrantTable& g) { return g.may_listen(label, page_url); }))
        app.shell.send_event(label, event, payload_json);
}

std::string page_script(App& app, std::string_view name) {
    constexpr std::uintmax_t most_bytes = 4 * 1024 * 1024;
    std::vector<std::filesystem::path> folders = app.page_script_folders;
    if (folders.empty()) {
        if (auto folder = program_folder()) folders.push_back(*folder / "page-scripts");
        folders.push_back(std::filesystem::path(QB_SOURCE_DIR) / "page-scripts");
    }
    // A missing or empty file does not end the search; the next folder is tried.
    for (const auto& folder : folders)
        if (auto text = read_text_file(folder / name, most_bytes); text && !text->empty()) return *text;
    log_workbench("找不到页面脚本 " + std::string(name));
    return {};
}

void grant_once(App& app, std::string_view name, std::string_view origin) {
    const AccessRow* row = access_row(name);
    if (!row) return;
    // The check and the addition share one lock, so two threads cannot both add the row.
    app.grants.with([&](GrantTable& grants) {
        if (!grants.has(name)) grants.add(grant_of(*row, origin));
    });
}

void open_outside(App& app, std::string url) {
    // The task owns its copy of the address but only refers to app, which must outlive it.
    app.shell.run_in_background([&app, url = std::move(url)] {
        log_if_failed("系统没有打开链接", app.shell.open_external(url));
    });
}

void emit_event(App& app, std::string_view event, std::string_view payload_json) {
    for (const std::string& label : app.shell.view_labels())
        emit_event_to(app, label, event, payload_json);
}

} // namespace qb
