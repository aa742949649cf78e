// The collector: a tab on an outside product page whose page script finds the product and
// reports it; the report is checked against the collection in progress and sent to the sidecar.

#include "collect/collect.h"

#include "app.h"
#include "collect/page_scripts.h"
#include "collect_rules.h"
#include "log.h"
#include "sidecar/sidecar.h"
#include "tabs/tabs.h"
#include "view_roles.h"

namespace qb {

namespace {

// Whatever the view loads, the script goes in again: the engine forgets a view's own
// document-start scripts after some navigations, and a page the shop redirects to (or the real
// page behind a verification wall) must be read all the same. The rules are the collection's
// in progress, not those of the collection that made the view.
void inject_collector_script(App& app, const std::string& url) {
    if (!is_web_address(url)) return;
    const Json rules = app.collect.collection.with([](const Collection& c) { return c.rules; });
    log_if_failed("采集脚本没有放进网页",
                  app.shell.run_script(labels::collector, collector_prelude(rules) + page_script(app, "collector-inject.js")));
}

ViewHandlers collector_handlers(App& app) {
    ViewHandlers handlers = app.events.view_rules(std::string(labels::collector));
    handlers.load = [&app](bool started, const std::string& url) {
        if (!started) inject_collector_script(app, url);
    };
    return handlers;
}

void reveal_collector(App& app) {
    if (!app.shell.view_exists(labels::collector)) return;
    app.tabs.model.with([](TabsModel& m) { m.request_attention(labels::collector); });
    refresh(app, false);
}

Json bridge_collector_open(App& app, const Args& args) {
    const std::string url = args.text("url");
    const std::string nonce = args.text("nonce");
    const bool visible = args.boolean("visible");
    throw_if_failed(open_collector(app, url, nonce, visible, Json::object()));
    return nullptr;
}

void collector_report(App& app, const Args& args, CommandReply reply) {
    args.text("nonce"); // required; the page always holds "current", the host knows the real one
    const Json& payload = args.value("payload");
    enum class Outcome { Ended, OtherSite, Send } outcome = Outcome::Ended;
    std::string nonce;
    // One look at the collection: the address checked and the nonce sent belong together.
    app.collect.collection.with([&](Collection& c) {
        if (!c.nonce) return;
        if (report_from_other_site(payload, c.address.value_or(""))) {
            outcome = Outcome::OtherSite;
            return;
        }
        outcome = Outcome::Send;
        nonce = *c.nonce;
        if (report_finishes_collection(payload)) c.nonce.reset();
    });
    if (outcome == Outcome::Ended) throw CommandError("这次采集已经结束");
    if (outcome == Outcome::OtherSite) throw CommandError("不是当前要采集的页面");
    sidecar_send(app, "POST", "/collect/report", Json{{"nonce", nonce}, {"page", payload}}, std::move(reply));
}

} // namespace

Result<void> open_collector(App& app, const std::string& url, const std::string& nonce, bool visible,
                            const Json& rules) {
    if (auto allowed = check_collector_url(url); !allowed.ok()) return allowed;
    grant_once(app, "collector");
    app.collect.collection.set({nonce, url, rules.is_null() ? Json::object() : rules});
    const Result<void> shown = app.shell.view_exists(labels::collector)
                                   ? app.shell.navigate(labels::collector, url)
                                   : add_tab_view(app, std::string(labels::collector), url, collector_handlers(app));
    if (!shown.ok()) return shown;
    reveal_system_tab(app, labels::collector, visible);
    return {};
}

void register_collector_commands(App& app) {
    app.commands["bridge_collector_open"] = {CommandKind::Waits, bridge_collector_open};
    app.commands["collector_report"] = answers_later(collector_report);
}

bool handle_collector_event(App& app, const Json& event) {
    if (auto member = event.find("collector"); member != event.end()) {
        const PageWindowOpen open = collector_open_from_event(*member);
        log_if_failed("采集窗口打开失败",
                      open_collector(app, open.url, open.nonce, open.visible, open.rules.value_or(Json::object())));
        return true;
    }
    if (event.contains("collectorReveal")) reveal_collector(app);
    return false;
}

} // namespace qb
