// Closing a tab and quitting ask the pages first: the engine runs their beforeunload
// handlers (which may ask the leave-page question in the tab's pane) and says when a page may
// close. A page that does not say within a short time is closed anyway, as a stuck one is.

#include "dialogs/closing.h"
#include "dialogs/dialogs.h"

#include "app.h"
#include "tabs/tabs.h"
#include "view_roles.h"

namespace qb {

namespace {

bool leave_question_open(App& app, const std::string& label) {
    return app.tabs.model.with([&](const TabsModel& m) {
        for (const TabDialog& d : m.dialogs)
            if (d.label == label && d.kind == PageDialogKind::Leave) return true;
        return false;
    });
}

void finish_close(App& app, const std::string& id, std::uint64_t round) {
    std::function<void()> after;
    const bool pending = app.dialogs.closing.with([&](auto& closing) {
        auto it = closing.find(id);
        if (it == closing.end() || (round != 0 && it->second.round != round)) return false;
        after = std::move(it->second.after);
        closing.erase(it);
        return true;
    });
    if (!pending) return;
    close_tab_now(app, id);
    if (after) after();
}

void quit_now(App& app) {
    app.quitting = true;
    app.shell.quit(0);
}

// The page in `label` no longer holds the quit; the last one lets it go on.
void quit_agreed(App& app, const std::string& label) {
    const bool all = app.dialogs.quit.with([&](std::optional<QuitRound>& round) {
        if (!round || !round->waiting.erase(label)) return false;
        return round->waiting.empty();
    });
    if (all) quit_now(app);
}

} // namespace

void dialogs_tab_closed(App& app, const std::string& id) {
    app.dialogs.closing.with([&](auto& closing) { closing.erase(id); });
    app.dialogs.tabs.with([&](auto& tabs) { tabs.erase(id); });
}

bool ask_before_closing(App& app, const std::string& id, const std::function<void()>& after) {
    const bool asks =
        is_web_id(id) && app.shell.view_exists(id) && app.tabs.model.with([&](const TabsModel& m) {
            const TabInfo* info = m.info(id);
            return info && info->trouble == PageTrouble::None;
        });
    if (!asks) return false;
    static std::atomic<std::uint64_t> rounds{0};
    const std::uint64_t round = ++rounds;
    const bool asking = app.dialogs.closing.with([&](auto& closing) {
        auto [it, added] = closing.try_emplace(id, PendingClose{round, after});
        return !added;
    });
    if (asking) return true; // already waiting for the page or the person
    if (!app.shell.request_close(id)) {
        finish_close(app, id, round);
        return true;
    }
    app.shell.post_to_ui_after(close_answer_ms, [&app, id, round] {
        // One asking its leave-page question waits for the person.
        if (!leave_question_open(app, id)) finish_close(app, id, round);
    });
    return true;
}

void quit_asking(App& app) {
    std::vector<std::string> labels;
    app.tabs.model.with([&](const TabsModel& m) {
        for (const TabInfo& info : m.infos)
            if (is_web_id(info.id) && info.url && info.trouble == PageTrouble::None)
                labels.push_back(info.id);
    });
    std::erase_if(labels, [&](const std::string& label) { return !app.shell.view_exists(label); });
    if (app.shell.view_exists(labels::main)) labels.emplace_back(labels::main);
    const bool started = app.dialogs.quit.with([&](std::optional<QuitRound>& round) {
        if (round) return false; // already asking
        round = QuitRound{{labels.begin(), labels.end()}};
        return true;
    });
    if (!started) return;
    if (labels.empty()) return quit_now(app);
    for (const std::string& label : labels)
        if (!app.shell.request_close(label)) quit_agreed(app, label);
    app.shell.post_to_ui_after(close_answer_ms, [&app] {
        std::vector<std::string> waiting;
        app.dialogs.quit.with([&](std::optional<QuitRound>& round) {
            if (round) waiting.assign(round->waiting.begin(), round->waiting.end());
        });
        for (const std::string& label : waiting)
            if (!leave_question_open(app, label)) quit_agreed(app, label);
    });
}

void add_close_handler(App& app, const std::string& label, ViewHandlers& handlers) {
    handlers.close_agreed = [&app, label] {
        // Not inside the engine's signal: the view may be closed in answer.
        app.shell.post_to_ui([&app, label] {
            quit_agreed(app, label);
            finish_close(app, label, 0);
        });
    };
}

void person_stayed(App& app, const TabDialog& dialog) {
    app.dialogs.closing.with([&](auto& closing) { closing.erase(dialog.tab); });
    app.dialogs.quit.with([](std::optional<QuitRound>& round) { round.reset(); });
    if (!is_web_id(dialog.tab)) return;
    // The navigation the question held is not going to happen: the tab is back at its page.
    const std::optional<std::string> at = app.shell.view_url(dialog.label);
    app.tabs.model.with([&](TabsModel& m) {
        m.set_loading(dialog.tab, false);
        if (at && !at->empty()) m.set_url(dialog.tab, *at);
    });
}

} // namespace qb
