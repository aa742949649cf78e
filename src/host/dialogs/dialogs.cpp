// Page dialogs in the tab's pane: the view handlers that show them, silencing a site that
// asks in a loop, a site's sign-in with its remembered password, and the answer command.

#include "dialogs/dialogs.h"
#include "dialogs/closing.h"

#include "app.h"
#include "json.h"
#include "log.h"
#include "tabs/tabs.h"
#include "url.h"
#include "view_roles.h"

#include <chrono>

namespace qb {

namespace {

using Clock = std::chrono::steady_clock;
// A second dialog of the same site this soon after the last one ended may be a loop.
constexpr auto loop_window = std::chrono::seconds(5);
// A sign-in asked again this soon after an answer for the same realm: the answer was refused.
constexpr auto refused_window = std::chrono::seconds(20);
constexpr std::size_t message_max_chars = 4000;

std::optional<std::string> tab_of_label(const std::string& label) {
    if (label == labels::whatsapp) return std::string(labels::main);
    if (tab_kind(label)) return label;
    return std::nullopt;
}

std::string origin_of(const std::string& url) {
    const auto parsed = parse_url(url);
    return parsed ? url_origin(*parsed) : url;
}

bool silenceable(PageDialogKind kind) {
    return kind == PageDialogKind::Alert || kind == PageDialogKind::Confirm || kind == PageDialogKind::Prompt;
}

void show_dialog(App& app, TabDialog dialog) {
    if (!app.dialogs.open.with([&](const auto& open) { return open.contains(dialog.id); }))
        return; // over already
    const std::string tab = dialog.tab;
    const std::uint64_t id = dialog.id;
    const auto strip = app.tabs.model.with([&](TabsModel& m) -> std::optional<std::string> {
        m.dialogs.push_back(std::move(dialog));
        if (!m.is_shown(tab)) {
            // Kept until the tab is shown; the tab bar marks it.
            if (is_web_id(tab)) {
                if (std::find(m.attention.begin(), m.attention.end(), tab) == m.attention.end())
                    m.attention.push_back(tab);
            } else {
                m.request_attention(tab);
            }
            return std::nullopt;
        }
        const TabDialog* first = m.dialog_of(tab);
        if (!first || first->id != id) return std::nullopt;
        return strip_of(m, tab);
    });
    refresh(app, false);
    // The keyboard goes to the card (its page puts it on the default button).
    if (strip) app.shell.post_to_ui([&app, strip = *strip] { app.shell.focus_view(strip); });
}

// Takes the dialog off the model; what was there, if anything.
std::optional<TabDialog> take_dialog(App& app, std::uint64_t id) {
    return app.tabs.model.with([&](TabsModel& m) -> std::optional<TabDialog> {
        for (auto it = m.dialogs.begin(); it != m.dialogs.end(); ++it)
            if (it->id == id) {
                TabDialog taken = std::move(*it);
                m.dialogs.erase(it);
                return taken;
            }
        return std::nullopt;
    });
}

std::optional<PageDialogAnswer> ask_sign_in(App& app, const std::string& label, TabDialog dialog,
                                            const PageDialogRequest& request) {
    const std::string key = origin_of(request.origin) + " " + request.message;
    const auto now = Clock::now();
    const std::optional<SignInTry> last =
        app.dialogs.sign_in.with([&](auto& tries) -> std::optional<SignInTry> {
            auto it = tries.find(label);
            if (it == tries.end() || it->second.key != key || now - it->second.at > refused_window)
                return std::nullopt;
            return it->second;
        });
    if (last) {
        // One try per answer: the site refused the last one, so the person is asked again.
        dialog.retry = true;
        dialog.default_text = last->user;
        show_dialog(app, std::move(dialog));
        return std::nullopt;
    }
    // A remembered name and password are tried once without asking.
    app.shell.run_in_background([&app, label, key, dialog = std::move(dialog)]() mutable {
        const auto read = app.shell.read_credential(site_login_service, key);
        if (read && *read) {
            const Json saved = Json::parse(**read, nullptr, false);
            if (saved.is_object() && saved.value("user", Json()).is_string() &&
                saved.value("password", Json()).is_string()) {
                const std::string user = saved["user"].get<std::string>();
                app.dialogs.sign_in.with([&](auto& tries) { tries[label] = {key, Clock::now(), user}; });
                app.shell.answer_dialog(label, dialog.id,
                                        {true, {}, user, saved["password"].get<std::string>()});
                return;
            }
        }
        app.shell.post_to_ui(
            [&app, dialog = std::move(dialog)]() mutable { show_dialog(app, std::move(dialog)); });
    });
    return std::nullopt;
}

std::optional<PageDialogAnswer> on_dialog(App& app, const std::string& label, const std::string& tab,
                                          std::uint64_t id, const PageDialogRequest& request) {
    const std::string origin = origin_of(request.origin);
    bool offer_silence = false;
    if (silenceable(request.kind)) {
        const bool silenced = app.dialogs.tabs.with([&](auto& tabs) {
            TabDialogMemory& memory = tabs[tab];
            if (memory.silenced.contains(origin)) return true;
            offer_silence = memory.last_origin == origin && Clock::now() - memory.last_end < loop_window;
            return false;
        });
        // Alert: OK; confirm: no; prompt: cancelled.
        if (silenced) return PageDialogAnswer{request.kind == PageDialogKind::Alert, {}, {}, {}};
    }
    app.dialogs.open.with([&](auto& open) {
        open[id] = {label, tab, origin,
                    request.kind == PageDialogKind::SignIn ? origin + " " + request.message : std::string()};
    });
    TabDialog dialog;
    dialog.id = id;
    dialog.tab = tab;
    dialog.label = label;
    dialog.kind = request.kind;
    dialog.origin = dialog_origin_shown(origin);
    dialog.message = utf8_prefix(request.message, message_max_chars);
    dialog.default_text = utf8_prefix(request.default_text, message_max_chars);
    dialog.offer_silence = offer_silence;
    if (request.kind == PageDialogKind::SignIn) return ask_sign_in(app, label, std::move(dialog), request);
    show_dialog(app, std::move(dialog));
    return std::nullopt;
}

void on_dialog_ended(App& app, std::uint64_t id) {
    const std::optional<OpenPageDialog> ended =
        app.dialogs.open.with([&](auto& open) -> std::optional<OpenPageDialog> {
            auto it = open.find(id);
            if (it == open.end()) return std::nullopt;
            OpenPageDialog taken = std::move(it->second);
            open.erase(it);
            return taken;
        });
    if (ended)
        app.dialogs.tabs.with([&](auto& tabs) {
            TabDialogMemory& memory = tabs[ended->tab];
            memory.last_origin = ended->origin;
            memory.last_end = Clock::now();
        });
    if (!take_dialog(app, id)) return;
    refresh(app, false);
}

// The user's proxy wants a sign-in (the connection guard says so once per answer): asked in
// the focused tab, whose page failed to load through it. Ids far from the pages' own.
void on_proxy_sign_in(App& app, const std::string& proxy, bool refused) {
    static std::uint64_t asked = 0; // window thread only
    const std::string tab = app.tabs.model.with([](const TabsModel& m) { return m.focused_tab(); });
    if (!is_web_id(tab) && tab != labels::main) return;
    const std::uint64_t id = (std::uint64_t{1} << 62) + ++asked;
    if (app.dialogs.proxy_dialog.with([&](std::uint64_t& open) { return std::exchange(open, open ? open : id) != 0; }))
        return; // already asking
    TabDialog dialog;
    dialog.id = id;
    dialog.tab = tab;
    dialog.label = tab;
    dialog.kind = PageDialogKind::SignIn;
    dialog.origin = "代理服务器 " + proxy;
    dialog.message = "上网代理";
    dialog.retry = refused;
    app.dialogs.open.with([&](auto& open) { open[id] = {tab, tab, dialog.origin, {}}; });
    show_dialog(app, std::move(dialog));
}

// The person answered the proxy's question: the guard signs in from the next connection on
// and the tab loads again.
void answer_proxy_sign_in(App& app, const TabDialog& dialog, const PageDialogAnswer& answer) {
    app.dialogs.proxy_dialog.with([](std::uint64_t& open) { open = 0; });
    app.dialogs.open.with([&](auto& open) { open.erase(dialog.id); });
    if (!answer.ok) return;
    app.shell.set_proxy_login(answer.user, answer.password);
    if (app.shell.view_exists(dialog.label))
        log_if_failed("登录后重新加载没有开始", app.shell.history(dialog.label, HistoryAction::Reload));
}

} // namespace

void add_dialog_handlers(App& app, const std::string& label, ViewHandlers& handlers) {
    const std::optional<std::string> tab = tab_of_label(label);
    if (!tab) return;
    handlers.dialog = [&app, label, tab = *tab](std::uint64_t id, const PageDialogRequest& request) {
        return on_dialog(app, label, tab, id, request);
    };
    handlers.dialog_ended = [&app](std::uint64_t id) { on_dialog_ended(app, id); };
    // Silenced sites speak again once the view goes to another site.
    handlers.navigation = [&app, tab = *tab,
                           next = std::move(handlers.navigation)](const NavigationRequest& request) {
        const bool allowed = !next || next(request);
        if (allowed) {
            const std::string origin = origin_of(request.url);
            app.dialogs.tabs.with([&](auto& tabs) {
                auto it = tabs.find(tab);
                if (it == tabs.end()) return;
                std::erase_if(it->second.silenced, [&](const std::string& s) { return s != origin; });
            });
        }
        return allowed;
    };
    add_close_handler(app, label, handlers);
}

bool focus_dialog_instead(App& app, const std::string& tab) {
    const auto strip = app.tabs.model.with(
        [&](const TabsModel& m) { return m.dialog_of(tab) ? strip_of(m, tab) : std::nullopt; });
    if (!strip) return false;
    app.shell.post_to_ui([&app, strip = *strip] { app.shell.focus_view(strip); });
    return true;
}

namespace {

Json tabs_dialog_answer(App& app, const Args& args) {
    const std::string tab = args.text("id");
    const double number = args.number("dialog");
    const bool ok = args.boolean("ok");
    const std::optional<TabDialog> dialog =
        app.tabs.model.with([&](TabsModel& m) -> std::optional<TabDialog> {
            for (const TabDialog& d : m.dialogs)
                if (d.tab == tab && static_cast<double>(d.id) == number) return d;
            return std::nullopt;
        });
    if (!dialog) return nullptr; // answered already, or its page is gone
    PageDialogAnswer answer;
    answer.ok = ok;
    if (dialog->kind == PageDialogKind::Prompt && ok) answer.text = args.optional_text("text").value_or("");
    if (dialog->kind == PageDialogKind::SignIn && ok) {
        answer.user = args.optional_text("user").value_or("");
        answer.password = args.optional_text("password").value_or("");
    }
    // Hidden at once.
    take_dialog(app, dialog->id);
    if (dialog->id == app.dialogs.proxy_dialog.with([](const std::uint64_t& open) { return open; })) {
        answer_proxy_sign_in(app, *dialog, answer);
        refresh(app, false);
        return nullptr;
    }
    const OpenPageDialog open = app.dialogs.open.with(
        [&](auto& o) { return o.count(dialog->id) ? o[dialog->id] : OpenPageDialog{}; });
    if (args.optional_boolean("silence").value_or(false) && silenceable(dialog->kind) && !open.origin.empty())
        app.dialogs.tabs.with([&](auto& tabs) { tabs[tab].silenced.insert(open.origin); });
    if (dialog->kind == PageDialogKind::SignIn && ok && !open.sign_in.empty()) {
        const std::string label = dialog->label;
        app.dialogs.sign_in.with([&](auto& tries) {
            tries[label] = {open.sign_in, Clock::now(), answer.user};
        });
        // Kept only when the person asked: in the system's credential store.
        if (args.optional_boolean("remember").value_or(false)) {
            const Json secret{{"user", answer.user}, {"password", answer.password}};
            app.shell.run_in_background([&app, key = open.sign_in, text = secret.dump()] {
                log_if_failed("网站登录没有记住", app.shell.write_credential(site_login_service, key, text));
            });
        }
    }
    if (dialog->kind == PageDialogKind::Leave && !ok) person_stayed(app, *dialog);
    app.shell.answer_dialog(dialog->label, dialog->id, std::move(answer));
    refresh(app, false);
    // The keyboard goes back to the page.
    if (app.shell.view_exists(dialog->label)) app.shell.focus_view(dialog->label);
    return nullptr;
}

} // namespace

void register_dialog_commands(App& app) {
    app.commands["tabs_dialog_answer"] = {CommandKind::Quick, tabs_dialog_answer};
    app.shell.set_proxy_sign_in_handler([&app](std::string proxy, bool refused) {
        app.shell.post_to_ui([&app, proxy = std::move(proxy), refused] { on_proxy_sign_in(app, proxy, refused); });
    });
}

} // namespace qb
