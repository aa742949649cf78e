#pragma once

// What the host asks of the platform: one main window holding labelled child web views,
// their navigation and pages, the page-to-host command channel, events to pages, and the
// few desktop services the workbench needs. Host modules reach the platform only through
// this interface; shell/qt implements it with Qt WebEngine, shell/fake records calls for tests.
//
// Every method may be called from any thread: the Qt shell carries view and window work
// over to the window (UI) thread and waits for it. Handlers the host gives the shell are
// called on the UI thread.

#include "settings.h"
#include "geometry.h"
#include "prompts.h"
#include "page_dialogs.h"
#include "result.h"
#include "shortcuts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb {

enum class HistoryAction { Back, Forward, Reload, Stop };

struct NavigationRequest {
    std::string url;
    bool main_frame = true;
    bool user_initiated = false; // a click, a key or a typed address rather than a script or redirect
};

// How a view's renderer process ended: "normal", "abnormal", "crashed" or "killed" (by the
// system's out-of-memory killer, say), with its exit code or signal.
struct RendererEnd {
    std::string reason;
    int exit_code = 0;
    long pid = 0; // the process that ended (views sharing a renderer report the same one)
};

// ---- a page's requests the user answers (permissions), and certificates the engine refused
// A page asks for a permission; the answer goes back with Shell::answer_permission, at once
// or later. `origin` is the asking page's ("https://a.test").
struct PermissionRequest {
    std::string origin;
    PermissionFeature feature = PermissionFeature::Notifications;
};

// The engine did not trust the certificate of the page being loaded. `code` is the engine's
// net error number (-200 wrong name, -201 expired, -202 untrusted issuer …).
struct CertificateProblem {
    std::string url;
    int code = 0;
    std::string description; // the engine's own words
    bool overridable = false; // the user may be let through
};

// ---- page dialogs: what a page asks while it waits (alert, confirm, prompt, the leave-page
// question of its beforeunload handler, a site's sign-in), and the answer.
struct PageDialogRequest {
    PageDialogKind kind = PageDialogKind::Alert;
    std::string origin;       // the asking page's origin or the signing-in site's, "https://a.test"
    std::string message;      // the page's text; for a sign-in, the realm
    std::string default_text; // a prompt's
};

struct PageDialogAnswer {
    bool ok = false;      // OK, leave, sign in; false: cancel, stay
    std::string text;     // a prompt's text
    std::string user;     // a sign-in's name and password
    std::string password;
};

// The workbench's own items of a web page's right-click menu, as the host offers them when
// the menu opens (the shell adds the engine's items: links, images, fields, history …).
struct PageMenuOffer {
    std::string search_item;  // "用百度搜索“…”" for the selection; empty: no such item
    bool view_source = false; // "查看网页源代码" (Ctrl+U, the host's key): the page's source can be shown
    bool inspect = false;     // "检查": the engine's developer tools for the page
};

// Page events of one web view, turned into plain values before the host sees them.
struct ViewHandlers {
    // Each navigation the page starts; true lets it load.
    std::function<bool(const NavigationRequest&)> navigation;
    // A request for a new window (target=_blank, window.open). The page never gets a window
    // of its own; the host decides what the address becomes.
    std::function<void(const NavigationRequest& request)> new_window;
    std::function<void(bool started, const std::string& url)> load;
    std::function<void(const std::string& title)> title;
    // The view took the keyboard focus.
    std::function<void()> focus;
    // The page's renderer process is gone; the view stays, empty, until it loads again.
    std::function<void(const RendererEnd& end)> renderer_gone;
    // When set, the page is asked every second whether it still answers: false once it has
    // not for a few seconds (a script that does not return), true when it answers again.
    std::function<void(bool responsive)> responsive;
    // Each key press meant for the page, before the page sees it: true takes it (the page
    // never gets it, nor its release). Whichever element of the page has the focus.
    std::function<bool(const KeyPress& key)> key;
    // Whether the view's history has a page before and after the current one; reported
    // when either changes.
    std::function<void(bool can_go_back, bool can_go_forward)> history_state;
    // A permission request (unset: refused at once). Mouse lock is granted by the shell.
    std::function<void(const PermissionRequest& request)> permission;
    // A certificate the engine refused: true holds the load until Shell::answer_certificate,
    // false (or unset) refuses it at once and the engine shows its error page.
    std::function<bool(const CertificateProblem& problem)> certificate_error;
    // The page asks to go full screen (true) or leave it (false); true lets it. A view in full
    // screen fills the whole window, above every other view, until the page leaves it or the
    // user presses Esc (which the shell takes before the key handler).
    std::function<bool(bool on)> full_screen;
    // A load of the page failed because the connection guard refused its host as leading to
    // this computer. When set, that load's end is reported here instead of through `load`.
    std::function<void(const std::string& url)> local_address_refused;
    // The page asks and waits: an answer at once, or none to give it later through
    // `Shell::answer_dialog` with this id. Every other view keeps working meanwhile; without
    // this handler every dialog is cancelled.
    std::function<std::optional<PageDialogAnswer>(std::uint64_t id, const PageDialogRequest& request)> dialog;
    // The dialog is over for the page: answered, or cancelled with the view or the program.
    std::function<void(std::uint64_t id)> dialog_ended;
    // After `Shell::request_close`: the page may close (no leave-page question, or "leave").
    std::function<void()> close_agreed;
    // Ctrl+wheel over the page, in steps: positive zooms in, negative out (the engine does not
    // zoom by itself).
    std::function<void(int steps)> zoom_wheel;
    // What the last `Shell::find_in_page` found: the match shown (from 1; 0 none) and how many.
    std::function<void(int active, int total)> find_result;
    // The right-click menu opens on the page at `url` with `selection` selected (empty: none):
    // the workbench's items it gets (unset: none). Never asked for the workbench's own pages.
    std::function<PageMenuOffer(const std::string& url, const std::string& selection)> page_menu;
    // The menu's search item was chosen for the selected text.
    std::function<void(const std::string& selection)> search;
};

struct ViewSpec {
    std::string label;
    std::string url;
    Rect bounds;
    ViewHandlers handlers;
};

// A call from a page: the command, its argument object as JSON text, and the label of the
// view it came from (the shell knows it; the page cannot claim another). `reply` must be
// called exactly once, from any thread.
struct Invocation {
    std::string label;
    std::string command;
    std::string args;
    std::function<void(Result<std::string>)> reply; // the result as JSON text, or the failure
};

// The main window's own events.
struct WindowHandlers {
    std::function<void()> resized; // also when the scale factor changed
    std::function<void(bool gained)> focus;
    std::function<bool()> close_requested; // false keeps the window open (it is hidden instead)
};

struct MainWindowSpec {
    std::string title;
    Size size;
    Size min_size;
    bool visible = true;
    bool restore_hidden = true; // a window saved while in the tray starts there (with a tray)
    ThemeChoice theme = ThemeChoice::System;
    ViewSpec main_view; // the window's own web view, label "main"; without an address none yet
    WindowHandlers handlers;
};

// One item of a native pop-up menu; a separator has no id and no text.
struct MenuItem {
    std::string id;
    std::string text;
    bool separator = false;
    bool enabled = true; // a disabled item is shown greyed and cannot be chosen
    bool operator==(const MenuItem&) const = default;
};

// A shortcut the desktop's own shortcut service binds for the program (the freedesktop desktop
// portal's global shortcuts), where the program cannot take a key itself (a Wayland desktop).
struct SystemShortcut {
    std::string id;          // the same every run: the system keeps the person's key under it
    std::string description; // what the system's shortcut settings list it as
    std::string preferred;   // the key suggested, as "alt+space"; the system or the person decides
};

// What became of a SystemShortcut, each step as it happens.
struct SystemShortcutStatus {
    enum class Stage {
        Unavailable, // the desktop has no such service; nothing more comes
        Asking,      // asked for; the system may be asking the person
        Bound,       // the system holds it: `trigger` brings it (empty when no key is assigned)
        Refused,     // the person or the system said no
        Ended,       // the system ended it
    };
    Stage stage = Stage::Unavailable;
    std::string trigger; // Bound: the key as the system names it ("Ctrl+Alt+Space")
    std::string detail;  // for the log: the service's own words, an error's text
    bool operator==(const SystemShortcutStatus&) const = default;
};

// The failures every shell reports alike, in the person's words; what the system said goes into
// the detail.
namespace shell_failure {
inline Failure no_window() { return {"no-window", "主窗口还没打开"}; }
inline Failure window_open() { return {"exists", "主窗口已经打开"}; }
inline Failure no_view() { return {"no-view", "找不到这个网页视图"}; }
inline Failure view_exists(const std::string& label) { return {"exists", "已经有这个网页视图：" + label}; }
inline Failure bad_url() { return {"bad-url", "网址不对"}; }
inline Failure not_opened(std::string detail) { return {"cannot-open", "系统没有打开这个地址", std::move(detail)}; }
inline Failure credential_store(std::string detail) {
    return {"credential-store", "系统钥匙串出错", std::move(detail)};
}
inline Failure not_notified(std::string detail) { return {"cannot-notify", "系统通知没有发出", std::move(detail)}; }
inline Failure autostart_not_written(std::string detail = {}) {
    return {"io", "无法写入自启动项", std::move(detail)};
}
} // namespace shell_failure

enum class FileDialogKind { OpenFile, ChooseFolder, SaveFile };

struct FileDialogSpec {
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::string title;
    std::vector<std::string> extensions; // OpenFile: one filter "文件" with these
    std::string default_name;            // SaveFile
};

// ---- downloads: every view's (the profile's), the engine's own "save link/image/page" included.
enum class DownloadStage { Running, Done, Cancelled, Failed };

// A download the engine is about to start, before anything is written.
struct DownloadOffer {
    std::uint64_t id = 0;       // the engine's number for it, unique in this run
    std::string url;
    std::string suggested_name; // the server's or page's file name, as the engine read it (unsafe)
    std::string mime_type;
    std::int64_t total_bytes = -1; // -1 when unknown
    std::string label;             // the view it came from; empty when the engine names none
};

struct DownloadUpdate {
    std::uint64_t id = 0;
    DownloadStage stage = DownloadStage::Running;
    std::int64_t received_bytes = 0;
    std::int64_t total_bytes = -1;
    std::string error;       // Failed: what went wrong, in the user's words
    bool can_resume = false; // Failed: the engine kept what it had and can go on
};

struct DownloadHandlers {
    // On the window thread, while the engine waits: the full path to save under (the engine
    // writes "<path>.download" and renames it when complete), or none to refuse it.
    std::function<std::optional<std::string>(const DownloadOffer&)> offered;
    // Each change of bytes or stage of an accepted download.
    std::function<void(const DownloadUpdate&)> updated;
};

// The main window as the user sees it.
struct WindowState {
    bool visible = false;
    bool minimized = false;
    bool focused = false; // the active window, with the keyboard
};

class Shell {
  public:
    virtual ~Shell() = default;

    // ---- main window
    // Creates the main window with its own web view; its size and position come back from
    // the window-state file when one was saved.
    virtual Result<void> create_main_window(MainWindowSpec spec) = 0;
    virtual bool main_window_exists() = 0;
    // The client area in logical pixels; none when the window cannot be read or is too small.
    virtual std::optional<Size> window_size() = 0;
    virtual void show_main_window() = 0;
    virtual void hide_main_window() = 0;
    virtual void minimize_main_window() = 0;
    virtual void set_window_theme(ThemeChoice theme) = 0;
    virtual void set_window_title(std::string_view title) = 0;
    // None when there is no main window.
    virtual std::optional<WindowState> window_state() = 0;

    // ---- web views, addressed by label
    virtual Result<void> create_view(ViewSpec spec) = 0;
    virtual bool view_exists(std::string_view label) = 0;
    virtual std::vector<std::string> view_labels() = 0;
    virtual std::optional<Size> view_size(std::string_view label) = 0;
    virtual void set_view_bounds(std::string_view label, Rect bounds) = 0;
    // The address the view's page is at now, as the engine reports it.
    virtual std::optional<std::string> view_url(std::string_view label) = 0;
    virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
    virtual Result<void> history(std::string_view label, HistoryAction action) = 0;
    virtual void close_view(std::string_view label) = 0;
    // Puts the view above every other child of the main window without activating the window.
    virtual void raise_view(std::string_view label) = 0;
    // Ends the renderer process of the view's page at once, even while a script keeps it
    // busy; its views learn it through `renderer_gone`. False when it has none.
    virtual bool end_renderer(std::string_view label) = 0;
    // Answers a dialog the view's page waits on (ignored when it is over). Dialogs of several
    // views are open at once on one stack: an answered one returns to its page when the ones
    // opened after it have returned. The view's page gets no pointer or key input meanwhile.
    virtual void answer_dialog(std::string_view label, std::uint64_t id, PageDialogAnswer answer) = 0;
    // Runs the page's beforeunload handlers (which may ask the leave-page question);
    // `close_agreed` follows when it may close, nothing when the person stays. False when
    // there is no such view.
    virtual bool request_close(std::string_view label) = 0;
    // The page's zoom (1.0 is 100 %).
    virtual void set_zoom(std::string_view label, double factor) = 0;
    // Finds `text` in the view's page, marking every match and showing the next one (the one
    // before when `backward`); empty text ends the find and clears the marks. The count comes
    // through ViewHandlers::find_result.
    virtual void find_in_page(std::string_view label, std::string_view text, bool backward) = 0;
    // The system's print dialog (Qt's) for the view's page over the main window; the page is
    // printed as chosen there, to a printer or a PDF file.
    virtual void print_view(std::string_view label) = 0;
    // Gives the view the keyboard focus within the main window.
    virtual void focus_view(std::string_view label) = 0;
    // Runs `script` in the view's page (top frame, the page's own scripts' world) without
    // waiting for it: its value is never read. Fails when the view is missing.
    virtual Result<void> run_script(std::string_view label, std::string_view script) = 0;
    // A document-start script for the top frame of every page whose address is under one of
    // `origins` ("https://web.example"), whichever view shows it and however it got there.
    // Installing under the same name again replaces it.
    virtual Result<void> install_page_script(std::string_view name, std::string_view source,
                                             std::vector<std::string> origins) = 0;

    // ---- permissions and certificates (see ViewHandlers)
    // Answers the view's page's requests for `feature` from `origin`; nothing when none waits.
    virtual void answer_permission(std::string_view label, std::string_view origin, PermissionFeature feature,
                                   bool allowed) = 0;
    // Lets the load held for a certificate problem go on (accept) or refuses it; nothing when
    // none is held. A certificate accepted stays accepted for its host until the program ends.
    virtual void answer_certificate(std::string_view label, bool accept) = 0;

    // ---- command channel and events
    virtual void set_invoke_handler(std::function<void(Invocation)> handler) = 0;
    // Decides whether a page may listen to events at all (its grant); asked on every listen.
    virtual void set_listen_check(std::function<bool(const std::string& label)> check) = 0;
    // Delivers an event to one view's page; the host has already checked its grant.
    virtual void send_event(std::string_view label, std::string_view event, std::string_view payload) = 0;

    // ---- desktop services
    // Hands the address to the system's default handler and waits for its answer, a few
    // seconds at most (a handler still running then has taken it). Fails with "cannot-open",
    // the system's own words in the detail. Call it off the window thread.
    virtual Result<void> open_external(std::string_view url) = 0;
    // Pops a native menu up on the main window at the mouse position; the chosen item's id
    // arrives later through the menu handler (also used by the tray's menu).
    virtual Result<void> popup_menu(std::vector<MenuItem> items) = 0;
    virtual void set_menu_handler(std::function<void(const std::string& id)> handler) = 0;

    // ---- system credential store: one secret per service and account
    // The secret; none when there is no entry.
    virtual Result<std::optional<std::string>> read_credential(std::string_view service, std::string_view account) = 0;
    // Writing and deleting fail with "credential-store", the store's own words in the detail.
    virtual Result<void> write_credential(std::string_view service, std::string_view account,
                                          std::string_view secret) = 0;
    virtual Result<void> delete_credential(std::string_view service, std::string_view account) = 0;

    // ---- desktop notifications and native dialogs
    // Fails with "cannot-notify", the service's own words in the detail.
    virtual Result<void> notify(std::string_view title, std::string_view body) = 0;
    // Waits for the user; none when they cancel.
    virtual std::optional<std::string> file_dialog(FileDialogSpec spec) = 0;

    // ---- downloads
    virtual void set_download_handlers(DownloadHandlers handlers) = 0;
    // The user's download folder (the system's setting; not made here).
    virtual std::string download_folder() = 0;
    // Stops a running or failed download; the engine removes what it wrote. False when unknown.
    virtual bool cancel_download(std::uint64_t id) = 0;
    // Goes on with a failed download the engine can resume. False when it cannot.
    virtual bool resume_download(std::uint64_t id) = 0;
    // Downloads `url` again through the view's page, as a new download (offered again).
    virtual Result<void> start_download(std::string_view label, std::string_view url) = 0;

    // ---- living on the desktop
    // Whether the desktop has a notification area to hold the tray icon now (asked each time:
    // one may appear or go while the program runs).
    virtual bool tray_available() = 0;
    // A yes-or-no question in the system's own dialog over the main window; true for `yes`.
    virtual bool confirm(std::string_view title, std::string_view text, std::string_view yes,
                         std::string_view no) = 0;
    // The notification-area icon; a chosen item's id goes to the menu handler, a left click
    // (on release) brings the main window up.
    virtual void create_tray(std::string_view tooltip, std::vector<MenuItem> items) = 0;
    // Changes the text of the tray menu's item `id`; nothing before the tray exists.
    virtual void set_tray_item_text(std::string_view id, std::string_view text) = 0;
    // A system-wide hot key ("alt+space", "ctrl+shift+space"); false when the system or
    // another program holds it.
    virtual bool register_hotkey(std::string_view combo, std::function<void()> pressed) = 0;
    // Asks the desktop's shortcut service for `shortcut`. `changed` hears each step on the
    // window thread (Unavailable, soon, when the desktop has none); `pressed` each press of
    // the key the system bound.
    virtual void bind_system_shortcut(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                                      std::function<void()> pressed) = 0;
    // Makes links of `scheme` open this program.
    virtual void register_url_scheme(std::string_view scheme) = 0;
    // Starts the program at login with `argument`, or no longer.
    virtual Result<void> set_autostart(bool enabled, std::string_view argument) = 0;
    // The clipboard's text; none when it holds no text. The system's clipboard belongs to the
    // window thread: call it there.
    virtual std::optional<std::string> clipboard_text() = 0;
    // Ends the event loop; the process exits with `code`.
    virtual void quit(int code) = 0;

    // ---- connections of the web views
    // The connected site's origin ("http://127.0.0.1:8080"): the one host and port on this
    // computer the web views may connect to. Any thread.
    virtual void set_connection_site(std::optional<std::string> origin) = 0;
    // The user's proxy wants a sign-in: `handler` hears it (from any thread) with the proxy's
    // "host:port", once until the next set_proxy_login, and whether the last answer was refused.
    virtual void set_proxy_sign_in_handler(std::function<void(std::string proxy, bool refused)> handler) = 0;
    // The name and password for the user's proxy, used from the next connection on.
    virtual void set_proxy_login(std::string user, std::string password) = 0;

    // ---- threads
    virtual bool on_ui_thread() = 0;
    virtual void post_to_ui(std::function<void()> task) = 0;        // any thread
    virtual void post_to_ui_after(int delay_ms, std::function<void()> task) = 0; // any thread
    virtual void run_in_background(std::function<void()> task) = 0; // any thread
    // A task that may wait tens of seconds (for a page's answer): it runs outside the pool of
    // `run_in_background`, so waits like these cannot hold up sidecar requests and dialogs.
    virtual void run_long(std::function<void()> task) { run_in_background(std::move(task)); }
};

} // namespace qb
