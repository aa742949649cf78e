// What the host asks of a view's page beyond loading it: focus, scripts run in it or put into
// every page of some addresses, and the main window's state as the user sees it.

#include "main_window.h"
#include "qt_shell.h"

#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace qb {

namespace {

QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void QtShell::focus_view(std::string_view label) {
    on_ui([&] {
        if (View* view = find(label)) view->widget->setFocus(Qt::OtherFocusReason);
    });
}

void QtShell::set_zoom(std::string_view label, double factor) {
    on_ui([&] {
        if (View* view = find(label)) view->widget->setZoomFactor(factor);
    });
}

void QtShell::find_in_page(std::string_view label, std::string_view text, bool backward) {
    on_ui([&] {
        View* view = find(label);
        if (!view) return;
        // The counts come with the engine's findTextFinished (see make_page).
        const QWebEnginePage::FindFlags flags = backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags();
        view->widget->page()->findText(qtext(text), flags);
    });
}

void QtShell::print_view(std::string_view label) {
    on_ui([&] {
        View* view = find(label);
        if (!view || !m_window) return;
        // One page prints at a time: a request meanwhile opens its dialog when that one is done.
        if (m_printing) {
            m_print_waiting = std::string(label);
            return;
        }
        // Qt's own dialog, in the system's language; the printer lives until the engine is done.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dialog(printer.get(), m_window.get());
        if (dialog.exec() != QDialog::Accepted) return;
        QPointer<QWebEngineView> widget = view->widget;
        if (!widget) return;
        m_printing = true;
        auto done = std::make_shared<QMetaObject::Connection>();
        *done = connect(widget, &QWebEngineView::printFinished, this, [this, printer, done](bool) {
            disconnect(*done);
            m_printing = false;
            if (auto next = std::exchange(m_print_waiting, std::nullopt))
                QTimer::singleShot(0, this, [this, next = *next] { print_view(next); });
        });
        widget->print(printer.get());
    });
}

Result<void> QtShell::run_script(std::string_view label, std::string_view script) {
    return on_ui([&]() -> Result<void> {
        View* view = find(label);
        if (!view) return shell_failure::no_view();
        view->widget->page()->runJavaScript(qtext(script), QWebEngineScript::MainWorld);
        return {};
    });
}

Result<void> QtShell::install_page_script(std::string_view name, std::string_view source,
                                          std::vector<std::string> origins) {
    return on_ui([&]() -> Result<void> {
        if (origins.empty()) return Failure{"internal", "页面脚本没有网址"};
        // A profile script, not the view's own: the engine forgets a page's own scripts after
        // some navigations (a new renderer for the page), and the page would run without it.
        // The user-script header keeps it to these addresses.
        QString header = QStringLiteral("// ==UserScript==\n");
        for (const std::string& origin : origins) {
            if (origin.find_first_of("*?\n") != std::string::npos) return Failure{"internal", "页面脚本的网址不对"};
            header += QStringLiteral("// @include ") + qtext(origin) + QStringLiteral("/*\n");
        }
        header += QStringLiteral("// @run-at document-start\n// ==/UserScript==\n");

        QWebEngineScriptCollection* scripts = profile()->scripts();
        for (const QWebEngineScript& old : scripts->find(qtext(name)))
            scripts->remove(old);
        QWebEngineScript script;
        script.setName(qtext(name));
        script.setSourceCode(header + qtext(source));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        scripts->insert(script);
        return {};
    });
}

std::optional<WindowState> QtShell::window_state() {
    return on_ui([&]() -> std::optional<WindowState> {
        if (!m_window) return std::nullopt;
        return WindowState{m_window->isVisible(), m_window->isMinimized(), m_window->isActiveWindow()};
    });
}

void QtShell::post_to_ui_after(int delay_ms, std::function<void()> task) {
    // The timer belongs to the window thread whichever thread asks.
    post_to_ui([this, delay_ms, task = std::move(task)]() mutable {
        QTimer::singleShot(std::max(delay_ms, 0), this, std::move(task));
    });
}

} // namespace qb
