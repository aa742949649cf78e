// What the assistant does in tabs: lists them, reads a page, clicks, points, scrolls and
// navigates, waiting for a page the action made load; and the page loads it waits on.

#include "assistant/assistant.h"

#include "agent_rules.h"
#include "app.h"
#include "popup_rules.h"
#include "tabs/tabs.h"
#include "tabs_model.h"
#include "url.h"
#include "view_roles.h"

#include <algorithm>

namespace qb {

using namespace std::chrono_literals;

// ---- page loads -------------------------------------------------------------------------

void tracker_page_load(App& app, const std::string& label, bool finished) {
    app.assistant.loads.update(label, finished);
    if (finished) rearm_session(app, label);
}

LoadCount load_count(App& app, std::string_view label) {
    return app.assistant.loads.get(label);
}

// Returns nothing on a timeout, so callers carry on with whatever the page shows. With need_new,
// an idle tab is not enough: if `before` is 3, it waits until 4 loads have finished and none is
// running. That matters right after a navigation, when the load may not have started yet.
void wait_for_load(App& app, const std::string& tab_id, std::uint64_t before, bool need_new,
                   std::chrono::milliseconds limit) {
    app.assistant.loads.wait_until(tab_id, std::chrono::steady_clock::now() + limit, [&](const LoadCount& now) {
        return !now.loading && (!need_new || now.finished > before);
    });
}

namespace {

// ---- reading and acting -------------------------------------------------------------------

Json page_info(App& app, const std::string& tab_id) {
    // The action has already happened by the time this runs, so a page that cannot answer costs
    // only the title; the address then comes from the view.
    try {
        return run_page_op(app, 5s, tab_id, "info", Json::object());
    } catch (const CommandError&) {
        return Json{{"url", app.shell.view_url(tab_id).value_or("")}, {"title", ""}};
    }
}

// Works on a copy of the model. The main tab comes first, then the others in tab order without the
// collapsed ones.
Json bridge_agent_tabs(App& app, const Args&) {
    const TabsModel model = app.tabs.model.get();
    std::vector<std::string> ids{std::string(labels::main)};
    for (const std::string& id : model.order)
        if (id != labels::main &&
            std::find(model.collapsed.begin(), model.collapsed.end(), id) == model.collapsed.end())
            ids.push_back(id);
    Json tabs = Json::array();
    for (const std::string& id : ids) {
        // Stays null in the answer when the tab has no known address.
        Json url;
        if (id == labels::main) {
            if (auto address = app.shell.view_url(labels::main)) url = *address;
        } else if (const TabInfo* info = model.info(id); info && info->url) {
            url = *info->url;
        }
        tabs.push_back(Json{{"tabId", id},
                            {"kind", agent_tab_kind_name(id)},
                            {"title", model.display_title(id)},
                            {"url", url},
                            {"visible", model.is_shown(id)},
                            {"operable", is_operable(app, id)}});
    }
    // Listed so that the assistant knows it is there, but marked as not operable and given no
    // address.
    if (app.shell.view_exists(labels::whatsapp))
        tabs.push_back(Json{{"tabId", "whatsapp"},
                            {"kind", "whatsapp"},
                            {"title", "WhatsApp"},
                            {"url", nullptr},
                            {"visible", false},
                            {"operable", false}});
    const std::string active = model.focused_tab();
    // With no focused tab, the main tab counts as the active one.
    return Json{{"tabs", std::move(tabs)},
                {"activeTabId", active.empty() ? std::string(labels::main) : active}};
}

Json bridge_agent_read(App& app, const Args& args) {
    const ReadLimits limits = agent_read_limits(args.value("opts"));
    return run_page_op(app, 15s, args.text("tabId"), "read",
                       Json{{"maxText", limits.max_text}, {"maxLinks", limits.max_links}});
}

// None for text that does not parse or has a scheme other than the web ones. None never equals a
// site's origin, so such an address is not taken for the site's own.
std::optional<std::string> origin_of(std::string_view address) {
    const std::optional<Url> url = parse_url(address);
    if (!url || !is_web_scheme(*url)) return std::nullopt;
    return url_origin(*url);
}

// A link the assistant is about to follow. In "main" only the connected site's own pages
// count, and they count even on a loopback address (a site may be connected there), which the
// address rules of web tabs refuse.
void check_link(App& app, const std::string& tab_id, const std::string& href) {
    const std::optional<std::string> site = app.site.origin.get();
    const bool on_site = site && origin_of(href) == *site;
    if (tab_id == labels::main && on_site) return;
    // In the main tab a link off the site fails either way: with the address rules' own error if
    // they refuse it, else with the hint to use navigate. In other tabs an accepted link passes.
    const TabUrlCheck check = check_tab_url(href);
    if (!check.accepted()) throw CommandError(check.error);
    if (tab_id == labels::main) throw CommandError("这是外部网址，请用 navigate 在网页标签里打开");
}

// Works in two page calls: click_check reports the element's link, which is checked before
// click_do acts on it. Then it waits for word of a navigation, for the load to start and for it to
// end, each with its own limit. Running out of time in these waits is no error; the answer then
// describes the page as it stands.
Json click(App& app, const std::string& tab_id, const std::string& id) {
    const Json checked = run_page_op(app, 6s, tab_id, "click_check", Json{{"id", id}});
    if (checked.is_object() && checked.contains("href") && checked["href"].is_string() &&
        !checked["href"].get<std::string>().empty())
        check_link(app, tab_id, checked["href"].get<std::string>());
    // Taken before the click, so that a load the click starts always shows as a higher count.
    const LoadCount before = load_count(app, tab_id);
    // After clicking, the page says whether the click began a navigation of the page (a link
    // followed, a form sent); one that navigated away may be gone before its word arrives, and
    // then the engine's load start says it.
    const ExpectedReport word = expect_report(app, tab_id);
    // The expected report was registered first, because the page may answer under its nonce before
    // this call returns. If the call fails, the registration is removed before the error goes on.
    try {
        run_page_op(app, 8s, tab_id, "click_do", Json{{"id", id}, {"then", word.nonce}});
    } catch (const CommandError&) {
        forget_report(app, word.nonce);
        throw;
    }
    bool navigating = false;
    const auto answer_deadline = std::chrono::steady_clock::now() + app.assistant.click_answer_limit;
    while (std::chrono::steady_clock::now() < answer_deadline) {
        // This short wait also paces the loop: the page's word and the load count are looked at in
        // turn, about every 5 ms.
        if (std::optional<Json> answer = word.slot->wait_for(5ms)) {
            // Any answer ends the waiting. A failed one, or one without a boolean "navigating",
            // counts as no navigation.
            const PageReply said = interpret_page_reply(*answer);
            if (said.ok && said.data.is_object())
                if (auto it = said.data.find("navigating"); it != said.data.end() && it->is_boolean())
                    navigating = it->get<bool>();
            break;
        }
        if (load_count(app, tab_id).started > before.started) {
            navigating = true;
            break;
        }
    }
    forget_report(app, word.nonce);
    if (navigating) {
        // The page's word can arrive before the engine reports the load, when the tab still looks
        // idle. If 4 loads had started before the click, this waits for a fifth; should none come
        // within the limit, there is no load to wait for.
        const LoadCount started = app.assistant.loads.wait_until(
            tab_id, std::chrono::steady_clock::now() + app.assistant.load_start_limit,
            [&](const LoadCount& now) { return now.started > before.started; });
        // The start is already known here, so an idle tab means the load has ended and no higher
        // finished count is needed.
        if (started.started > before.started)
            wait_for_load(app, tab_id, before.finished, false, app.assistant.click_load_limit);
    }
    return agent_action_result(page_info(app, tab_id));
}

// Sends the main tab only to the connected site, and other tabs to what the address rules accept.
// It then waits for a newly finished load; when the limit passes first, it still answers with the
// page's current state.
Json navigate(App& app, const std::string& tab_id, const Json& target) {
    const std::string address = target.is_string() ? target.get<std::string>() : std::string();
    const std::optional<std::string> site = app.site.origin.get();
    const bool on_site = site && origin_of(address) == *site;
    std::string url;
    if (tab_id == labels::main && on_site) {
        // on_site holds only if origin_of could parse this address, so the result has a value.
        url = url_href(*parse_url(address)); // the site's own pages, loopback ones included
    } else {
        const TabUrlCheck check = check_tab_url(address);
        if (!check.accepted()) throw CommandError(check.error);
        url = *check.url;
    }
    // Must be read before the navigation starts: a quick load could otherwise finish first and the
    // wait below would run to its limit.
    const std::uint64_t before = load_count(app, tab_id).finished;
    if (tab_id == labels::main) {
        // Reached by addresses that passed the rules but lie outside the site; refused ones have
        // already thrown their own error.
        if (!on_site) throw CommandError("“后台”标签只能打开本站页面，其他网址请在网页标签里打开");
        if (!app.shell.view_exists(labels::main)) throw CommandError("找不到主窗口");
        throw_if_failed(app.shell.navigate(labels::main, url));
    } else {
        navigate_tab(app, tab_id, url);
    }
    wait_for_load(app, tab_id, before, true, app.assistant.navigate_load_limit);
    return agent_action_result(page_info(app, tab_id));
}

// Refuses while the session is paused on this very tab; a pause on another tab does not count.
// Then it picks the handler by the action's "type".
Json bridge_agent_act(App& app, const Args& args) {
    const std::string tab_id = args.text("tabId");
    const bool paused = app.assistant.session.with(
        [&](const std::optional<AgentSession>& s) { return s && s->tab_id == tab_id && s->paused; });
    if (paused) throw CommandError("助手已暂停（检测到你在操作页面），请先点“继续”");
    resolve_agent_tab(app, tab_id);
    const Json& action = args.value("action");
    // Gives null for a missing member or an action that is not an object, so a malformed action
    // has an empty kind and ends in the error at the bottom.
    const auto member = [&](const char* name) -> Json {
        return action.is_object() && action.contains(name) ? action[name] : Json();
    };
    const std::string id = agent_element_id(member("id"));
    const Json type = member("type");
    const std::string kind = type.is_string() ? type.get<std::string>() : std::string();
    if (kind == "click") return click(app, tab_id, id);
    if (kind == "point")
        return agent_action_result(run_page_op(
            app, 8s, tab_id, "point", Json{{"id", id}, {"label", agent_point_label(member("label"))}}));
    if (kind == "scroll") {
        const std::optional<double> dy = agent_scroll_distance(member("dy"));
        if (!dy) throw CommandError("滚动距离不对");
        return agent_action_result(run_page_op(app, 8s, tab_id, "scroll", Json{{"dy", *dy}}));
    }
    if (kind == "scroll_to")
        return agent_action_result(run_page_op(app, 8s, tab_id, "scroll_to", Json{{"id", id}}));
    if (kind == "navigate") return navigate(app, tab_id, member("url"));
    throw CommandError("助手不能做这个操作");
}

Json bridge_agent_dock(App& app, const Args& args) {
    return Json{{"open", set_dock(app, args.optional_boolean("open"))}};
}

} // namespace

void register_session_commands(App& app);

// Fills the command table; the kind given with each handler decides how it is run. The session
// commands are added by the last call, so start-up needs only this one.
void register_assistant_commands(App& app) {
    app.commands["bridge_agent_dock"] = {CommandKind::Quick, bridge_agent_dock};
    app.commands["bridge_agent_tabs"] = {CommandKind::Quick, bridge_agent_tabs};
    // Reading and acting wait for the page (seconds, at most 20): on threads of their own, so
    // a slow page never holds the pool that sidecar requests and dialogs share.
    app.commands["bridge_agent_read"] = {CommandKind::Long, bridge_agent_read};
    app.commands["bridge_agent_act"] = {CommandKind::Long, bridge_agent_act};
    app.commands["agent_report"] = {
        CommandKind::Quick, [](App& a, const Args& args) {
            // The caller's label goes along with the report, and a missing nonce is passed on as
            // empty text.
            agent_report(a, args.caller(), args.optional_text("nonce").value_or(""), args.value("payload"));
            return Json();
        }};
    register_session_commands(app);
}

} // namespace qb
