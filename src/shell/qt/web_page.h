#pragma once

// A web page that turns the engine's navigation and new-window requests into the host's
// plain values and lets the host decide.

#include "shell.h"

#include <QWebEnginePage>

#include <memory>

namespace qb {

class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, std::shared_ptr<ViewHandlers> handlers, QObject* parent);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

  private:
    std::shared_ptr<ViewHandlers> m_handlers;
    // The engine still reports a start and a stop for a navigation the host refused; those
    // are not the page's loads and must not change what the tab shows.
    QUrl m_accepted;
    QUrl m_ignored;
};

} // namespace qb
