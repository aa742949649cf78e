// The views' key hook: a key press goes to the handler of the view it is meant for before
// the engine sees it, so the workbench's shortcuts work while a web page has the keyboard,
// and a page never gets a key the host took.

#include "qt_shell.h"
#include "web_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QWebEngineView>
#include <QWidget>

namespace qb {

namespace {

KeyPress key_press_of(const QKeyEvent& event) {
    KeyPress key;
    const Qt::KeyboardModifiers mods = event.modifiers();
    key.ctrl = mods.testFlag(Qt::ControlModifier);
    key.shift = mods.testFlag(Qt::ShiftModifier);
    key.alt = mods.testFlag(Qt::AltModifier);
    key.meta = mods.testFlag(Qt::MetaModifier);
    const int code = event.key();
    if (code >= Qt::Key_A && code <= Qt::Key_Z) {
        key.name = KeyName::Letter;
        key.character = static_cast<char>('A' + (code - Qt::Key_A));
    } else if (code >= Qt::Key_0 && code <= Qt::Key_9) {
        key.name = KeyName::Digit;
        key.character = static_cast<char>('0' + (code - Qt::Key_0));
    } else if (code == Qt::Key_Tab) {
        key.name = KeyName::Tab;
    } else if (code == Qt::Key_Backtab) { // Shift+Tab as X reports it
        key.name = KeyName::Tab;
        key.shift = true;
    } else if (code == Qt::Key_Escape) {
        key.name = KeyName::Escape;
    } else if (code == Qt::Key_Left) {
        key.name = KeyName::Left;
    } else if (code == Qt::Key_Right) {
        key.name = KeyName::Right;
    } else if (code == Qt::Key_F5) {
        key.name = KeyName::F5;
    } else if (code == Qt::Key_Plus || code == Qt::Key_Equal) {
        key.name = KeyName::Plus;
    } else if (code == Qt::Key_Minus || code == Qt::Key_Underscore) {
        key.name = KeyName::Minus;
    }
    return key;
}

} // namespace

namespace {

bool is_pointer_event(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::Drop:
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return true;
    default:
        return false;
    }
}

// The page of the web view a widget belongs to (the engine's own widget sits inside the view).
WebPage* page_under(QObject* watched) {
    for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget())
        if (auto* view = qobject_cast<QWebEngineView*>(w)) return qobject_cast<WebPage*>(view->page());
    return nullptr;
}

} // namespace

// Ctrl+wheel zooms through the host's steps instead of the engine's own; a notch (120) is a
// step, finer wheels add up to one.
bool QtShell::zoom_by_wheel(QWebEnginePage* page, const QWheelEvent& wheel) {
    if (!wheel.modifiers().testFlag(Qt::ControlModifier)) return false;
    for (auto& [label, view] : m_views) {
        if (!view.widget || view.widget->page() != page) continue;
        if (!view.handlers->zoom_wheel) return false;
        m_wheel_zoom += wheel.angleDelta().y();
        const int steps = m_wheel_zoom / 120;
        m_wheel_zoom -= steps * 120;
        if (steps != 0) {
            const std::shared_ptr<ViewHandlers> handlers = view.handlers;
            handlers->zoom_wheel(steps);
        }
        return true;
    }
    return false;
}

bool QtShell::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // A page waiting on its dialog is modal for its tab: it gets no pointer input until the
    // dialog is answered in the tab's pane.
    if (is_pointer_event(type)) {
        if (!qobject_cast<QWidget*>(watched)) return false;
        WebPage* page = page_under(watched);
        if (page && page->in_dialog()) return true;
        if (type == QEvent::Wheel && page) return zoom_by_wheel(page, static_cast<QWheelEvent&>(*event));
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    // Keys come to the window first and then to the focused widget: only the widget's
    // delivery counts, so each press is looked at once.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    auto* key_event = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyRelease) {
        if (m_taken_key == 0 || key_event->key() != m_taken_key || key_event->isAutoRepeat()) {
            WebPage* page = page_under(watched);
            return page && page->in_dialog();
        }
        m_taken_key = 0;
        return true;
    }
    // Esc leaves a page's full screen before anyone else sees it, whichever view has the keyboard.
    if (key_event->key() == Qt::Key_Escape && !key_event->isAutoRepeat() && leave_full_screen()) {
        m_taken_key = Qt::Key_Escape;
        return true;
    }
    // The view whose page would get the key: the engine's own widget sits inside the view.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (!qobject_cast<QWebEngineView*>(w)) continue;
        for (auto& [label, view] : m_views) {
            if (view.widget != w) continue;
            // Nor keys, other than the workbench's own shortcuts.
            const bool held = static_cast<WebPage*>(view.widget->page())->in_dialog();
            if (!view.handlers->key) return held;
            // The handler may close this very view; it posts its work, but keep it alive here.
            const std::shared_ptr<ViewHandlers> handlers = view.handlers;
            if (!handlers->key(key_press_of(*key_event))) return held;
            m_taken_key = key_event->key();
            return true;
        }
        return false;
    }
    return false;
}

} // namespace qb
