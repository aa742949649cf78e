#pragma once

// A web page that turns the engine's navigation and new-window requests into the host's
// plain values and lets the host decide.

#include "shell.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QPointer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <utility>
#include <vector>

class QAuthenticator;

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

    // ---- page dialogs (web_page_dialogs.cpp)
    // Whether the page waits on one of its dialogs (alert, confirm, prompt): its renderer's
    // main thread is held until the answer, and the page gets no input meanwhile.
    bool in_dialog() const { return !m_held.empty(); }
    // Whether a page in the renderer process `pid` waits on a dialog: every page of that
    // process is held with it.
    static bool renderer_in_dialog(qint64 pid);
    // A dialog request of this page's script came in (see DialogSchemeHandler).
    void open_dialog(QWebEngineUrlRequestJob* job, PageDialogRequest request);
    // The host's answer to a dialog of this page (ignored when it is over).
    void answer_dialog(std::uint64_t id, PageDialogAnswer answer);
    // Closes the page as the person asked: its beforeunload handlers run and may ask the
    // leave-page question; `close_agreed` follows when the page may go.
    void request_close();
    // A navigation the host starts; `redo` starts it again when the page's leave-page
    // question stopped it and the person chose to leave.
    void host_navigates(std::function<void()> redo);

  signals:
    // The page went full screen (the host allowed it) or left it.
    void full_screen_changed(bool on);
  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                            const QStringList& accepted_types) override; // file_folders.cpp
    void javaScriptAlert(const QUrl& origin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                          QString* result) override;

  private:
    void connect_prompts(); // web_page_prompts.cpp
    void connect_dialogs();
    void report_dialog(PageDialogRequest request);
    // Ends every dialog of the page (its renderer ended); forgets them without a word (the
    // page is being destroyed).
    void end_dialogs();
    void forget_dialogs();
    void dialog_over(std::uint64_t id);
    void tell_ended(std::uint64_t id); // the host hears the dialog is over
    bool answer_leave(bool agreed);
    void on_sign_in(const QUrl& url, QAuthenticator* auth);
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
    // Page dialogs: requests held until the host answers, by dialog id.
    std::map<std::uint64_t, QPointer<QWebEngineUrlRequestJob>> m_held;
    // The leave-page question open for the page, and what it stopped.
    struct LeaveQuestion {
        std::uint64_t id = 0;
        bool closing = false;        // the person closes the tab (or quits)
        std::function<void()> redo;  // a navigation the host started
    };
    std::optional<LeaveQuestion> m_leave;
    bool m_close_requested = false;
    bool m_leave_agreed = false;     // the next leave-page question is answered "leave" at once
    std::function<void()> m_host_navigation; // the host's last navigation, until the engine takes it up
    std::set<std::uint64_t> m_notices; // dialogs shown that the page does not wait on
    // Sign-ins: the realm each open question asks for, and the answers not yet tried.
    std::map<std::uint64_t, QString> m_sign_in_questions;
    std::map<QString, std::pair<QString, QString>> m_sign_in_answers;
};

// The scheme the page dialog script asks through (registered before the application starts),
// its handler (installed in the profile) and the script (put into every document).
void register_dialog_scheme();
QByteArray dialog_scheme_name();
const char* page_dialog_script();
class DialogSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace qb
