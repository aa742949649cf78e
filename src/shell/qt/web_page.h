#pragma once

// A web page that turns the engine's navigation and new-window requests into the host's
// plain values and lets the host decide.

#include "shell.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qb {

class WebPage : public QWebEnginePage {
    Q_OBJECT
  public:
    WebPage(QWebEngineProfile* profile, std::shared_ptr<ViewHandlers> handlers, QObject* parent);
    ~WebPage() override;

    // Its renderer process ended: the page cannot load again (see QtShell::renew_ended_pages).
    bool renderer_ended() const { return m_renderer_ended; }

    // web_page_prompts.cpp: the answers of the host to what the page asked.
    // Answers the waiting requests of `origin` for `feature`; with none waiting, notifications
    // and location (which the engine remembers for the run) are set for later ones.
    void answer_permission(const QString& origin, PermissionFeature feature, bool allowed);
    // Lets the load held for a certificate go on, or refuses it.
    void answer_certificate(bool accept);

  signals:
    // The page went full screen (the host allowed it) or left it.
    void full_screen_changed(bool on);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;

  private:
    void connect_prompts(); // web_page_prompts.cpp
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
    // Permission requests waiting for the host: the origin as the host knows it ("https://a.test"),
    // the engine's origin and feature.
    struct WaitingPermission {
        QString origin;
        QUrl engine_origin;
        Feature feature;
    };
    std::vector<WaitingPermission> m_waiting_permissions;
    std::optional<QWebEngineCertificateError> m_held_certificate;
};

} // namespace qb
