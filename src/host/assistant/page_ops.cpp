// The page-script protocol: which tabs the assistant may touch, one operation of the script
// evaluated in a tab's page with a fresh nonce, and the page's report coming back.

#include "assistant/assistant.h"

#include "agent_rules.h"
#include "app.h"
#include "child_process.h"
#include "popup_rules.h"
#include "random_token.h"
#include "tabs_model.h"
#include "text_file.h"
#include "url.h"
#include "view_roles.h"

#include <algorithm>

namespace qb {

// The first report wins: a filled slot keeps its reply unchanged, so the value the waiting
// operation reads cannot be swapped afterwards.
bool ReplySlot::put(Json payload) {
    {
        std::lock_guard lock(m_mutex);
        if (m_reply) return false;
        m_reply = std::move(payload);
    }
    // Notified once the lock is released, so the woken waiter can take the mutex at once.
    m_arrived.notify_all();
    return true;
}

std::optional<Json> ReplySlot::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so a report that came before the wait began is
    // returned at once, and a spurious wake does not end the wait early. After a timeout m_reply
    // is still empty, and that empty value is the answer.
    m_arrived.wait_for(lock, limit, [&] { return m_reply.has_value(); });
    return m_reply;
}

// Judges the tab by what it shows at the moment of the call, so the answer can change with the
// next navigation. A view without an address, or with one that does not parse or is not a web
// address, is refused.
bool is_operable(App& app, std::string_view tab_id) {
    const std::optional<TabKind> kind = tab_kind(tab_id);
    if (kind != TabKind::Main && kind != TabKind::Web) return false;
    if (!app.shell.view_exists(tab_id)) return false;
    const std::optional<std::string> address = app.shell.view_url(tab_id);
    if (!address) return false;
    const std::optional<Url> url = parse_url(*address);
    if (!url || !is_web_scheme(*url)) return false;
    if (kind == TabKind::Web) return !is_linkedin(*address);
    const std::optional<std::string> site = app.site.origin.get();
    // Only the origin is compared, so the path does not matter. With no site connected the main
    // tab is refused.
    return site && url_origin(*url) == *site;
}

// The order of the checks decides the message: is_operable is also false for a view that does not
// exist, so that case is tested first to get its own text.
void resolve_agent_tab(App& app, std::string_view tab_id) {
    if (!agent_may_use_kind(tab_id)) throw CommandError("助手只能操作“后台”标签和普通网页标签");
    if (!app.shell.view_exists(tab_id)) throw CommandError("找不到这个标签（可能已经关了，或还没打开网页）");
    if (!is_operable(app, tab_id))
        throw CommandError(tab_id == labels::main ? "“后台”标签现在不是网站后台页面"
                                                  : "这个标签现在不能操作");
}

namespace {

std::string load_script(App& app) {
    std::string script = page_script(app, "agent-inject.js");
    // Stops before run_page_op lists its nonce, so there is no pending entry to take back.
    if (script.empty()) throw CommandError("助手脚本缺失，请重新安装工作台");
    return script;
}

// Web tabs may answer only once the assistant has worked in one; the grant names the views.
void grant_reports_from_web_tabs(App& app) {
    grant_once(app, "agent-report");
}

} // namespace

// The entry is listed before the nonce is handed out, so a report quoting it finds its slot
// however early it comes. Answering does not remove the entry: the caller has to call
// forget_report when its wait is over.
ExpectedReport expect_report(App& app, const std::string& tab_id) {
    ExpectedReport expected{random_token(), std::make_shared<ReplySlot>()};
    app.assistant.pending.with([&](std::vector<PendingReply>& list) {
        list.push_back({expected.slot, expected.nonce, tab_id});
    });
    return expected;
}

void forget_report(App& app, const std::string& nonce) {
    app.assistant.pending.with([&](std::vector<PendingReply>& list) {
        // An unknown nonce removes nothing, so forgetting twice has no effect.
        std::erase_if(list, [&](const PendingReply& p) { return p.nonce == nonce; });
    });
}

// `limit` covers only the wait for the report, not the time run_script takes. A refused tab, a
// script that did not run, a timeout and an error told by the page all reach the caller as
// CommandError.
Json run_page_op(App& app, std::chrono::milliseconds limit, const std::string& tab_id, std::string_view op,
                 const Json& args) {
    resolve_agent_tab(app, tab_id);
    if (is_web_id(tab_id)) grant_reports_from_web_tabs(app);
    const std::string script = load_script(app);

    // From the secure random source: a nonce made from the clock could repeat between two
    // operations started together, and the first to finish would take the other's entry.
    const std::string nonce = random_token();
    auto slot = std::make_shared<ReplySlot>();
    // Listed before the script runs: the page may answer before run_script returns, and
    // agent_report would refuse a nonce it cannot find.
    app.assistant.pending.with([&](std::vector<PendingReply>& list) {
        list.push_back({slot, nonce, tab_id});
    });

    std::optional<Json> reply;
    if (auto ran = app.shell.run_script(tab_id, page_op_script(script, page_request(nonce, op, args))); !ran.ok()) {
        // No answer will be waited for, so the entry goes before the throw; left behind, it would
        // stay counted by pending_page_ops.
        forget_report(app, nonce);
        throw CommandError(ran.failure());
    }
    reply = slot->wait_for(limit);
    // Done after an answer and after a timeout alike. A late answer then finds no entry and is
    // refused by agent_report.
    forget_report(app, nonce);
    if (!reply) throw CommandError("页面没有响应（可能还在加载），请稍后再试");
    PageReply result = interpret_page_reply(*reply);
    if (!result.ok) throw CommandError(result.error);
    return std::move(result.data);
}

std::size_t pending_page_ops(App& app) {
    return app.assistant.pending.with([](const std::vector<PendingReply>& list) { return list.size(); });
}

// The nonce is looked up among the waiting operations first; only one not found there can be the
// session's interrupt. A known nonce from the wrong view throws without filling the slot, so the
// right view can still answer.
void agent_report(App& app, const std::string& label, const std::string& nonce, const Json& payload) {
    enum class Found { None, WrongView, Taken };
    const Found found = app.assistant.pending.with([&](std::vector<PendingReply>& list) {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const PendingReply& p) { return p.nonce == nonce; });
        if (it == list.end()) return Found::None;
        if (it->label != label) return Found::WrongView;
        // Locks are taken in the order list, then slot. wait_for holds the slot's lock without
        // asking for the list's, so the two cannot deadlock.
        it->slot->put(payload); // a second answer to the same request is dropped
        return Found::Taken;
    });
    if (found == Found::Taken) return;
    if (found == Found::WrongView) throw CommandError("回报无效");

    const bool interrupt = payload.is_object() && payload.contains("event") && payload["event"].is_string() &&
                           payload["event"].get<std::string>() == "user_interrupt";
    // An empty nonce is refused before it is compared with the session's.
    if (!interrupt || nonce.empty()) throw CommandError("回报无效");
    enum class Session { NoMatch, AlreadyPaused, NowPaused };
    // Tested and set in one hold of the lock: of two interrupts arriving together one gets
    // NowPaused and sends the event, the other gets AlreadyPaused and returns quietly.
    const Session state = app.assistant.session.with([&](std::optional<AgentSession>& s) {
        if (!s || s->nonce != nonce || s->tab_id != label) return Session::NoMatch;
        if (s->paused) return Session::AlreadyPaused;
        s->paused = true;
        return Session::NowPaused;
    });
    if (state == Session::NoMatch) throw CommandError("回报无效");
    if (state == Session::NowPaused)
        emit_agent_event(app, Json{{"type", "user_interrupt"}, {"tabId", label}});
}

} // namespace qb
