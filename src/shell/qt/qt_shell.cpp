#include "qt_shell.h"

#include "child_process.h"

#include "channel.h"
#include "main_window.h"
#include "page_menu.h"
#include "menus.h"
#include "paths.h"
#include "popup_rules.h"
#include "start_picture.h"
#include "web_page.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineFindTextResult>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cmath>

namespace qb {

namespace {

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect to_qrect(const Rect& r) {
    // Logical pixels are Qt's own device-independent pixels; sizes are at least 1.
    return QRect(static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
                 std::max(1, static_cast<int>(std::lround(r.w))),
                 std::max(1, static_cast<int>(std::lround(r.h))));
}

std::optional<std::filesystem::path> window_state_file() {
    auto folder = data_folder();
    if (!folder) return std::nullopt;
    return *folder / ".window-state.json";
}

} // namespace

QtShell::QtShell(std::function<QWebEngineProfile*()> make_profile, QString bootstrap)
    : m_make_profile(std::move(make_profile)), m_bootstrap(std::move(bootstrap)) {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { on_focus_changed(now); });
    // Before any widget, the engine's included, sees a key.
    qApp->installEventFilter(this);
    // Commands that wait (for the sidecar, a dialog, the keychain) must not starve each other.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(16, QThread::idealThreadCount()));
    m_keychain_thread = new QThread(this);
    m_keychain_context = new QObject;
    m_keychain_context->moveToThread(m_keychain_thread);
    m_keychain_thread->start();
}

QtShell::~QtShell() {
    m_keychain_context->deleteLater();
    m_keychain_thread->quit();
    m_keychain_thread->wait();
    // Pages go before the profile they belong to.
    m_views.clear();
    m_window.reset();
}

QWebEngineProfile* QtShell::profile() {
    if (m_profile) return m_profile;
    m_profile = m_make_profile();
    // The bootstrap goes into the profile, not into each page. The engine keeps a page's own
    // scripts per renderer frame, keyed by script, and clears them from the frame a view leaves:
    // after the main view went from the workbench's page to the site, the next load of the site
    // (a reload, the automatic re-entry) ran without the bridge. Profile scripts are kept per
    // renderer and run in every top-level document of every view.
    QWebEngineScript script;
    script.setName("quillbeam-bootstrap");
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(m_bootstrap);
    m_profile->scripts()->insert(script);
    // Page dialogs are drawn in the tab's pane while the page waits (web_page_dialogs.cpp):
    // in every document, frames included.
    QWebEngineScript dialogs;
    dialogs.setName("quillbeam-page-dialogs");
    dialogs.setInjectionPoint(QWebEngineScript::DocumentCreation);
    dialogs.setWorldId(QWebEngineScript::MainWorld);
    dialogs.setRunsOnSubFrames(true);
    dialogs.setSourceCode(QString::fromUtf8(page_dialog_script()));
    m_profile->scripts()->insert(dialogs);
    // Pages may ask for full screen; the host decides per view (ViewHandlers::full_screen).
    m_profile->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // Without it the engine refuses screen sharing before anyone is asked; with it the
    // request comes to the host like the camera's.
    m_profile->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    present_web_notifications();
    return m_profile;
}

// ---- main window ----------------------------------------------------------------------

Result<void> QtShell::create_main_window(MainWindowSpec spec) {
    return on_ui([&]() -> Result<void> {
        if (m_window) return shell_failure::window_open();
        m_window_resized = spec.handlers.resized;
        m_window = std::make_unique<MainWindow>(spec.handlers);
        m_window->setWindowTitle(qstr(spec.title));
        m_window->setMinimumSize(static_cast<int>(spec.min_size.w), static_cast<int>(spec.min_size.h));
        m_window->resize(static_cast<int>(spec.size.w), static_cast<int>(spec.size.h));

        // The window comes back as the user left it: its size, and its place if that is still
        // on a screen; maximised or full screen; with or without its frame; and in the tray
        // when it was there (a start with "--hidden" stays there in any case).
        Qt::WindowStates states = Qt::WindowNoState;
        bool visible = spec.visible;
        if (auto file_path = window_state_file()) {
            QFile file(QString::fromStdString(file_path->string()));
            if (file.open(QIODevice::ReadOnly)) {
                const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
                const QRect saved(state["x"].toInt(), state["y"].toInt(), state["width"].toInt(),
                                  state["height"].toInt());
                if (saved.width() >= spec.min_size.w && saved.height() >= spec.min_size.h) {
                    m_window->resize(saved.size());
                    if (QScreen* screen = QGuiApplication::screenAt(saved.center())) {
                        if (screen->availableGeometry().intersects(saved)) m_window->move(saved.topLeft());
                    }
                }
                if (state["maximized"].toBool()) states |= Qt::WindowMaximized;
                if (state["fullscreen"].toBool()) states |= Qt::WindowFullScreen;
                if (state["decorations"].isBool() && !state["decorations"].toBool())
                    m_window->setWindowFlag(Qt::FramelessWindowHint, true);
                // Only a desktop with a tray can bring a window back that starts hidden.
                if (spec.restore_hidden && state["visible"].isBool() && !state["visible"].toBool() &&
                    QSystemTrayIcon::isSystemTrayAvailable())
                    visible = false;
            }
        }
        m_window->setWindowState(states);
        // Closing the window ends the program; it is recorded as it was up to then, not as
        // the hidden window the end finds.
        m_window->on_closing([this] {
            save_window_state();
            m_window_state_saved = true;
        });
        set_window_theme(spec.theme);
        if (visible) {
            if (m_start_picture_image.valid())
                m_start_picture = StartPicture::open_over(m_window->content(), m_start_picture_image.get());
            m_window->show();
            // On screen before the engine starts (with the first page made below, or soon after).
            if (m_start_picture) m_start_picture->draw_now();
        }
        // A window that starts hidden (in the tray) shows no picture: not kept for the whole run.
        m_start_picture_image = {};
        if (!spec.main_view.url.empty())
            if (auto made = make_view(std::move(spec.main_view), m_window->content()); !made.ok()) return made;
        return {};
    });
}

void QtShell::save_window_state() {
    on_ui([&] {
        if (!m_window || m_window_state_saved) return;
        auto file_path = window_state_file();
        if (!file_path) return;
        const QRect geometry = m_window->normalGeometry();
        QJsonObject state{{"x", geometry.x()},
                          {"y", geometry.y()},
                          {"width", geometry.width()},
                          {"height", geometry.height()},
                          {"maximized", m_window->isMaximized()},
                          // A minimised window is shown, in the task bar: it starts shown.
                          {"visible", m_window->isVisible() || m_window->isMinimized()},
                          // A page's full screen is the page's, not the window's.
                          {"fullscreen", m_full_screen_label.empty()
                                             ? m_window->isFullScreen()
                                             : m_states_before_full_screen.testFlag(Qt::WindowFullScreen)},
                          {"decorations", !(m_window->windowFlags() & Qt::FramelessWindowHint)}};
        std::error_code ec;
        std::filesystem::create_directories(file_path->parent_path(), ec);
        QFile file(QString::fromStdString(file_path->string()));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QJsonDocument(state).toJson());
        // The next start shows the window as it is now while its pages load; a window that
        // was not on screen leaves no picture.
        StartPicture::save(m_window->content());
    });
}

bool QtShell::main_window_exists() {
    return on_ui([&] { return m_window != nullptr; });
}

std::optional<Size> QtShell::window_size() {
    return on_ui([&]() -> std::optional<Size> {
        if (!m_window) return std::nullopt;
        const QSize size = m_window->content()->size();
        return usable_window_size(size.width(), size.height());
    });
}

void QtShell::show_main_window() {
    on_ui([&] {
        if (!m_window) return;
        if (m_window->isMinimized()) m_window->showNormal();
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    });
}

void QtShell::hide_main_window() {
    on_ui([&] {
        if (m_window) m_window->hide();
    });
}

void QtShell::minimize_main_window() {
    on_ui([&] {
        if (m_window) m_window->showMinimized();
    });
}

bool QtShell::tray_available() {
    return on_ui([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

bool QtShell::confirm(std::string_view title, std::string_view text, std::string_view yes, std::string_view no) {
    return on_ui([&] {
        QMessageBox box(QMessageBox::Question, qstr(title), qstr(text), QMessageBox::NoButton, m_window.get());
        QPushButton* accept = box.addButton(qstr(yes), QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(qstr(no), QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == accept;
    });
}

void QtShell::set_window_title(std::string_view title) {
    on_ui([&] {
        if (m_window) m_window->setWindowTitle(qstr(title));
    });
}

void QtShell::set_window_theme(ThemeChoice theme) {
    on_ui([&] {
        if (!m_window) return;
        // The pages draw themselves. Qt's own widgets (menus, the file and print dialogs) take
        // a dark palette with the dark theme, and the frame's background keeps in step so
        // nothing flashes light behind a dark page while it loads.
        static const QPalette system_palette = QApplication::palette();
        QPalette palette = system_palette;
        if (theme == ThemeChoice::Dark) {
            const QColor window(0x1e, 0x21, 0x24), base(0x26, 0x2a, 0x2e), text(0xe4, 0xe7, 0xe5),
                muted(0x7d, 0x86, 0x81), accent(0x1f, 0x8f, 0x73);
            palette.setColor(QPalette::Window, window);
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Base, base);
            palette.setColor(QPalette::AlternateBase, window);
            palette.setColor(QPalette::Text, text);
            palette.setColor(QPalette::Button, base);
            palette.setColor(QPalette::ButtonText, text);
            palette.setColor(QPalette::ToolTipBase, base);
            palette.setColor(QPalette::ToolTipText, text);
            palette.setColor(QPalette::PlaceholderText, muted);
            palette.setColor(QPalette::Highlight, accent);
            palette.setColor(QPalette::HighlightedText, Qt::white);
            palette.setColor(QPalette::Light, QColor(0x3a, 0x40, 0x44));
            palette.setColor(QPalette::Mid, QColor(0x33, 0x38, 0x3c));
            palette.setColor(QPalette::Dark, QColor(0x14, 0x16, 0x18));
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                palette.setColor(QPalette::Disabled, role, muted);
            QApplication::setPalette(palette);
        } else {
            QApplication::setPalette(system_palette);
            if (theme == ThemeChoice::Light) palette.setColor(QPalette::Window, QColor(0xfa, 0xfa, 0xf7));
        }
        m_window->setPalette(palette);
    });
}

// ---- views ----------------------------------------------------------------------------

WebPage* QtShell::make_page(const std::string& label, View& view) {
    auto* page = new WebPage(profile(), view.handlers, view.widget);
    auto* object = new ChannelObject(
        [this, label, page](int id, const QString& command, const QString& args) {
            QPointer<WebPage> target(page);
            auto reply = [target, id](Result<std::string> outcome) {
                const bool ok = outcome.ok();
                const QString text = QString::fromStdString(ok ? *outcome : outcome.failure().text);
                const QString code = ok ? QString() : QString::fromStdString(outcome.failure().code);
                // Replies may come from a worker; the page lives on the window thread.
                QMetaObject::invokeMethod(
                    qApp,
                    [target, id, ok, text, code] {
                        if (!target) return;
                        if (auto* object = target->findChild<ChannelObject*>()) object->reply(id, ok, text, code);
                    },
                    Qt::QueuedConnection);
            };
            if (!m_invoke) {
                reply(Failure{"not-ready", "工作台还没准备好"});
                return;
            }
            m_invoke(Invocation{label, command.toStdString(), args.toStdString(), std::move(reply)});
        },
        [this, label] { return m_listen_check && m_listen_check(label); }, page);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("quillbeam_host"), object);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    view.channel = object;
    connect(page, &WebPage::full_screen_changed, this, [this, label](bool on) { set_full_screen(label, on); });
    connect(page, &QWebEnginePage::findTextFinished, this, [handlers = view.handlers](const QWebEngineFindTextResult& result) {
        if (handlers->find_result) handlers->find_result(result.activeMatch(), result.numberOfMatches());
    });
    // window.print(): the print dialog, once the engine's call has returned (a dialog's loop
    // inside it would hold every view).
    connect(page, &QWebEnginePage::printRequested, this,
            [this, label] { QTimer::singleShot(0, this, [this, label] { print_view(label); }); });

    // The workbench's own pages show remote images (the favicons of the tabs' sites).
    if (view.own_page) page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    return page;
}

// A page whose renderer ended cannot simply load again: the engine starts the new renderer in
// the old one's place and never hands it the profile's scripts, so the page would come back
// without its bridge. Such pages are replaced by new ones, all of them before any loads: pages
// of one site share their renderer, and a single old page left would bring the old one back.
// (The old page must be deleted here; the view only lets go of it.)
void QtShell::renew_ended_pages() {
    for (auto& [label, view] : m_views) {
        if (!view.widget) continue;
        auto* old = static_cast<WebPage*>(view.widget->page());
        if (!old->renderer_ended()) continue;
        view.resume_url = view.widget->url();
        const qreal zoom = old->zoomFactor(); // the tab's zoom stays with it
        view.widget->setPage(make_page(label, view));
        view.widget->setZoomFactor(zoom);
        delete old;
    }
}

Result<void> QtShell::make_view(ViewSpec spec, QWidget* parent) {
    if (m_views.contains(spec.label)) return shell_failure::view_exists(spec.label);
    View& view = m_views[spec.label];
    view.widget = new QWebEngineView(parent);
    view.handlers = std::make_shared<ViewHandlers>(std::move(spec.handlers));
    view.own_page = spec.url.starts_with(std::string(own_page_scheme) + ":");
    view.widget->setPage(make_page(spec.label, view));
    use_page_menu(view.widget, view.handlers);
    view.widget->setGeometry(to_qrect(spec.bounds));
    view.widget->setUrl(QUrl(QString::fromStdString(spec.url)));
    view.widget->show();
    if (m_start_picture && parent == m_window->content()) {
        m_start_picture->cover(view.widget);
        connect(view.widget, &QWebEngineView::loadFinished, m_start_picture,
                [picture = m_start_picture, widget = view.widget] {
                    if (picture && widget) picture->page_loaded(widget);
                });
    }
    return {};
}

QtShell::View* QtShell::find(std::string_view label) {
    auto it = m_views.find(label);
    if (it == m_views.end() || !it->second.widget) return nullptr;
    return &it->second;
}

Result<void> QtShell::create_view(ViewSpec spec) {
    return on_ui([&]() -> Result<void> {
        if (!m_window) return shell_failure::no_window();
        return make_view(std::move(spec), m_window->content());
    });
}

bool QtShell::view_exists(std::string_view label) {
    return on_ui([&] { return find(label) != nullptr; });
}

std::vector<std::string> QtShell::view_labels() {
    return on_ui([&] {
        std::vector<std::string> labels;
        for (const auto& [label, view] : m_views)
            if (view.widget) labels.push_back(label);
        return labels;
    });
}

std::optional<Size> QtShell::view_size(std::string_view label) {
    return on_ui([&]() -> std::optional<Size> {
        const View* view = find(label);
        if (!view) return std::nullopt;
        return Size{static_cast<double>(view->widget->width()), static_cast<double>(view->widget->height())};
    });
}

void QtShell::set_view_bounds(std::string_view label, Rect bounds) {
    on_ui([&] {
        View* view = find(label);
        if (!view) return;
        if (label == m_full_screen_label && m_window) {
            view->widget->setGeometry(m_window->content()->rect());
            return;
        }
        view->widget->setGeometry(to_qrect(bounds));
    });
}

std::optional<std::string> QtShell::view_url(std::string_view label) {
    return on_ui([&]() -> std::optional<std::string> {
        const View* view = find(label);
        if (!view) return std::nullopt;
        return view->widget->url().toString(QUrl::FullyEncoded).toStdString();
    });
}

Result<void> QtShell::navigate(std::string_view label, std::string_view url) {
    return on_ui([&]() -> Result<void> {
        View* view = find(label);
        if (!view) return shell_failure::no_view();
        const QUrl target(qstr(url), QUrl::StrictMode);
        if (!target.isValid()) return shell_failure::bad_url();
        renew_ended_pages();
        view->resume_url.clear();
        QPointer<QWebEngineView> widget = view->widget;
        auto go = [widget, target] {
            if (widget) widget->setUrl(target);
        };
        static_cast<WebPage*>(view->widget->page())->host_navigates(go);
        go();
        return {};
    });
}

Result<void> QtShell::history(std::string_view label, HistoryAction action) {
    return on_ui([&]() -> Result<void> {
        View* view = find(label);
        if (!view) return shell_failure::no_view();
        QPointer<QWebEngineView> widget = view->widget;
        auto* page = static_cast<WebPage*>(view->widget->page());
        switch (action) {
        case HistoryAction::Back:
            page->host_navigates([widget] {
                if (widget) widget->back();
            });
            view->widget->back();
            break;
        case HistoryAction::Forward:
            page->host_navigates([widget] {
                if (widget) widget->forward();
            });
            view->widget->forward();
            break;
        case HistoryAction::Reload:
            renew_ended_pages();
            if (view->resume_url.isValid()) {
                view->widget->setUrl(std::exchange(view->resume_url, QUrl()));
            } else {
                page->host_navigates([widget] {
                    if (widget) widget->reload();
                });
                view->widget->reload();
            }
            break;
        case HistoryAction::Stop:
            view->widget->stop();
            break;
        }
        return {};
    });
}

void QtShell::close_view(std::string_view label) {
    on_ui([&] {
        auto it = m_views.find(label);
        if (it == m_views.end()) return;
        if (label == m_full_screen_label) set_full_screen(std::string(label), false);
        if (it->second.widget) it->second.widget->deleteLater();
        m_views.erase(it);
    });
}

void QtShell::answer_dialog(std::string_view label, std::uint64_t id, PageDialogAnswer answer) {
    on_ui([&] {
        if (View* view = find(label)) static_cast<WebPage*>(view->widget->page())->answer_dialog(id, std::move(answer));
    });
}

bool QtShell::request_close(std::string_view label) {
    return on_ui([&] {
        View* view = find(label);
        if (!view) return false;
        static_cast<WebPage*>(view->widget->page())->request_close();
        return true;
    });
}

void QtShell::raise_view(std::string_view label) {
    on_ui([&] {
        if (View* view = find(label)) view->widget->raise();
    });
}

bool QtShell::end_renderer(std::string_view label) {
    return on_ui([&] {
        View* view = find(label);
        return view && end_process(static_cast<long>(view->widget->page()->renderProcessPid()));
    });
}

void QtShell::on_focus_changed(QWidget* now) {
    for (QWidget* w = now; w; w = w->parentWidget()) {
        for (auto& [label, view] : m_views) {
            if (view.widget != w) continue;
            if (label != m_focused_label) {
                m_focused_label = label;
                if (view.handlers->focus) view.handlers->focus();
            }
            return;
        }
    }
    m_focused_label.clear();
}

// ---- channel --------------------------------------------------------------------------

void QtShell::set_invoke_handler(std::function<void(Invocation)> handler) {
    on_ui([&] { m_invoke = std::move(handler); });
}

void QtShell::set_listen_check(std::function<bool(const std::string&)> check) {
    on_ui([&] { m_listen_check = std::move(check); });
}

void QtShell::send_event(std::string_view label, std::string_view event, std::string_view payload) {
    on_ui([&] {
        if (View* view = find(label); view && view->channel)
            emit view->channel->event(qstr(event), qstr(payload));
    });
}

Result<void> QtShell::popup_menu(std::vector<MenuItem> items) {
    return on_ui([&]() -> Result<void> {
        if (!m_window) return shell_failure::no_window();
        QMenu* menu = build_menu(
            items, [this](const std::string& id) { choose_menu_item(id); }, m_window.get());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Non-blocking: the command returns at once and the choice arrives as a menu event.
        menu->popup(QCursor::pos());
        return {};
    });
}

void QtShell::create_tray(std::string_view tooltip, std::vector<MenuItem> items) {
    on_ui([&] {
        if (m_tray) return;
        m_tray = build_tray_icon(
            QApplication::windowIcon(), qstr(tooltip), items,
            [this](const std::string& id) { choose_menu_item(id); }, [this] { show_main_window(); }, this);
        m_tray->show();
    });
}

void QtShell::set_tray_item_text(std::string_view id, std::string_view text) {
    post_to_ui([this, id = QString::fromUtf8(id.data(), static_cast<int>(id.size())), text = qstr(text)] {
        if (!m_tray || !m_tray->contextMenu()) return;
        for (QAction* action : m_tray->contextMenu()->actions())
            if (action->data().toString() == id) action->setText(QString(text).replace('&', QStringLiteral("&&")));
    });
}

void QtShell::choose_menu_item(const std::string& id) {
    if (m_menu_handler) m_menu_handler(id);
}

void QtShell::quit(int code) {
    post_to_ui([code] { QCoreApplication::exit(code); });
}

void QtShell::set_menu_handler(std::function<void(const std::string&)> handler) {
    on_ui([&] { m_menu_handler = std::move(handler); });
}

// ---- threads --------------------------------------------------------------------------

bool QtShell::on_ui_thread() {
    return QThread::currentThread() == thread();
}

void QtShell::post_to_ui(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtShell::run_in_background(std::function<void()> task) {
    QThreadPool::globalInstance()->start(std::move(task));
}

void QtShell::run_long(std::function<void()> task) {
    // A pool of its own, never waited for at exit: a page that does not answer holds one of
    // these threads for its time limit, never one that sidecar requests or dialogs need.
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        return p;
    }();
    pool->start(std::move(task));
}

} // namespace qb
