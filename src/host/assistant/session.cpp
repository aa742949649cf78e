// The assistant's session: the tab it works in, the status shown there, and the pause the
// user starts by touching that page.

#include "assistant/assistant.h"

#include "agent_rules.h"
#include "app.h"
#include "log.h"
#include "random_token.h"

namespace qb {

namespace {

using namespace std::chrono_literals;

// Works on a tab id alone and leaves the stored session untouched; the callers take the session
// out first, so an interrupt arriving during this wait matches nothing.
void switch_off(App& app, const std::string& tab_id) {
    try {
        run_page_op(app, 5s, tab_id, "session", Json{{"on", false}});
    } catch (const CommandError&) {
        // A closed tab or a page that does not answer: the session is gone all the same.
    }
}

// The session's nonce travels as an argument, apart from the nonce run_page_op makes for the
// request: the page quotes it later, when no operation is waiting.
Json session_on_args(const AgentSession& s) {
    return Json{{"on", true}, {"paused", s.paused}, {"status", s.status}, {"interruptNonce", s.nonce}};
}

// Moving the session to another tab can wait 5 s for the old page and then 8 s for the new one, 13
// s in all.
Json bridge_agent_session(App& app, const Args& args) {
    const std::string tab_id = args.text("tabId");
    const bool on = args.boolean("on");
    const std::string status = agent_status_text(args.value("status"));

    std::optional<AgentSession> old = app.assistant.session.take();
    if (!on) {
        if (old) switch_off(app, old->tab_id);
        return Json{{"ok", true}};
    }
    try {
        resolve_agent_tab(app, tab_id);
    } catch (const CommandError&) {
        // The old page has not been told anything yet, so its session goes back as it was, pause
        // included. A session that another call stored meanwhile is kept instead.
        app.assistant.session.with([&](std::optional<AgentSession>& s) {
            if (!s) s = std::move(old);
        });
        throw;
    }
    std::string nonce;
    if (old && old->tab_id == tab_id) {
        nonce = old->nonce; // a page script armed earlier stays valid
    } else {
        if (old) switch_off(app, old->tab_id);
        nonce = random_token();
    }
    // Starts unpaused even when the same tab was paused, so switching on again is what lifts a
    // pause.
    const AgentSession session{tab_id, nonce, status, false};
    // Stored before the page is told, so an interrupt sent while the operation still waits already
    // finds its session.
    app.assistant.session.set(session);
    try {
        run_page_op(app, 8s, tab_id, "session", session_on_args(session));
    } catch (const CommandError&) {
        // Another call may have replaced the session during the wait; one with a different nonce
        // or tab is left alone.
        app.assistant.session.with([&](std::optional<AgentSession>& s) {
            if (s && s->nonce == nonce && s->tab_id == tab_id) s.reset();
        });
        throw;
    }
    return Json{{"ok", true}};
}

} // namespace

void end_session(App& app) {
    if (std::optional<AgentSession> old = app.assistant.session.take()) switch_off(app, old->tab_id);
}

void rearm_session(App& app, const std::string& tab_id) {
    const std::optional<AgentSession> session = app.assistant.session.get();
    if (!session || session->tab_id != tab_id) return;
    // The arguments are built from a copy before the task starts. They carry the pause along, so a
    // page reloaded while paused comes back paused.
    app.shell.run_long([&app, tab_id, args = session_on_args(*session)] {
        try {
            run_page_op(app, 8s, tab_id, "session", args);
        } catch (const CommandError& e) {
            log_workbench(std::string("助手没能在重新载入的页面里恢复：") + e.what());
        }
    });
}

void register_session_commands(App& app) {
    app.commands["bridge_agent_session"] = {CommandKind::Long, bridge_agent_session};
}

} // namespace qb
