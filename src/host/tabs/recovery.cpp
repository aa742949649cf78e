// Pages whose renderer process ended or stopped answering. The workbench's own pages and the
// back office come back by themselves; an outside tab shows a notice in its place and waits
// for the user, since reloading a page that crashed may crash it again.

#include "tabs/tabs.h"

#include "app.h"
#include "log.h"
#include "tabs_model.h"

#include <algorithm>
#include <chrono>

namespace qb {

namespace {

using Clock = std::chrono::steady_clock;

// A view whose renderer ends again within this time of the last end is in a crash loop: each
// further restart waits twice as long as the one before, up to a minute.
constexpr auto crash_loop_window = std::chrono::seconds(30);
constexpr int first_retry_delay_ms = 1000;
constexpr int longest_retry_delay_ms = 60000;

void log_end(App& app, const std::string& label, const RendererEnd& end) {
    // The workbench's pages share one renderer: its end is logged once, not once per page.
    const bool first = app.tabs.ended_renderers.with([&](auto& seen) {
        if (end.pid <= 0) return true;
        if (std::find(seen.begin(), seen.end(), end.pid) != seen.end()) return false;
        seen.push_back(end.pid);
        if (seen.size() > 32) seen.erase(seen.begin());
        return true;
    });
    if (!first) return;
    log_workbench("网页进程结束：" + label + "（" + end.reason + "，退出码 " + std::to_string(end.exit_code) +
                  (end.pid > 0 ? "，进程 " + std::to_string(end.pid) : "") + "）");
}

// How long to wait before restarting `label` after its renderer ended now: 0 for the first
// end in a while, then 1 s, 2 s, 4 s … 60 s while the ends keep coming.
int restart_delay_ms(App& app, const std::string& label) {
    const Clock::time_point now = Clock::now();
    return app.tabs.restarts.with([&](auto& restarts) {
        RestartRecord& record = restarts[label];
        const bool in_loop = record.streak > 0 && now - record.last_end < crash_loop_window;
        record.streak = in_loop ? record.streak + 1 : 1;
        record.last_end = now;
        if (record.streak == 1) return 0;
        const int doublings = std::min(record.streak - 2, 6);
        return std::min(first_retry_delay_ms << doublings, longest_retry_delay_ms);
    });
}

// The page's renderer is gone, so it is loaded anew at the tab's last address rather than
// from the history entry of the page that was there. False when the tab has no address.
bool load_again(App& app, const std::string& id) {
    const std::optional<std::string> url = app.tabs.model.with([&](TabsModel& m) -> std::optional<std::string> {
        const TabInfo* info = m.info(id);
        if (!info || !info->url) return std::nullopt;
        m.set_trouble(id, PageTrouble::None);
        m.set_loading(id, true);
        return info->url;
    });
    if (!url) return false;
    log_if_failed("网页重新加载失败：" + id, app.shell.navigate(id, *url));
    refresh(app, false);
    return true;
}

} // namespace

ViewHandlers with_restart_on_end(App& app, std::string label, ViewHandlers handlers) {
    handlers.renderer_gone = [&app, label = std::move(label)](const RendererEnd& end) {
        log_end(app, label, end);
        if (app.quitting) return;
        const int delay = restart_delay_ms(app, label);
        auto restart = [&app, label] {
            if (!app.shell.view_exists(label)) return;
            // The page loads its state (the snapshot, the theme, the connection) as on a start.
            log_if_failed("网页重新加载失败：" + label, app.shell.history(label, HistoryAction::Reload));
        };
        if (delay == 0) {
            app.shell.post_to_ui(std::move(restart));
        } else {
            log_workbench("网页进程反复结束，" + std::to_string(delay / 1000) + " 秒后重新加载：" + label);
            app.shell.post_to_ui_after(delay, std::move(restart));
        }
    };
    return handlers;
}

void add_web_tab_recovery(App& app, const std::string& id, ViewHandlers& handlers) {
    handlers.renderer_gone = [&app, id](const RendererEnd& end) {
        log_end(app, id, end);
        const bool reload = app.tabs.reload_when_ended.with([&](auto& waiting) { return waiting.erase(id) > 0; });
        if (reload && load_again(app, id)) return;
        const bool changed = app.tabs.model.with([&](TabsModel& m) {
            const bool stopped = m.set_loading(id, false);
            return m.set_trouble(id, PageTrouble::Crashed) || stopped;
        });
        if (changed) refresh(app, false);
    };
    handlers.responsive = [&app, id](bool answering) {
        const bool changed = app.tabs.model.with([&](TabsModel& m) {
            const TabInfo* info = m.info(id);
            if (!info || info->trouble == PageTrouble::Crashed) return false;
            return m.set_trouble(id, answering ? PageTrouble::None : PageTrouble::Stuck);
        });
        if (changed) emit_tabs_changed(app);
    };
}

void reload_web_tab(App& app, const std::string& id) {
    const PageTrouble trouble = app.tabs.model.with([&](const TabsModel& m) {
        const TabInfo* info = m.info(id);
        return info ? info->trouble : PageTrouble::None;
    });
    if (trouble == PageTrouble::Stuck) {
        // A reload would go to the same busy renderer and wait behind its script: the renderer
        // is ended first, and the page loads again once it is gone.
        app.tabs.reload_when_ended.with([&](auto& waiting) { waiting.insert(id); });
        if (app.shell.end_renderer(id)) return;
        app.tabs.reload_when_ended.with([&](auto& waiting) { waiting.erase(id); });
    }
    if (trouble != PageTrouble::None && load_again(app, id)) return;
    throw_if_failed(app.shell.history(id, HistoryAction::Reload));
}

void end_if_stuck(App& app, const std::string& id) {
    const bool stuck = app.tabs.model.with([&](const TabsModel& m) {
        const TabInfo* info = m.info(id);
        return info && info->trouble == PageTrouble::Stuck;
    });
    if (stuck) app.shell.end_renderer(id);
}

} // namespace qb
