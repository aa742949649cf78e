#pragma once

// The Shell on Qt 6 WebEngine: one main window whose client area holds every web view as a
// child widget, placed in logical pixels. Views are moved off-screen, never hidden, so
// their pages keep running.

#include "shell.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class QThread;
class QSystemTrayIcon;

class QWheelEvent;
class QWebEnginePage;

namespace qb {

class WebPage;

class MainWindow;
class StartPicture;
class ChannelObject;

class QtShell final : public QObject, public Shell {
    Q_OBJECT
  public:
    // `make_profile` makes the profile that keeps cookies and storage between runs (which
    // starts the engine: it is called when first needed, after the window is on screen);
    // `bootstrap` is the document-start script.
    QtShell(std::function<QWebEngineProfile*()> make_profile, QString bootstrap);
    ~QtShell() override;

    // The window's picture from the last run, being read: drawn as soon as the window is shown.
    void set_start_picture(std::future<QImage> image) { m_start_picture_image = std::move(image); }

    Result<void> create_main_window(MainWindowSpec spec) override;
    bool main_window_exists() override;
    std::optional<Size> window_size() override;
    void show_main_window() override;
    void hide_main_window() override;
    void minimize_main_window() override;
    void set_window_theme(ThemeChoice theme) override;
    void set_window_title(std::string_view title) override;

    Result<void> create_view(ViewSpec spec) override;
    bool view_exists(std::string_view label) override;
    std::vector<std::string> view_labels() override;
    std::optional<Size> view_size(std::string_view label) override;
    void set_view_bounds(std::string_view label, Rect bounds) override;
    std::optional<std::string> view_url(std::string_view label) override;
    Result<void> navigate(std::string_view label, std::string_view url) override;
    Result<void> history(std::string_view label, HistoryAction action) override;
    bool end_renderer(std::string_view label) override;
    void close_view(std::string_view label) override;
    void answer_dialog(std::string_view label, std::uint64_t id, PageDialogAnswer answer) override;
    bool request_close(std::string_view label) override;
    void raise_view(std::string_view label) override;
    // qt_shell_pages.cpp
    void focus_view(std::string_view label) override;
    void set_zoom(std::string_view label, double factor) override;
    void find_in_page(std::string_view label, std::string_view text, bool backward) override;
    void print_view(std::string_view label) override;
    Result<void> run_script(std::string_view label, std::string_view script) override;
    Result<void> install_page_script(std::string_view name, std::string_view source,
                                                   std::vector<std::string> origins) override;
    std::optional<WindowState> window_state() override;
    void post_to_ui_after(int delay_ms, std::function<void()> task) override;
    void set_connection_site(std::optional<std::string> origin) override;
    void set_proxy_sign_in_handler(std::function<void(std::string proxy, bool refused)> handler) override;
    void set_proxy_login(std::string user, std::string password) override;

    // qt_shell_prompts.cpp
    void answer_permission(std::string_view label, std::string_view origin, PermissionFeature feature,
                           bool allowed) override;
    void answer_certificate(std::string_view label, bool accept) override;

    void set_invoke_handler(std::function<void(Invocation)> handler) override;
    void set_listen_check(std::function<bool(const std::string&)> check) override;
    void send_event(std::string_view label, std::string_view event, std::string_view payload) override;

    Result<void> open_external(std::string_view url) override;
    Result<void> popup_menu(std::vector<MenuItem> items) override;
    void set_menu_handler(std::function<void(const std::string&)> handler) override;

    Result<std::optional<std::string>> read_credential(std::string_view service, std::string_view account) override;
    Result<void> write_credential(std::string_view service, std::string_view account,
                                                std::string_view secret) override;
    Result<void> delete_credential(std::string_view service, std::string_view account) override;
    Result<void> notify(std::string_view title, std::string_view body) override;
    std::optional<std::string> file_dialog(FileDialogSpec spec) override;

    // downloads.cpp
    void set_download_handlers(DownloadHandlers handlers) override;
    std::string download_folder() override;
    bool cancel_download(std::uint64_t id) override;
    bool resume_download(std::uint64_t id) override;
    Result<void> start_download(std::string_view label, std::string_view url) override;

    void create_tray(std::string_view tooltip, std::vector<MenuItem> items) override;
    void set_tray_item_text(std::string_view id, std::string_view text) override;
    bool register_hotkey(std::string_view combo, std::function<void()> pressed) override;
    void bind_system_shortcut(SystemShortcut shortcut, std::function<void(SystemShortcutStatus)> changed,
                              std::function<void()> pressed) override;
    bool tray_available() override;
    bool confirm(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) override;
    void register_url_scheme(std::string_view scheme) override;
    Result<void> set_autostart(bool enabled, std::string_view argument) override;
    std::optional<std::string> clipboard_text() override;
    void quit(int code) override;

    bool on_ui_thread() override;
    void post_to_ui(std::function<void()> task) override;
    void run_in_background(std::function<void()> task) override;
    void run_long(std::function<void()> task) override;

    // Records the window's state flags (size, position, maximised, visible, frame, full
    // screen) in ".window-state.json"; called when the program ends. The next start restores
    // them.
    void save_window_state();

  protected:
    // qt_shell_keys.cpp: every key press of every view goes to its view's key handler first.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool zoom_by_wheel(QWebEnginePage* page, const QWheelEvent& wheel);
    bool m_printing = false; // a page is being printed (one at a time)
    std::optional<std::string> m_print_waiting; // the view whose print waits for it
    int m_wheel_zoom = 0;    // Ctrl+wheel turned since the last zoom step, in eighths of a degree
    struct View {
        QPointer<QWebEngineView> widget;
        QPointer<ChannelObject> channel;
        std::shared_ptr<ViewHandlers> handlers;
        bool own_page = false;
        QUrl resume_url; // where the reload of a page replaced after its renderer ended goes
    };

    template <class F> auto on_ui(F&& f) -> decltype(f());
    Result<void> make_view(ViewSpec spec, QWidget* parent);
    WebPage* make_page(const std::string& label, View& view);
    void renew_ended_pages();
    View* find(std::string_view label);
    void on_focus_changed(QWidget* now);
    // qt_shell_prompts.cpp: a page went full screen or left it; Esc leaves it; the page's
    // web notifications go to the desktop.
    void set_full_screen(const std::string& label, bool on);
    bool leave_full_screen();
    void present_web_notifications();
    void choose_menu_item(const std::string& id);
    void on_download_requested(QWebEngineDownloadRequest* request); // downloads.cpp

    // The profile, made on first use; the engine starts with it.
    QWebEngineProfile* profile();
    std::function<QWebEngineProfile*()> m_make_profile;
    QString m_bootstrap;
    QWebEngineProfile* m_profile = nullptr;
    // The window's picture from the last run, over the views until their pages have drawn.
    std::future<QImage> m_start_picture_image;
    QPointer<StartPicture> m_start_picture;
    std::unique_ptr<MainWindow> m_window;
    std::map<std::string, View, std::less<>> m_views;
    std::function<void(Invocation)> m_invoke;
    std::function<bool(const std::string&)> m_listen_check;
    std::function<void(const std::string&)> m_menu_handler;
    std::string m_focused_label;
    // The view in full screen (filling the window, above the others) and the window's state
    // before it went full screen with it.
    std::string m_full_screen_label;
    Qt::WindowStates m_states_before_full_screen = Qt::WindowNoState;
    std::function<void()> m_window_resized;
    int m_taken_key = 0; // the key whose press a view's handler took: its release is dropped too
    bool m_window_state_saved = false; // when the window closed: the program is ending
    // Credential-store jobs answer through signals, so they run on a thread with its own
    // event loop whichever thread asks.
    QThread* m_keychain_thread = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QObject* m_keychain_context = nullptr;
    std::mutex m_keychain_serial; // one keychain job at a time
    // Downloads: the host's handlers and the engine's requests it accepted, by id.
    DownloadHandlers m_download_handlers;
    std::map<std::uint64_t, QPointer<QWebEngineDownloadRequest>> m_downloads;
};

// Runs `f` on the window thread and waits for it: the shell's methods may be called from any thread.
template <class F> auto QtShell::on_ui(F&& f) -> decltype(f()) {
    using R = decltype(f());
    if (QThread::currentThread() == thread()) return f();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            this, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

} // namespace qb
