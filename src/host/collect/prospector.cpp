// The prospector: a tab on a search or directory page that the sidecar drives, whose page script
// asks for its rules and reports what it finds; and the sign-in flow that shows the user a page.

#include "collect/collect.h"

#include "app.h"
#include "collect/page_scripts.h"
#include "collect_rules.h"
#include "log.h"
#include "sidecar/sidecar.h"
#include "tabs/tabs.h"
#include "url.h"
#include "view_roles.h"

#include <future>
#include <memory>

namespace qb {

namespace {

// As in the collector: the script goes into every page the view loads.
ViewHandlers prospector_handlers(App& app) {
    ViewHandlers handlers = app.events.view_rules(std::string(labels::prospector));
    handlers.load = [&app](bool started, const std::string& url) {
        if (!started && is_web_address(url))
            log_if_failed("拓客脚本没有放进网页",
                          app.shell.run_script(labels::prospector, page_script(app, "prospect-inject.js")));
    };
    return handlers;
}

Result<void> create_prospector(App& app, const std::string& url) {
    grant_once(app, "prospector");
    return add_tab_view(app, std::string(labels::prospector), url, prospector_handlers(app));
}

Result<void> open_prospector(App& app, const std::string& url) {
    if (!app.shell.view_exists(labels::prospector)) return create_prospector(app, url);
    return app.shell.navigate(labels::prospector, url);
}

void prospector_event(App& app, const Json& member) {
    const PageWindowOpen open = prospector_open_from_event(member);
    if (auto allowed = check_prospector_url(open.url); !allowed.ok()) {
        log_if_failed("拓客网页打开失败", allowed);
        return;
    }
    const auto now = app.collect.now();
    const bool held = app.collect.prospect.with([&](ProspectRun& run) {
        if (run.manual_open_at && within_manual_open_guard(now - *run.manual_open_at)) return true;
        run.nonce = open.nonce;
        if (open.rules) run.rules = open.rules;
        return false;
    });
    // The user's sign-in page stays; the job that asked waits for its page, so say why.
    if (held) {
        // The site only: a page's address can carry what the log should not.
        const std::optional<Url> url = parse_url(open.url);
        log_workbench("拓客网页没有打开：刚为登录打开了拓客标签，" +
                      (url ? url_origin(*url) : std::string()) + " 等登录后再打开");
        return;
    }
    if (auto opened = open_prospector(app, open.url); !opened.ok()) {
        log_if_failed("拓客网页打开失败", opened);
        return;
    }
    reveal_system_tab(app, labels::prospector, open.visible);
}

// Asks the sidecar to pause prospecting while the user signs in; false when it did not say
// so within the wait (a slow or absent sidecar does not hold the page up).
bool pause_for_login(App& app) {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> paused = answer->get_future();
    sidecar_send(app, "POST", "/prospect/pause-for-login", Json::object(), [answer](Result<Json> reply) {
        bool value = false;
        if (reply && reply->is_object())
            if (auto it = reply->find("paused"); it != reply->end() && it->is_boolean()) value = it->get<bool>();
        answer->set_value(value);
    });
    return paused.wait_for(app.collect.pause_wait) == std::future_status::ready && paused.get();
}

Json bridge_prospector_open(App& app, const Args& args) {
    return open_prospector_for_login(app, args.text("url"), args.boolean("visible"));
}

Json bridge_prospector_show(App& app, const Args&) {
    if (!app.shell.view_exists(labels::prospector))
        throw_if_failed(create_prospector(app, "about:blank"));
    select_tab(app, labels::prospector);
    return nullptr;
}

void prospector_report(App& app, const Args& args, CommandReply reply) {
    if (args.caller() != labels::prospector) throw CommandError("不是拓客网页");
    const Json& payload = args.value("payload");
    const ProspectRun run = app.collect.prospect.get();
    if (payload.is_object())
        if (auto phase = payload.find("phase"); phase != payload.end() && *phase == "rules")
            return reply(prospector_rules_answer(run.rules, run.nonce.has_value()));
    // Pages read while the user signs in belong to no run.
    if (!run.nonce) return reply(Json(nullptr));
    const Json page = prospector_report_page(payload, app.shell.view_url(labels::prospector));
    sidecar_send(app, "POST", "/prospector/report", Json{{"nonce", *run.nonce}, {"page", page}}, std::move(reply));
}

} // namespace

Json open_prospector_for_login(App& app, const std::string& url, bool visible) {
    // The address first: prospecting is not paused for a page that will not be shown.
    throw_if_failed(check_prospector_url(url));
    const bool paused = pause_for_login(app);
    const auto now = app.collect.now();
    app.collect.prospect.with([&](ProspectRun& run) {
        run.manual_open_at = now;
        run.nonce.reset();
    });
    throw_if_failed(open_prospector(app, url));
    reveal_system_tab(app, labels::prospector, visible);
    return Json{{"paused", paused}};
}

void register_prospector_commands(App& app) {
    app.commands["bridge_prospector_open"] = {CommandKind::Waits, bridge_prospector_open};
    app.commands["bridge_prospector_show"] = {CommandKind::Quick, bridge_prospector_show};
    app.commands["prospector_report"] = answers_later(prospector_report);
}

bool handle_prospector_event(App& app, const Json& event) {
    if (auto member = event.find("prospector"); member != event.end()) {
        prospector_event(app, *member);
        return true;
    }
    if (event.contains("prospectorReveal") && app.shell.view_exists(labels::prospector)) {
        app.tabs.model.with([](TabsModel& m) { m.request_attention(labels::prospector); });
        refresh(app, false);
    }
    if (event.contains("prospectorFocus")) {
        app.tabs.model.with([](TabsModel& m) { m.focus_prospector(); });
        refresh(app, false);
    }
    if (event.contains("prospectorRestore")) {
        app.tabs.model.with([](TabsModel& m) { m.restore_after_prospector(); });
        refresh(app, false);
    }
    return false;
}

} // namespace qb
