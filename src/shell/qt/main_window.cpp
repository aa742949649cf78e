/*
 * Passes the window's resize, focus and close events to the host's handlers, skipping those not
 * set, alongside Qt's own handling. A move to another screen counts as a resize. The host can
 * refuse a close, which then stops there.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QEvent>

namespace qb {

MainWindow::MainWindow(WindowHandlers handlers)
    : m_handlers(std::move(handlers)), m_content(new QWidget(this)) {
    setCentralWidget(m_content);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (m_handlers.resized) m_handlers.resized();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_handlers.close_requested && !m_handlers.close_requested()) {
        event->ignore();
        return;
    }
    // Runs only after the host has agreed, and before Qt accepts the close.
    if (m_closing) m_closing();
    QMainWindow::closeEvent(event);
}

bool MainWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (m_handlers.focus) m_handlers.focus(true);
        break;
    case QEvent::WindowDeactivate:
        if (m_handlers.focus) m_handlers.focus(false);
        break;
    case QEvent::ScreenChangeInternal: // moved to a screen with another scale factor
        if (m_handlers.resized) m_handlers.resized();
        break;
    default:
        break;
    }
    return QMainWindow::event(event);
}

} // namespace qb
