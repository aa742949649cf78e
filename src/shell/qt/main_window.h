#pragma once

// The main window: a plain frame whose central widget holds every web view of the
// workbench, placed by the host's positioning pass.

#include "shell.h"

#include <QMainWindow>

#include <functional>

namespace qb {

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(WindowHandlers handlers);

    QWidget* content() const { return m_content; }
    // Called when a close goes through, while the window is still up.
    void on_closing(std::function<void()> closing) { m_closing = std::move(closing); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    WindowHandlers m_handlers;
    std::function<void()> m_closing;
    QWidget* m_content;
};

} // namespace qb
