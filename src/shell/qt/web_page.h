#pragma once

// A web page that turns the engine's navigation and new-window requests into the host's
// plain values and lets the host decide.

#include "shell.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>

#include <memory>

namespace qb {

class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, std::shared_ptr<ViewHandlers> handlers, QObject* parent);
    ~WebPage() override;

    // Its renderer process ended: the page cannot load again (see QtShell::renew_ended_pages).
    bool renderer_ended() const { return m_renderer_ended; }

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

  private:
    void ask_whether_answering();
    void set_answering(bool answering);
    void report_history();

    std::shared_ptr<ViewHandlers> m_handlers;
    // The page is asked whether it answers by a script in a world of its own; a question
    // left unanswered for long means its renderer's main thread is stuck.
    QTimer* m_question_timer = nullptr;
    QElapsedTimer m_asked;
    bool m_question_open = false;
    bool m_answering = true;
    long m_renderer_pid = 0;
    bool m_renderer_ended = false;
    int m_history_reported = -1; // back and forward as last reported (bit 0, bit 1); -1 before any
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // false once the page is being destroyed
    // The engine still reports a start and a stop for a navigation the host refused; those
    // are not the page's loads and must not change what the tab shows.
    QUrl m_accepted;
    QUrl m_ignored;
};

} // namespace qb
