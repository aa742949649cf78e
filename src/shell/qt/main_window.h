#pragma once

// The main window: a plain frame whose central widget holds every web view of the
// workbench, placed by the host's positioning pass.

#include "shell.h"

#include <QMainWindow>

namespace qb {

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(WindowHandlers handlers);

    QWidget* content() const { return m_content; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    WindowHandlers m_handlers;
    QWidget* m_content;
};

} // namespace qb
