#pragma once

// An in-memory shell for host tests: records every view, bound, navigation and event, and
// lets a test play the pages (invoke commands, fire page events) without a window.
// Tasks posted to the UI thread wait in a queue until the test drains it.

#include "shell.h"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <set>

namespace qb {

struct FakeView {
    std::string label;
    std::string url;
    Rect bounds;
    ViewHandlers handlers;
    std::vector<std::string> navigations; // addresses the host sent it to
    std::vector<HistoryAction> history;
    bool raised = false;
    std::vector<std::string> scripts; // scripts run in its page, in order
    double zoom = 1.0;
    std::vector<std::pair<std::string, bool>> finds; // text and backward, in order
    int prints = 0;
};

struct PageScriptRecord {
    std::string source;
    std::vector<std::string> origins;
};

struct SentEvent {
    std::string label;
    std::string event;
    std::string payload;
};

class FakeShell final : public Shell {
  public:
    // ---- what the test controls
    std::optional<Size> window{Size{1280, 820}};
    std::optional<Failure> fail_next_create; // the next create_view fails with this
    std::optional<std::string> external_error;   // the system refuses every address with these words

    // ---- what the test reads
    std::map<std::string, FakeView, std::less<>> views;
    std::vector<SentEvent> events;
    std::vector<std::string> external; // every address handed to the system, taken or not
    std::optional<MainWindowSpec> main_window;
    bool window_visible = false;
    bool window_minimized = false;
    bool has_tray = true;                  // the desktop has a notification area
    std::optional<bool> confirm_answer;    // what the user answers a question; none = no
    std::vector<std::string> questions;    // every question asked, its text
    std::optional<ThemeChoice> theme;
    std::string window_title;
    std::vector<std::vector<MenuItem>> menus; // every menu popped up
    std::function<void(const std::string&)> menu_handler;
    std::map<std::pair<std::string, std::string>, std::string> credentials; // (service, account) -> secret
    std::optional<std::string> credential_error;                            // every store call fails, the store saying this
    std::vector<std::pair<std::string, std::string>> notifications;         // (title, body)
    std::vector<FileDialogSpec> dialogs;
    std::optional<std::string> dialog_answer; // what the user picks; none = cancel
    std::vector<MenuItem> tray;
    std::vector<std::string> held_hotkeys;                // combos another program holds
    std::map<std::string, std::function<void()>> hotkeys; // registered combos
    bool shortcut_service = false; // the desktop has its own shortcut service (a portal)
    struct SystemShortcutRequest {
        SystemShortcut shortcut;
        std::function<void(SystemShortcutStatus)> changed; // the test plays the service's answers
        std::function<void()> pressed;
    };
    std::vector<SystemShortcutRequest> system_shortcuts; // every shortcut asked of the service
    std::vector<std::string> url_schemes;
    std::optional<std::string> autostart; // the argument while enabled
    std::optional<int> quit_code;
    std::vector<std::string> ended_renderers; // views whose renderer the host ended
    struct DialogAnswerRecord {
        std::string label;
        std::uint64_t id = 0;
        PageDialogAnswer answer;
    };
    std::vector<DialogAnswerRecord> dialog_answers;     // answers the host gave later
    std::map<std::uint64_t, std::string> open_dialogs; // dialogs pages wait on, by id: the view
    std::vector<std::string> close_requests;            // views asked to run beforeunload
    // Pages with a beforeunload handler: a close request waits for the test to play the page.
    // Any other page agrees at once (on the UI queue), as a page without one does.
    std::set<std::string, std::less<>> pages_that_ask;
    std::optional<WindowState> window_state_now{WindowState{true, false, true}}; // with a main window
    std::function<void()> on_window_state;   // runs whenever the host asks for the window's state
    std::optional<std::string> focused_view; // the last view given the focus
    std::map<std::string, PageScriptRecord, std::less<>> page_scripts; // installed, by name
    std::optional<std::string> notify_error;                           // every notification fails, the service saying this
    std::optional<std::string> clipboard; // the clipboard's text; read on the UI thread (drain)
    int clipboard_reads = 0;
    // Plays the pages: called after a script was run in a view's page, and when a view is
    // about to be made (before it exists).
    std::function<void(const std::string& label, const std::string& script)> on_script;
    std::function<void(const ViewSpec& spec)> on_create_view;

    // Plays a page in `label` calling a command; runs queued UI tasks until the reply has come
    // (at most answer_limit), then returns it.
    struct Reply {
        bool ok = false;
        std::string payload; // the result's JSON text, or the failure's text
        std::string code;    // the failure's code
        Json json() const { return Json::parse(payload); }
    };
    Reply invoke(std::string_view label, std::string_view command, const Json& args = Json::object());
    std::chrono::milliseconds answer_limit{150'000};
    // The same with the argument text as a page sent it.
    Reply invoke_text(std::string_view label, std::string_view command, std::string args);
    // Runs every queued UI task, including those the tasks queue.
    void drain();
    // Runs the tasks posted with a delay so far (as if their time had come), then drains.
    // Tasks they post with a delay wait for the next call. Returns how many ran.
    std::size_t run_delayed();
    std::size_t delayed_count() const;
    // UI tasks posted and not run yet.
    std::size_t queued_count() const;
    // Pretends the page in `label` is now at `url` (as if it had navigated there itself).
    void set_page_url(std::string_view label, std::string url);
    // The delays of the tasks posted for later, in milliseconds.
    std::vector<int> delays() const;
    // Plays the engine: the view's renderer process ended; its page stops (or starts again)
    // answering. Both run queued UI tasks afterwards.
    void renderer_gone(std::string_view label, RendererEnd end);
    void set_responsive(std::string_view label, bool responsive);
    // Plays the user pressing a key while `label` has the keyboard: whether the host took
    // it. Runs queued UI tasks afterwards.
    bool press_key(std::string_view label, KeyPress key);
    // Plays the engine reporting the view's history (a page before and after the current one).
    void set_history_state(std::string_view label, bool can_go_back, bool can_go_forward);
    // Plays a page asking (alert, confirm, ..., a sign-in): the dialog's id and the answer the
    // host gave at once, if any. Runs queued UI tasks afterwards. The page's dialog ends when
    // the host answers it (ended is reported on the UI queue) or with `end_dialog`.
    struct AskedDialog {
        std::uint64_t id = 0;
        std::optional<PageDialogAnswer> answer;
    };
    AskedDialog open_dialog(std::string_view label, PageDialogRequest request);
    void end_dialog(std::string_view label, std::uint64_t id);
    // Plays the page agreeing to close after `request_close` (no leave-page question, or "leave").
    void agree_close(std::string_view label);
    std::vector<SentEvent> events_named(std::string_view event) const;
    std::optional<Json> last_payload(std::string_view label, std::string_view event) const;

    // ---- downloads: the test plays the engine
    std::string download_folder_path;               // what download_folder answers
    DownloadHandlers download_handlers;             // as the host set them
    std::vector<std::uint64_t> cancelled_downloads; // ids the host cancelled
    std::vector<std::uint64_t> resumed_downloads;   // ids the host resumed
    std::set<std::uint64_t> resumable_downloads;    // ids resume_download accepts
    std::vector<std::pair<std::string, std::string>> started_downloads; // (label, url) of start_download
    // Plays the engine offering a download: the path the host chose, or none when refused.
    // Runs queued UI tasks afterwards.
    std::optional<std::string> offer_download(const DownloadOffer& offer);
    // Plays the engine reporting a download's progress; runs queued UI tasks afterwards.
    void update_download(const DownloadUpdate& update);

    // ---- Shell
    Result<void> create_main_window(MainWindowSpec spec) override;
    bool main_window_exists() override { return main_window.has_value(); }
    std::optional<Size> window_size() override { return main_window ? window : std::nullopt; }
    void show_main_window() override { window_visible = true; }
    void hide_main_window() override { window_visible = false; }
    void minimize_main_window() override { window_minimized = true; }
    void set_window_theme(ThemeChoice choice) override { theme = choice; }
    void set_window_title(std::string_view title) override { window_title = title; }
    std::optional<WindowState> window_state() override {
        if (on_window_state) on_window_state();
        return main_window ? window_state_now : std::nullopt;
    }
    Result<void> create_view(ViewSpec spec) override;
    bool view_exists(std::string_view label) override { return views.contains(label); }
    std::vector<std::string> view_labels() override;
    std::optional<Size> view_size(std::string_view label) override;
    void set_view_bounds(std::string_view label, Rect bounds) override;
    std::optional<std::string> view_url(std::string_view label) override;
    Result<void> navigate(std::string_view label, std::string_view url) override;
    Result<void> history(std::string_view label, HistoryAction action) override;
    void close_view(std::string_view label) override;
    void answer_dialog(std::string_view label, std::uint64_t id, PageDialogAnswer answer) override;
    bool request_close(std::string_view label) override;
    void raise_view(std::string_view label) override;
    bool end_renderer(std::string_view label) override;
    void focus_view(std::string_view label) override { focused_view = std::string(label); }
    void set_zoom(std::string_view label, double factor) override {
        if (auto it = views.find(label); it != views.end()) it->second.zoom = factor;
    }
    void find_in_page(std::string_view label, std::string_view text, bool backward) override {
        if (auto it = views.find(label); it != views.end()) it->second.finds.emplace_back(text, backward);
    }
    void print_view(std::string_view label) override {
        if (auto it = views.find(label); it != views.end()) ++it->second.prints;
    }
    Result<void> run_script(std::string_view label, std::string_view script) override;
    // Answers the host gave to permission requests and held certificate loads, in order.
    struct PermissionAnswer {
        std::string label;
        std::string origin;
        PermissionFeature feature;
        bool allowed;
        bool operator==(const PermissionAnswer&) const = default;
    };
    std::vector<PermissionAnswer> permission_answers;
    std::vector<std::pair<std::string, bool>> certificate_answers; // (label, accepted)
    void answer_permission(std::string_view label, std::string_view origin, PermissionFeature feature,
                           bool allowed) override {
        permission_answers.push_back({std::string(label), std::string(origin), feature, allowed});
    }
    void answer_certificate(std::string_view label, bool accept) override {
        certificate_answers.emplace_back(std::string(label), accept);
    }
    // Plays the engine: a page in `label` asks for a permission; a certificate is refused
    // (returns whether the host held the load). Both run queued UI tasks afterwards.
    void request_permission(std::string_view label, std::string origin, PermissionFeature feature);
    bool certificate_error(std::string_view label, CertificateProblem problem);
    // Plays the page asking for full screen (or leaving it): whether the host let it.
    bool request_full_screen(std::string_view label, bool on);
    Result<void> install_page_script(std::string_view name, std::string_view source,
                                                   std::vector<std::string> origins) override;
    void set_invoke_handler(std::function<void(Invocation)> handler) override {
        m_invoke = std::move(handler);
    }
    void set_listen_check(std::function<bool(const std::string&)> check) override {
        m_listen = std::move(check);
    }
    void send_event(std::string_view label, std::string_view event, std::string_view payload) override;
    Result<void> open_external(std::string_view url) override;
    Result<void> popup_menu(std::vector<MenuItem> items) override;
    void set_menu_handler(std::function<void(const std::string&)> handler) override {
        menu_handler = std::move(handler);
    }
    // Plays the user choosing a menu item; runs queued UI tasks afterwards.
    void choose_menu_item(const std::string& id);
    Result<std::optional<std::string>> read_credential(std::string_view service, std::string_view account) override;
    Result<void> write_credential(std::string_view service, std::string_view account,
                                                std::string_view secret) override;
    Result<void> delete_credential(std::string_view service, std::string_view account) override;
    Result<void> notify(std::string_view title, std::string_view body) override;
    std::optional<std::string> file_dialog(FileDialogSpec spec) override;
    void set_download_handlers(DownloadHandlers handlers) override { download_handlers = std::move(handlers); }
    std::string download_folder() override { return download_folder_path; }
    bool cancel_download(std::uint64_t id) override;
    bool resume_download(std::uint64_t id) override;
    Result<void> start_download(std::string_view label, std::string_view url) override;
    void create_tray(std::string_view, std::vector<MenuItem> items) override { tray = std::move(items); }
    bool tray_available() override { return has_tray; }
    bool confirm(std::string_view, std::string_view text, std::string_view, std::string_view) override {
        questions.emplace_back(text);
        return confirm_answer.value_or(false);
    }
    void set_tray_item_text(std::string_view id, std::string_view text) override;
    bool register_hotkey(std::string_view combo, std::function<void()> pressed) override;
    // Recorded; without a service the answer is Unavailable at once.
    void bind_system_shortcut(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                              std::function<void()> pressed) override;
    void register_url_scheme(std::string_view scheme) override { url_schemes.emplace_back(scheme); }
    Result<void> set_autostart(bool enabled, std::string_view argument) override;
    std::optional<std::string> clipboard_text() override {
        ++clipboard_reads;
        return clipboard;
    }
    void quit(int code) override { quit_code = code; }
    bool on_ui_thread() override { return true; }
    void post_to_ui(std::function<void()> task) override;
    void post_to_ui_after(int delay_ms, std::function<void()> task) override;
    void set_connection_site(std::optional<std::string> origin) override { connection_site = std::move(origin); }
    std::optional<std::string> connection_site; // the site the connection guard lets through
    void set_proxy_sign_in_handler(std::function<void(std::string proxy, bool refused)> handler) override {
        proxy_sign_in = std::move(handler);
    }
    void set_proxy_login(std::string user, std::string password) override { proxy_login = {user, password}; }
    std::function<void(std::string proxy, bool refused)> proxy_sign_in; // what a test's proxy calls
    std::optional<std::pair<std::string, std::string>> proxy_login;
    void run_in_background(std::function<void()> task) override { task(); }
    // Long tasks run at once too; the count tells a test which way a command went.
    void run_long(std::function<void()> task) override {
        ++long_tasks;
        task();
    }
    std::size_t long_tasks = 0;

  private:
    // Guards what the sidecar's reader thread touches: events, labels, addresses, the queue,
    // credentials and notifications. Tests read those through the accessors above.
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_ui_tasks;
    std::vector<std::pair<int, std::function<void()>>> m_delayed;
    std::function<void(Invocation)> m_invoke;
    std::function<bool(const std::string&)> m_listen;
};

} // namespace qb
