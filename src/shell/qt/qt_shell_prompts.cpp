// The shell's side of what pages ask the user: permission and certificate answers passed to
// the page that asked, a page's full screen, and web notifications on the desktop.

#include "qt_shell.h"

#include "log.h"
#include "main_window.h"
#include "web_page.h"

#include <QWebEngineNotification>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace qb {

void QtShell::answer_permission(std::string_view label, std::string_view origin, PermissionFeature feature,
                                bool allowed) {
    on_ui([&] {
        if (View* view = find(label))
            static_cast<WebPage*>(view->widget->page())
                ->answer_permission(QString::fromUtf8(origin.data(), static_cast<qsizetype>(origin.size())),
                                    feature, allowed);
    });
}

void QtShell::answer_certificate(std::string_view label, bool accept) {
    on_ui([&] {
        if (View* view = find(label)) static_cast<WebPage*>(view->widget->page())->answer_certificate(accept);
    });
}

void QtShell::set_full_screen(const std::string& label, bool on) {
    if (!m_window) return;
    View* view = find(label);
    if (on) {
        if (!view) return;
        if (m_full_screen_label.empty()) m_states_before_full_screen = m_window->windowState();
        m_full_screen_label = label;
        // The window goes full screen on its screen too, as a browser's does.
        m_window->setWindowState(m_window->windowState() | Qt::WindowFullScreen);
        view->widget->setGeometry(m_window->content()->rect());
        view->widget->raise();
        view->widget->setFocus();
        return;
    }
    if (m_full_screen_label != label) return;
    m_full_screen_label.clear();
    m_window->setWindowState(m_states_before_full_screen);
    // The window may keep its size: the views go back to their places in any case.
    if (m_window_resized) QMetaObject::invokeMethod(this, m_window_resized, Qt::QueuedConnection);
}

bool QtShell::leave_full_screen() {
    View* view = find(m_full_screen_label);
    if (!view) return false;
    // The page hears it leave (its fullscreenchange) and the engine's request comes back here.
    view->widget->page()->triggerAction(QWebEnginePage::ExitFullScreen);
    return true;
}

void QtShell::present_web_notifications() {
    // Only pages the user allowed to send notifications get this far; their title and text
    // go to the desktop, nothing else of them (no icon, no action).
    m_profile->setNotificationPresenter([this](std::unique_ptr<QWebEngineNotification> notification) {
        const std::string title = notification->title().toStdString();
        const std::string body = notification->message().toStdString();
        notification->show();
        run_in_background([this, title, body] { log_if_failed("网页通知没有显示", notify(title, body)); });
    });
}

} // namespace qb
